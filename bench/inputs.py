"""The large PDF inputs every benchmark under bench/ reads, made in one place.

    import inputs
    paths = inputs.ensure(inputs.data_dir(build), ["text-2000", "objects-100k-objstm"])

Names:
  text-100, text-2000,   pages of 60 Flate-compressed text lines, one shared
  text-5000              font, an information dictionary (a long report)
  images-40mb            40 pages, each one incompressible 600x600 RGB image
                         of about 1 MB (a scanned document)
  objects-100k           one page whose annotations are 100,000 small
                         dictionaries, each with a text string (a heavily
                         annotated form)
  NAME-objstm            the same file packed by qpdf into object streams and
                         a cross-reference stream, stream data left as it was
  objects-100k-aes256    objects-100k encrypted by qpdf with AES-256 and an
                         empty user password
  links-4000             4,000 pages in a two-level page tree, each page with 12
                         link annotations and their 12 URI actions and one shared
                         resource dictionary (104,000 objects): a document read
                         out of file order, as most real ones are
  links-4000-reverse,    the same objects written in reverse or shuffled file
  links-4000-shuffled    order (the cross-reference table says where)
  stamp                  one page holding STAMP_TEXT, for qpdf's overlay

Contents are deterministic, so runs on different days compare. A file is made
only when missing, written beside its final name and renamed into place, so an
interrupted run never leaves a half-written input to be measured later.
"""
import os
import pathlib
import random
import subprocess
import zlib

# Part of the folder name: raise it whenever a generator changes, so that
# files cached by an older generator are not measured as if they were new.
VERSION = 1

STAMP_TEXT = "Confidential"

# The inputs a comparison covers: each shape in both cross-reference forms.
SHAPES = ("text-2000", "text-5000", "images-40mb", "objects-100k", "links-4000")
BOTH_FORMS = tuple(name + suffix for name in SHAPES for suffix in ("", "-objstm"))


def data_dir(build):
    return pathlib.Path(build).resolve() / "bench-data" / f"inputs-v{VERSION}"


def write_pdf(path, objects, root=1, info=None, order="ascending"):
    """objects: {number: body bytes}; numbers left out are listed as free.
    order: the order of the bodies in the file, "ascending", "reverse" or
    "shuffled" (a fixed shuffle)."""
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    nums = sorted(objects)
    if order == "reverse":
        nums.reverse()
    elif order == "shuffled":
        random.Random(7).shuffle(nums)
    for num in nums:
        offsets[num] = len(out)
        out += b"%d 0 obj\n" % num + objects[num] + b"\nendobj\n"
    size = max(objects) + 1
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % size
    for num in range(1, size):
        out += b"%010d 00000 n \n" % offsets[num] if num in offsets else b"0000000000 65535 f \n"
    trailer = b"/Size %d /Root %d 0 R" % (size, root)
    if info:
        trailer += b" /Info %d 0 R" % info
    out += b"trailer\n<< " + trailer + b" >>\nstartxref\n%d\n%%%%EOF\n" % xref
    pathlib.Path(path).write_bytes(bytes(out))


def stream(data, extra=b""):
    return b"<< /Length %d %s>>\nstream\n" % (len(data), extra) + data + b"\nendstream"


def flate(data):
    return stream(zlib.compress(data), b"/Filter /FlateDecode ")


def page_tree(objs, kids):
    objs[2] = b"<< /Type /Pages /Count %d /Kids [%s] >>" % (
        len(kids), b" ".join(b"%d 0 R" % k for k in kids))


def text_doc(path, count):
    """1 catalog, 2 page tree, 3 information, 4 font, then page and content pairs."""
    objs = {1: b"<< /Type /Catalog /Pages 2 0 R >>",
            3: b"<< /Producer (bench) /Title (Long report) >>",
            4: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}
    kids = []
    for i in range(count):
        page, content = 10 + 2 * i, 11 + 2 * i
        kids.append(page)
        lines = [b"BT /F1 10 Tf 72 %d Td (Line %d of page %d with some filler text) Tj ET"
                 % (760 - 12 * k, k, i + 1) for k in range(60)]
        objs[content] = flate(b"\n".join(lines))
        objs[page] = (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %d 0 R"
                      b" /Resources << /Font << /F1 4 0 R >> >> >>" % content)
    page_tree(objs, kids)
    write_pdf(path, objs, info=3)


def images_doc(path, count=40, side=600):
    rng = random.Random(1)
    objs = {1: b"<< /Type /Catalog /Pages 2 0 R >>", 3: b"<< /Producer (bench) /Title (Scans) >>"}
    kids = []
    for i in range(count):
        page, content, image = 10 + 3 * i, 11 + 3 * i, 12 + 3 * i
        kids.append(page)
        pixels = rng.randbytes(side * side * 3)  # incompressible, like photographs
        objs[image] = stream(pixels, b"/Type /XObject /Subtype /Image /Width %d /Height %d"
                             b" /ColorSpace /DeviceRGB /BitsPerComponent 8 " % (side, side))
        objs[content] = stream(b"q 500 0 0 500 50 150 cm /Im0 Do Q")
        objs[page] = (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %d 0 R"
                      b" /Resources << /XObject << /Im0 %d 0 R >> >> >>" % (content, image))
    page_tree(objs, kids)
    write_pdf(path, objs, info=3)


