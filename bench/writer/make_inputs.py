#!/usr/bin/env python3
"""Writes the writer benchmark's inputs into the folder given: many pages
with compressed content, many megabytes of images, many small objects (with
strings, so encryption has work to do), each in the classic form and
converted by qpdf into the object-stream form, plus an AES-256 encrypted
copy of the small-objects file. Files already there are kept."""
import pathlib
import random
import subprocess
import sys
import zlib


def write_pdf(path, objects, root, info=None):
    """objects: {num: bytes body}."""
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for num in sorted(objects):
        offsets[num] = len(out)
        out += b"%d 0 obj\n" % num + objects[num] + b"\nendobj\n"
    size = max(objects) + 1
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % size
    for num in range(1, size):
        if num in offsets:
            out += b"%010d 00000 n \n" % offsets[num]
        else:
            out += b"0000000000 65535 f \n"
    trailer = b"/Size %d /Root %d 0 R" % (size, root)
    if info:
        trailer += b" /Info %d 0 R" % info
    out += b"trailer\n<< " + trailer + b" >>\nstartxref\n%d\n%%%%EOF\n" % xref
    path.write_bytes(out)


def stream(data, extra=b""):
    return b"<< /Length %d %s>>\nstream\n" % (len(data), extra) + data + b"\nendstream"


def pages_doc(path, count):
    objs = {1: b"<< /Type /Catalog /Pages 2 0 R >>", 3: b"<< /Title (Many pages) >>",
            4: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}
    kids = []
    for i in range(count):
        page, content = 10 + 2 * i, 11 + 2 * i
        kids.append(b"%d 0 R" % page)
        text = b"BT /F1 24 Tf 72 720 Td (Page %d) Tj ET\n" % (i + 1)
        objs[content] = stream(zlib.compress(text * 40), b"/Filter /FlateDecode ")
        objs[page] = (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %d 0 R"
                      b" /Resources << /Font << /F1 4 0 R >> >> >>" % content)
    objs[2] = b"<< /Type /Pages /Count %d /Kids [%s] >>" % (count, b" ".join(kids))
    write_pdf(path, objs, 1, 3)


def images_doc(path, count, side):
    rng = random.Random(1)
    objs = {1: b"<< /Type /Catalog /Pages 2 0 R >>"}
    kids = []
    for i in range(count):
        page, content, image = 10 + 3 * i, 11 + 3 * i, 12 + 3 * i
        kids.append(b"%d 0 R" % page)
        pixels = rng.randbytes(side * side * 3)  # incompressible, like photographs
        objs[image] = stream(pixels, b"/Type /XObject /Subtype /Image /Width %d /Height %d"
                             b" /ColorSpace /DeviceRGB /BitsPerComponent 8 " % (side, side))
        objs[content] = stream(b"q 500 0 0 500 50 150 cm /Im0 Do Q")
        objs[page] = (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %d 0 R"
                      b" /Resources << /XObject << /Im0 %d 0 R >> >> >>" % (content, image))
    objs[2] = b"<< /Type /Pages /Count %d /Kids [%s] >>" % (count, b" ".join(kids))
    write_pdf(path, objs, 1)


def objects_doc(path, count):
    # One page whose annotations are the many small objects, so that every
    # one of them is reachable and written.
    objs = {1: b"<< /Type /Catalog /Pages 2 0 R >>",
            2: b"<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
            3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots 4 0 R >>"}
    refs = []
    for i in range(count):
        num = 10 + i
        refs.append(b"%d 0 R" % num)
        objs[num] = (b"<< /Type /Annot /Subtype /Text /Rect [%d %d %d %d] /Contents (Note %d)"
                     b" /F 4 >>" % (i % 500, i % 700, i % 500 + 20, i % 700 + 20, i))
    objs[4] = b"[" + b" ".join(refs) + b"]"
    write_pdf(path, objs, 1)


def main():
    out = pathlib.Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    makers = {
        "pages-5000": lambda p: pages_doc(p, 5000),
        "images-40x1mb": lambda p: images_doc(p, 40, 600),
        "objects-100k": lambda p: objects_doc(p, 100000),
    }
    for name, make in makers.items():
        classic = out / (name + "-classic.pdf")
        if not classic.exists():
            make(classic)
        objstm = out / (name + "-objstm.pdf")
        if not objstm.exists():
            subprocess.run(["qpdf", "--object-streams=generate", str(classic), str(objstm)],
                           check=True)
    encrypted = out / "objects-100k-aes256.pdf"
    if not encrypted.exists():
        subprocess.run(["qpdf", "--encrypt", "", "owner", "256", "--",
                        str(out / "objects-100k-classic.pdf"), str(encrypted)], check=True)


if __name__ == "__main__":
    main()
