"""What securing costs a signed or PDF/A input: warnings W013 and W014, and
the run still succeeds."""
import json
import os
import pathlib

import pytest

from pdf_fixtures import build_pdf, one_page, signed_pdf, text_content

ROOT = pathlib.Path(__file__).resolve().parent.parent
CORPUS = pathlib.Path(os.environ.get("BRISVEN_CORPUS", ROOT.parent / "shared" / "corpus")) / "valid"
W013 = "Input was digitally signed; its signatures are no longer valid"
W014 = "Input declared PDF/A conformance, which the output no longer meets"
LABEL_BREAKS = "the visible label's unembedded Helvetica font"
PART1_BREAKS = f"{LABEL_BREAKS}, its transparency, its optional-content group"


def with_metadata(xmp, output_intent=True):
    xmp = xmp.encode()
    intent = b"/OutputIntents [<< /Type /OutputIntent /S /GTS_PDFA1 /OutputConditionIdentifier (sRGB) >>] "
    objs = [b"<< /Type /Catalog /Pages 2 0 R /Metadata 6 0 R %s>>" % (intent if output_intent else b"")]
    objs += one_page(2, text_content("Archived page"))
    objs.append(b"<< /Type /Metadata /Subtype /XML /Length %d >>\nstream\n" % len(xmp) + xmp + b"\nendstream")
    return build_pdf(objs)


XMP_ATTRIBUTE = ('<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">'
                 '<rdf:Description rdf:about="" xmlns:pdfaid="http://www.aiim.org/pdfa/ns/id/" '
                 'pdfaid:part="1" pdfaid:conformance="B"/></rdf:RDF></x:xmpmeta>')
XMP_ELEMENT = ('<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">'
               '<rdf:Description rdf:about="" xmlns:id="http://www.aiim.org/pdfa/ns/id/">'
               '<id:part>2</id:part><id:conformance>U</id:conformance></rdf:Description></rdf:RDF></x:xmpmeta>')
XMP_NO_CLAIM = ('<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">'
                '<rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/"/></rdf:RDF></x:xmpmeta>')

INPUTS = {
    "signed-ft-on-field": lambda: signed_pdf("r", b"3082AB", ft_on_parent=False),
    "signed-ft-on-parent": lambda: signed_pdf("r", b"3082AB"),
    # The catalog names a page tree that is not there: read with a repair (W009).
    "signed-damaged": lambda: signed_pdf("r", b"3082AB").replace(
        b"/Type /Catalog /Pages 2 0 R", b"/Type /Catalog /Pages 9 0 R", 1),
    "pdfa-1b-attribute": lambda: with_metadata(XMP_ATTRIBUTE),
    "pdfa-2u-element": lambda: with_metadata(XMP_ELEMENT, output_intent=False),
    "output-intent-only": lambda: with_metadata(XMP_NO_CLAIM),
    "corpus-signed": lambda: (CORPUS / "qpdf-digitally-signed.pdf").read_bytes(),
    "corpus-pdfa-1a": lambda: (CORPUS / "opf-simple-PDFA-1a.pdf").read_bytes(),
}

ENCRYPT = {"encryption": {"enabled": True, "user_password": "pw", "crypto_profile": "strong"}}
NO_ENCRYPTION = {"encryption": {"enabled": False}}
LABEL = {"labels": {"mode": "visible", "visible": {"text": "DRAFT", "placement": "footer", "pages": "all"}}}
# A label in a script Helvetica lacks is drawn with embedded fonts.
CYRILLIC_LABEL = {"labels": {"mode": "visible", "visible": {
    "text": "\u0427\u0435\u0440\u043d\u043e\u0432\u0438\u043a", "placement": "footer", "pages": "all"}}}
PROVENANCE = {"provenance": {"enabled": True, "document_id": "auto", "copy_id": "auto"}}
ACK = {"ack": {"required": True, "viewer_dependent": True}}
LEGACY = {"encryption": {"enabled": True, "user_password": "pw", "crypto_profile": "legacy"}}

# (input, policy parts, the receipt's warnings as (code, message or None for any))
CASES = [
    ("signed-ft-on-field", [ENCRYPT], [("W013", W013)]),
    ("signed-ft-on-parent", [ENCRYPT], [("W013", W013)]),
    ("signed-ft-on-parent", [NO_ENCRYPTION, PROVENANCE], [("W013", W013)]),
    # Nothing asked for: the output is the input's bytes, still validly signed.
    ("signed-ft-on-parent", [NO_ENCRYPTION], []),
    # Nothing asked for, but the repair rewrites the document all the same.
    ("signed-damaged", [NO_ENCRYPTION], [("W009", None), ("W013", W013)]),
    ("pdfa-1b-attribute", [ENCRYPT], [("W014", f"{W014} (PDF/A-1B): encryption")]),
    ("pdfa-1b-attribute", [NO_ENCRYPTION, LABEL], [("W014", f"{W014} (PDF/A-1B): {PART1_BREAKS}")]),
    ("pdfa-2u-element", [ENCRYPT, LABEL], [("W014", f"{W014} (PDF/A-2U): encryption, {LABEL_BREAKS}")]),
    ("pdfa-1b-attribute", [NO_ENCRYPTION, PROVENANCE], []),
    # Embedded fonts keep PDF/A-2; part 1 still forbids the transparency and the group.
    ("pdfa-2u-element", [NO_ENCRYPTION, CYRILLIC_LABEL], []),
    ("pdfa-2u-element", [ENCRYPT, CYRILLIC_LABEL], [("W014", f"{W014} (PDF/A-2U): encryption")]),
    ("pdfa-1b-attribute", [NO_ENCRYPTION, CYRILLIC_LABEL],
     [("W014", f"{W014} (PDF/A-1B): the visible label's transparency, its optional-content group")]),
    ("output-intent-only", [ENCRYPT, LABEL], []),
    ("corpus-signed", [ENCRYPT], [("W013", W013)]),
    ("corpus-pdfa-1a", [ENCRYPT, LABEL], [("W014", f"{W014} (PDF/A-1A): encryption, {PART1_BREAKS}")]),
    # After the input checks, before the stages' warnings, the policy's last.
    ("corpus-pdfa-1a", [LEGACY, ACK], [("W014", f"{W014} (PDF/A-1A): encryption"), ("W003", None),
                                       ("W001", None), ("W001", None)]),
]


@pytest.mark.parametrize("name,parts,want", CASES,
                         ids=[f"{c[0]}-{i}" for i, c in enumerate(CASES)])
def test_warnings_tell_what_securing_cost(run, tmp_path, name, parts, want):
    if name.startswith("corpus-") and not CORPUS.exists():
        pytest.skip("shared corpus not present")
    inp = tmp_path / "in.pdf"
    inp.write_bytes(INPUTS[name]())
    pol = {"policy_version": "1.0"}
    for part in parts:
        pol.update(part)
    (tmp_path / "p.json").write_text(json.dumps(pol))
    status, _, err = run("secure", "--in", str(inp), "--out", str(tmp_path / "out.pdf"),
                         "--policy", str(tmp_path / "p.json"), "--receipt", str(tmp_path / "r.json"))
    r = json.loads((tmp_path / "r.json").read_text())
    assert (status, r["ok"]) == (0, True), (err, r)
    got = [(w["code"], w["message"]) for w in r["warnings"]]
    assert [code for code, _ in got] == [code for code, _ in want], got
    for (_, message), (_, expected) in zip(got, want):
        if expected is not None:
            assert message == expected
