#!/usr/bin/env python3
"""Writes the large inputs the content-hash benchmark reads.

Each is a plain PDF with a classic cross-reference table; qpdf turns one of
them into the object-stream form. Contents are deterministic so runs compare.
"""
import os
import random
import subprocess
import sys


def write_pdf(path, objects, root=1, info=None):
    """objects: list of bytes bodies, object n is objects[n-1]."""
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for n, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % n + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for off in offsets:
        out += b"%010d 00000 n \n" % off
    trailer = b"<< /Size %d /Root %d 0 R" % (len(objects) + 1, root)
    if info:
        trailer += b" /Info %d 0 R" % info
    out += b"trailer\n" + trailer + b" >>\nstartxref\n%d\n%%%%EOF\n" % xref
    with open(path, "wb") as f:
        f.write(out)


def stream(data, extra=b""):
    return b"<< /Length %d%s >>\nstream\n" % (len(data), extra) + data + b"\nendstream"


def pages_doc(n_pages, content_for_page, resources=b"<< >>"):
    """Catalog 1, pages 2, info 3, then page/content pairs."""
    objs = [b"<< /Type /Catalog /Pages 2 0 R >>", None, b"<< /Producer (bench) >>"]
    kids = []
    for i in range(n_pages):
        page_num = len(objs) + 1
        kids.append(b"%d 0 R" % page_num)
        objs.append(
            b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources %s /Contents %d 0 R >>"
            % (resources, page_num + 1))
        objs.append(stream(content_for_page(i)))
    objs[1] = b"<< /Type /Pages /Kids [" + b" ".join(kids) + b"] /Count %d >>" % n_pages
    return objs


def text_page(i):
    lines = [b"BT /F1 10 Tf 72 %d Td (Line %d of page %d with some filler text) Tj ET" % (760 - 12 * k, k, i)
             for k in range(60)]
    return b"\n".join(lines)


def many_pages(path):
    write_pdf(path, pages_doc(4000, text_page), info=3)


def many_objects(path):
    """A hundred thousand small dictionaries reachable from the page's annotations."""
    rng = random.Random(7)
    n = 100_000
    objs = [b"<< /Type /Catalog /Pages 2 0 R >>",
            b"<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
            b"<< /Producer (bench) >>",
            b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots 5 0 R /Contents 6 0 R >>",
            b"[" + b" ".join(b"%d 0 R" % (7 + k) for k in range(n)) + b"]",
            stream(b"0 g 0 0 10 10 re f")]
    for k in range(n):
        x, y = rng.uniform(0, 600), rng.uniform(0, 780)
        objs.append(b"<< /Type /Annot /Subtype /Square /Rect [%.3f %.3f %.3f %.3f] /C [0.5 0.25 1] "
                    b"/Border [0 0 1] /NM (a%d) /P 4 0 R /F 4 >>" % (x, y, x + 10, y + 10, k))
    write_pdf(path, objs, info=3)


def images(path):
    """Forty megabytes of image data in twenty streams."""
    rng = random.Random(11)
    objs = pages_doc(1, lambda i: b"q 612 0 0 792 0 0 cm /Im1 Do Q",
                     resources=b"<< /XObject << " +
                     b" ".join(b"/Im%d %d 0 R" % (k + 1, 6 + k) for k in range(20)) + b" >> >>")
    for _ in range(20):
        data = rng.randbytes(2 << 20)
        objs.append(stream(data, b" /Type /XObject /Subtype /Image /Width 1024 /Height 683"
                                 b" /ColorSpace /DeviceRGB /BitsPerComponent 8"))
    write_pdf(path, objs, info=3)


def main():
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    made = {
        "pages.pdf": many_pages,
        "objects.pdf": many_objects,
        "images.pdf": images,
    }
    for name, make in made.items():
        path = os.path.join(out_dir, name)
        if not os.path.exists(path):
            make(path)
    objstm = os.path.join(out_dir, "objects-objstm.pdf")
    if not os.path.exists(objstm):
        subprocess.run(["qpdf", "--object-streams=generate", os.path.join(out_dir, "objects.pdf"), objstm],
                       check=True)


if __name__ == "__main__":
    main()
