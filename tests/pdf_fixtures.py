"""Small hand-made PDFs for the black-box tests."""
import zlib


def build_pdf(objs, version=b"1.4", binary=False, trailer_extra=b""):
    """Numbered objects (1 is the catalog) with a correct classic cross-reference table.
    `binary` adds the comment line of high bytes that marks a binary file;
    `trailer_extra` goes into the trailer after /Root."""
    out = bytearray(b"%PDF-" + version + b"\n" + (b"%\xe2\xe3\xcf\xd3\n" if binary else b""))
    offsets = []
    for i, body in enumerate(objs, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
    for off in offsets:
        out += b"%010d 00000 n \n" % off
    out += b"trailer\n<< /Size %d /Root 1 0 R %s>>\nstartxref\n%d\n%%%%EOF\n" % (
        len(objs) + 1, trailer_extra, xref)
    return bytes(out)


def one_page(first, content_obj, annots=b""):
    """Objects `first` to `first + 3` of a one-page document: page tree, page, font, content."""
    return [
        b"<< /Type /Pages /Kids [%d 0 R] /Count 1 >>" % (first + 1),
        b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 %d 0 R >> >> "
        b"/Contents %d 0 R %s>>" % (first, first + 2, first + 3, annots),
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        content_obj,
    ]


def text_content(text, filters=b"", compress=False):
    """A content stream showing `text` with /F1; compressed with zlib when asked."""
    data = b"BT /F1 14 Tf 72 700 Td (%s) Tj ET" % text.encode()
    if compress:
        data = zlib.compress(data)
    return b"<< /Length %d %s>>\nstream\n" % (len(data), filters) + data + b"\nendstream"


def signed_pdf(reason, signature_hex, ft_on_parent=True):
    """A one-page file with a signature field (never really signed) whose /V has
    /ByteRange and /Contents: a widget kid holding /V under a parent field with
    /FT, or a single field that is its own widget."""
    if ft_on_parent:
        field = b"<< /FT /Sig /T (Signature1) /Kids [7 0 R] >>"
        widget = b"<< /Type /Annot /Subtype /Widget /Parent 6 0 R /Rect [0 0 0 0] /P 3 0 R /V 8 0 R >>"
    else:
        field = b"<< /FT /Sig /T (Signature1) /Subtype /Widget /Rect [0 0 0 0] /P 3 0 R /V 8 0 R >>"
        widget = b"<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /Contents (note) >>"
    objs = [b"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R] /SigFlags 3 >> >>"]
    objs += one_page(2, text_content("Visible page text"), b"/Annots [6 0 R 7 0 R] ")
    objs += [field, widget]
    objs.append(b"<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached "
                b"/ByteRange [0 10 20 30] /Reason (%s) /Contents <%s> >>" % (reason.encode(), signature_hex))
    return build_pdf(objs)
