#!/usr/bin/env python3
"""Writes the stamp benchmark's inputs into the given directory:

in.pdf     2,000 text pages, Flate-compressed content, one shared font
stamp.pdf  one page with the label, for qpdf's overlay

Contents are deterministic so runs compare."""
import pathlib
import sys
import zlib

PAGES = 2000


def write_pdf(path, objects):
    """objects: bodies, object n is objects[n-1]; object 1 is the catalog."""
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for n, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % n + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for off in offsets:
        out += b"%010d 00000 n \n" % off
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    pathlib.Path(path).write_bytes(bytes(out))


def flate(data):
    packed = zlib.compress(data)
    return b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(packed) + packed + b"\nendstream"


def text_page(i):
    lines = [b"BT /F1 10 Tf 72 %d Td (Line %d of page %d with some filler text) Tj ET"
             % (760 - 12 * k, k, i) for k in range(60)]
    return b"\n".join(lines)


def document(path):
    # 1 catalog, 2 page tree, 3 font, then a page and its content per page.
    objs = [b"<< /Type /Catalog /Pages 2 0 R >>", None,
            b"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>"]
    kids = []
    for i in range(PAGES):
        page = len(objs) + 1
        kids.append(b"%d 0 R" % page)
        objs.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                    b"/Resources << /Font << /F1 3 0 R >> >> /Contents %d 0 R >>" % (page + 1))
        objs.append(flate(text_page(i)))
    objs[1] = b"<< /Type /Pages /Kids [" + b" ".join(kids) + b"] /Count %d >>" % PAGES
    write_pdf(path, objs)


def stamp(path, text):
    content = b"q 0.5 g 0.5 G BT /F1 12 Tf 270 23 Td (" + text + b") Tj ET Q"
    write_pdf(path, [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
        b"/Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
        flate(content),
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    ])


if __name__ == "__main__":
    out = pathlib.Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    document(out / "in.pdf")
    stamp(out / "stamp.pdf", sys.argv[2].encode("latin-1") if len(sys.argv) > 2 else b"Confidential")
