#!/usr/bin/env python3
"""Writes the large inputs the encryption benchmark reads.

text-2000.pdf: 2,000 pages of uncompressed text with a classic table (the
shape of a long report); text-2000-objstm.pdf: the same after qpdf packs it
into object streams; images.pdf: forty megabytes of image data in twenty
streams (the shape of a scanned document). Contents are deterministic so
runs compare.
"""
import os
import random
import subprocess
import sys


def write_pdf(path, objects, info=None):
    """objects: list of bytes bodies, object n is objects[n-1]; 1 is the catalog."""
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for n, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % n + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for off in offsets:
        out += b"%010d 00000 n \n" % off
    trailer = b"<< /Size %d /Root 1 0 R" % (len(objects) + 1)
    if info:
        trailer += b" /Info %d 0 R" % info
    out += b"trailer\n" + trailer + b" >>\nstartxref\n%d\n%%%%EOF\n" % xref
    with open(path, "wb") as f:
        f.write(out)


def stream(data, extra=b""):
    return b"<< /Length %d%s >>\nstream\n" % (len(data), extra) + data + b"\nendstream"


def pages_doc(n_pages, content_for_page, resources):
    """Catalog 1, pages 2, info 3, font 4, then page/content pairs."""
    objs = [b"<< /Type /Catalog /Pages 2 0 R >>", None,
            b"<< /Producer (bench) /Title (Encryption benchmark) >>",
            b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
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


def text_pages(path):
    write_pdf(path, pages_doc(2000, text_page, b"<< /Font << /F1 4 0 R >> >>"), info=3)


def images(path):
    rng = random.Random(11)
    resources = b"<< /XObject << " + b" ".join(b"/Im%d %d 0 R" % (k + 1, 7 + k) for k in range(20)) + b" >> >>"
    objs = pages_doc(1, lambda i: b"q 612 0 0 792 0 0 cm /Im1 Do Q", resources)
    for _ in range(20):
        objs.append(stream(rng.randbytes(2 << 20), b" /Type /XObject /Subtype /Image /Width 1024 /Height 683"
                                                    b" /ColorSpace /DeviceRGB /BitsPerComponent 8"))
    write_pdf(path, objs, info=3)


def main():
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    for name, make in (("text-2000.pdf", text_pages), ("images.pdf", images)):
        path = os.path.join(out_dir, name)
        if not os.path.exists(path):
            make(path)
    packed = os.path.join(out_dir, "text-2000-objstm.pdf")
    if not os.path.exists(packed):
        subprocess.run(["qpdf", "--object-streams=generate", os.path.join(out_dir, "text-2000.pdf"), packed],
                       check=True)


if __name__ == "__main__":
    main()