def objects_doc(path, count=100_000):
    # Annotations of the one page, so that every object is reachable: read,
    # validated, hashed, written and encrypted.
    objs = {1: b"<< /Type /Catalog /Pages 2 0 R >>",
            3: b"<< /Producer (bench) /Title (Annotated form) >>",
            4: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots 5 0 R /Contents 6 0 R >>",
            6: stream(b"0 g 72 72 468 648 re S")}
    refs = []
    for i in range(count):
        num = 10 + i
        refs.append(b"%d 0 R" % num)
        objs[num] = (b"<< /Type /Annot /Subtype /Text /Rect [%d %d %d %d] /Contents (Note %d)"
                     b" /F 4 >>" % (i % 500, i % 700, i % 500 + 20, i % 700 + 20, i))
    objs[5] = b"[" + b" ".join(refs) + b"]"
    page_tree(objs, [4])
    write_pdf(path, objs, info=3)


def links_doc(path, pages=4000, per_node=100, order="ascending"):
    """1 catalog, 2 root of the page tree, 3 information, 4 font, 5 shared
    resources, then the intermediate page-tree nodes, then per page: the page,
    its content, 12 links and their 12 URI actions."""
    objs = {1: b"<< /Type /Catalog /Pages 2 0 R >>",
            3: b"<< /Producer (bench) /Title (Linked catalogue) >>",
            4: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
            5: b"<< /Font << /F1 4 0 R >> >>"}
    nodes = (pages + per_node - 1) // per_node
    first_page = 10 + nodes
    node_kids = [[] for _ in range(nodes)]
    for i in range(pages):
        page = first_page + 26 * i
        content, annots = page + 1, range(page + 2, page + 26, 2)
        node = i // per_node
        node_kids[node].append(page)
        lines = [b"BT /F1 10 Tf 72 %d Td (Entry %d of page %d) Tj ET" % (740 - 50 * k, k, i + 1)
                 for k in range(12)]
        objs[content] = flate(b"\n".join(lines))
        for k, annot in enumerate(annots):
            y = 735 - 50 * k
            objs[annot] = (b"<< /Type /Annot /Subtype /Link /Rect [72 %d 300 %d] /Border [0 0 0]"
                           b" /P %d 0 R /A %d 0 R >>" % (y, y + 14, page, annot + 1))
            objs[annot + 1] = b"<< /S /URI /URI (https://example.org/item/%d/%d) >>" % (i, k)
        objs[page] = (b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] /Contents %d 0 R"
                      b" /Resources 5 0 R /Annots [%s] >>"
                      % (10 + node, content, b" ".join(b"%d 0 R" % a for a in annots)))
    for node, kids in enumerate(node_kids):
        objs[10 + node] = b"<< /Type /Pages /Parent 2 0 R /Count %d /Kids [%s] >>" % (
            len(kids), b" ".join(b"%d 0 R" % k for k in kids))
    objs[2] = b"<< /Type /Pages /Count %d /Kids [%s] >>" % (
        pages, b" ".join(b"%d 0 R" % (10 + n) for n in range(nodes)))
    write_pdf(path, objs, info=3, order=order)


def stamp_doc(path):
    content = b"q 0.5 g BT /F1 12 Tf 270 23 Td (" + STAMP_TEXT.encode("latin-1") + b") Tj ET Q"
    write_pdf(path, {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
           b"/Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
        4: flate(content),
        5: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    })


def qpdf(*args):
    subprocess.run(["qpdf", *map(str, args)], check=True)


MAKERS = {
    "text-100": lambda p, _: text_doc(p, 100),
    "text-2000": lambda p, _: text_doc(p, 2000),
    "text-5000": lambda p, _: text_doc(p, 5000),
    "images-40mb": lambda p, _: images_doc(p),
    "objects-100k": lambda p, _: objects_doc(p),
    "objects-100k-aes256": lambda p, source: qpdf(
        "--encrypt", "", "owner", "256", "--", source("objects-100k"), p),
    "links-4000": lambda p, _: links_doc(p),
    "links-4000-reverse": lambda p, _: links_doc(p, order="reverse"),
    "links-4000-shuffled": lambda p, _: links_doc(p, order="shuffled"),
    "stamp": lambda p, _: stamp_doc(p),
}


def ensure(folder, names):
    """Makes the named inputs in folder when missing; returns {name: path}."""
    folder = pathlib.Path(folder)
    folder.mkdir(parents=True, exist_ok=True)

    def source(name):
        path = folder / (name + ".pdf")
        if path.exists():
            return path
        part = folder / (name + ".pdf.part")
        if name.endswith("-objstm"):
            # Stream data stays as it was: only the objects are packed.
            qpdf("--object-streams=generate", "--compress-streams=n", "--decode-level=none",
                 source(name[:-len("-objstm")]), part)
        elif name in MAKERS:
            MAKERS[name](part, source)
        else:
            raise SystemExit(f"no benchmark input called {name!r}")
        os.replace(part, path)
        return path

    return {name: source(name) for name in names}
