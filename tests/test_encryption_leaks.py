"""No plaintext in encrypted output: crafted inputs whose marker text sits
where a too-wide exemption would leave it clear, under every profile."""
import json
import re
import subprocess
import zlib

import pikepdf
import pytest

from pdf_fixtures import build_pdf, one_page, signed_pdf, text_content

USER = "leak-test-user-5"
OWNER = "leak-test-owner-8"
PAGE_TEXT = "Visible page text"
# The hex digits of a signature value: the only string that stays as written.
SIGNATURE_HEX = b"3082" + b"0BADC0DE" * 16


def annotated(marker, annot_extra):
    objs = [b"<< /Type /Catalog /Pages 2 0 R >>"]
    objs += one_page(2, text_content(PAGE_TEXT), b"/Annots [6 0 R] ")
    objs.append(b"<< /Subtype /Text /Rect [72 600 92 620] "
                b"/Contents (%s) %s>>" % (marker.encode(), annot_extra))
    return build_pdf(objs)


def crypt_content(marker):
    objs = [b"<< /Type /Catalog /Pages 2 0 R >>"]
    objs += one_page(2, text_content(f"{PAGE_TEXT} {marker}", b"/Filter [/Crypt /FlateDecode] "
                                    b"/DecodeParms [<< /Name /Identity >> null] ", compress=True))
    return build_pdf(objs)


def crypt_embedded_file(marker):
    data = f"attachment body {marker}".encode()
    objs = [b"<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles << /Names [(a.txt) 6 0 R] >> >> >>"]
    objs += one_page(2, text_content(PAGE_TEXT))
    objs.append(b"<< /Type /Filespec /F (a.txt) /UF (a.txt) /EF << /F 7 0 R >> >>")
    objs.append(b"<< /Type /EmbeddedFile /Filter /Crypt /DecodeParms << /Type /CryptFilterDecodeParms "
                b"/Name /Identity >> /Length %d >>\nstream\n" % len(data) + data + b"\nendstream")
    return build_pdf(objs)


def catalog_in_trailer(marker):
    """A catalog given directly in the trailer instead of by reference."""
    pdf = build_pdf([b"<< /Type /Catalog /Pages 2 0 R >>"] + one_page(2, text_content(PAGE_TEXT)))
    return pdf.replace(b"/Root 1 0 R", b"/Root << /Type /Catalog /Pages 2 0 R /Lang (%s) >>" % marker.encode())


def packed(pdf_bytes, tmp_path):
    src, dst = tmp_path / "unpacked.pdf", tmp_path / "packed.pdf"
    src.write_bytes(pdf_bytes)
    subprocess.run(["qpdf", "--object-streams=generate", str(src), str(dst)], check=True)
    return dst.read_bytes()


# name -> (builder, whether it holds a real signature)
FIXTURES = {
    "annot-byterange": (lambda m, _: annotated(m, b"/ByteRange [0 10 20 30] "), False),
    "annot-type-sig": (lambda m, _: annotated(m, b"/Type /Sig "), False),
    "content-crypt-flate": (lambda m, _: crypt_content(m), False),
    "embedded-crypt-identity": (lambda m, _: crypt_embedded_file(m), False),
    "catalog-in-trailer": (lambda m, _: catalog_in_trailer(m), False),
    "signature-ft-on-parent": (lambda m, _: signed_pdf(m, SIGNATURE_HEX), True),
    "signature-in-object-stream": (lambda m, tmp: packed(signed_pdf(m, SIGNATURE_HEX), tmp), True),
}


def streams(data):
    """The raw data of every stream in a file, cut at its endstream keyword."""
    for m in re.finditer(rb"stream\r?\n", data):
        if data[max(0, m.start() - 3):m.start()] == b"end":
            continue
        end = data.find(b"endstream", m.end())
        if end > 0:
            yield data[m.end():end]


def inflated(raw):
    try:
        return zlib.decompressobj().decompress(raw)
    except zlib.error:
        return b""


def pikepdf_holds(pdf, marker):
    """Whether any string of a dictionary or any decoded stream holds `marker`."""
    for obj in pdf.objects:
        if isinstance(obj, pikepdf.Stream):
            if marker in obj.read_bytes():
                return True
        elif isinstance(obj, pikepdf.Dictionary):
            if any(isinstance(obj[k], pikepdf.String) and marker in bytes(obj[k]) for k in obj.keys()):
                return True
    return False


def reader_text(cmd):
    p = subprocess.run(cmd, capture_output=True)
    assert p.returncode == 0, p.stderr
    return " ".join(p.stdout.decode().split())


@pytest.mark.parametrize("profile", ["strong", "compat", "legacy"])
@pytest.mark.parametrize("name", list(FIXTURES))
def test_marker_never_leaks(run, tmp_path, name, profile):
    build, has_signature = FIXTURES[name]
    marker = f"LEAKMARK-{name.upper()}-{profile.upper()}-42"
    inp, out = tmp_path / "in.pdf", tmp_path / "out.pdf"
    inp.write_bytes(build(marker, tmp_path))
    assert marker.encode() in inp.read_bytes() or name == "content-crypt-flate"
    pol = {"policy_version": "1.0", "encryption": {
        "enabled": True, "user_password": USER, "owner_password": OWNER, "crypto_profile": profile}}
    (tmp_path / "p.json").write_text(json.dumps(pol))
    status, _, err = run("secure", "--in", str(inp), "--out", str(out), "--policy", str(tmp_path / "p.json"),
                         "--receipt", str(tmp_path / "r.json"))
    assert status == 0, err
    data = out.read_bytes()

    # Without the password: not in the bytes, not in any stream we can inflate.
    assert marker.encode() not in data
    for raw in streams(data):
        assert marker.encode() not in inflated(raw)
    # No stream keeps a crypt filter of its own.
    assert b"/Crypt" not in data
    # The real signature's value stays exactly as the signing tool wrote it.
    assert (b"<" + SIGNATURE_HEX + b">" in data) == has_signature

    # With the password: every reader opens it, and the marker is all there.
    assert subprocess.run(["qpdf", "--check", f"--password={USER}", str(out)],
                          capture_output=True).returncode == 0
    plain = tmp_path / "plain.pdf"
    assert subprocess.run(["qpdf", f"--password={USER}", "--decrypt", "--qdf", "--object-streams=disable",
                           str(out), str(plain)]).returncode in (0, 3)
    assert marker.encode() in plain.read_bytes()
    with pikepdf.open(out, password=USER) as pdf:
        assert len(pdf.pages) == 1
        assert pikepdf_holds(pdf, marker.encode())
    poppler = reader_text(["pdftotext", "-upw", USER, str(out), "-"])
    mupdf = reader_text(["mutool", "draw", "-p", USER, "-F", "txt", str(out)])
    assert poppler == mupdf
    assert poppler.startswith(PAGE_TEXT)
    assert (marker in poppler) == (name == "content-crypt-flate")
