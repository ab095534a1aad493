"""Black-box tests of the document-information entries: acknowledgment,
invisible label, provenance and tamper detection, read back with pikepdf."""
import hashlib
import json
import pathlib
import re

import pikepdf
import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent
SAMPLE = ROOT / "examples" / "sample.pdf"
NOTICE = ("This document is secured with Brisven (OSS). "
          "The recipient acknowledges custodianship responsibility.")
UUID = "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"
TIMESTAMP = r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ"


def sha256(path):
    return hashlib.sha256(pathlib.Path(path).read_bytes()).hexdigest()


@pytest.fixture
def secure(run, tmp_path):
    def _secure(policy):
        inp = tmp_path / "in.pdf"
        inp.write_bytes(SAMPLE.read_bytes())
        policy_path = tmp_path / "policy.json"
        policy_path.write_text(json.dumps(policy), encoding="utf-8")
        out, receipt = tmp_path / "out.pdf", tmp_path / "receipt.json"
        status, _, stderr = run("secure", "--in", str(inp), "--out", str(out), "--policy", str(policy_path),
                                "--receipt", str(receipt))
        assert (status, stderr) == (0, b""), stderr
        assert not pathlib.Path(str(out) + ".tmp").exists()
        return inp, out, json.loads(receipt.read_text())
    return _secure


def policy(**sections):
    p = {"policy_version": "1.0", "encryption": {"enabled": False}}
    p.update(sections)
    return p


ALL_PROPERTIES = dict(
    ack={"required": True, "text": "OSS_DEFAULT", "viewer_dependent": True},
    labels={"mode": "invisible", "invisible": {"enabled": True, "namespace": "org.exampl\u00e9 (x)"}},
    provenance={"enabled": True, "document_id": "auto", "copy_id": "batch-7"},
    tamper_detection={"enabled": True, "hash_alg": "sha256", "hash_profile": "objects_only"},
)


def brisven_entries(pdf):
    """The Brisven_ entries of the information dictionary as raw string bytes."""
    return {str(k)[len("/Brisven_"):]: bytes(v) for k, v in pdf.docinfo.items() if str(k).startswith("/Brisven_")}


def text(raw):
    assert raw[:2] == b"\xfe\xff", raw
    return raw[2:].decode("utf-16-be")


def test_all_entries_as_utf16_text_and_receipt_agrees(secure):
    pol = policy(**ALL_PROPERTIES)
    pol["encryption"] = {"enabled": True, "mode": "password", "user_password": "user-pw",
                         "owner_password": "owner-pw", "crypto_profile": "strong"}
    _, out, r = secure(pol)
    with pikepdf.open(out, password="user-pw") as pdf:
        raw = brisven_entries(pdf)
    values = {k: text(v) for k, v in raw.items()}
    assert set(values) == {
        "AckRequired", "Acknowledgment", "AckViewerDependent",
        "InvisibleLabel", "LabelVersion", "LabelNamespace", "LabelTimestamp",
        "Version", "DocumentID", "CopyID", "Timestamp",
        "TamperDetection", "ContentHash", "HashAlgorithm", "HashProfile",
        "VerifyDigest", "MetadataDigest",
    }
    assert raw["AckRequired"] == b"\xfe\xff\x00t\x00r\x00u\x00e"
    assert values["Acknowledgment"] == NOTICE
    assert values["AckViewerDependent"] == "true"
    assert values["InvisibleLabel"] == "true"
    assert values["LabelVersion"] == "1.0"
    assert raw["LabelNamespace"] == b"\xfe\xff" + "org.exampl\u00e9 (x)".encode("utf-16-be")
    assert re.fullmatch(TIMESTAMP, values["LabelTimestamp"])
    assert re.fullmatch(TIMESTAMP, values["Timestamp"])
    assert values["Version"] == "1.0"
    assert re.fullmatch("doc-" + UUID, values["DocumentID"])
    assert values["CopyID"] == "batch-7"
    assert values["TamperDetection"] == "v1"
    assert values["HashAlgorithm"] == "sha256"
    assert values["HashProfile"] == "objects_only"
    assert re.fullmatch("[0-9a-f]{64}", values["ContentHash"])
    assert re.fullmatch("v1:[0-9a-f]{64}", values["VerifyDigest"])
    assert re.fullmatch("v1:[0-9a-f]{64}", values["MetadataDigest"])

    assert r["document_id"] == values["DocumentID"]
    assert r["copy_id"] == values["CopyID"]
    assert r["input_content_hash"] == values["ContentHash"]
    assert {"code": "W003",
            "message": "Acknowledgment mechanism is viewer-dependent and may not display in all viewers"
            } in r["warnings"]


def test_entries_are_escaped_literal_strings_in_the_file(secure):
    _, out, _ = secure(policy(**ALL_PROPERTIES))
    data = out.read_bytes()
    assert b"/Brisven_AckRequired (\xfe\xff\x00t\x00r\x00u\x00e)" in data
    # "(" and ")" of the namespace appear as 00 28 and 00 29, each byte escaped.
    ns = b"\xfe\xff" + "org.exampl\u00e9 (x)".encode("utf-16-be")
    escaped = ns.replace(b"\\", b"\\\\").replace(b"(", b"\\(").replace(b")", b"\\)")
    assert b"/Brisven_LabelNamespace (" + escaped + b")" in data
    with pikepdf.open(out) as pdf:
        assert pdf.docinfo.get("/Producer") is not None
        assert str(pdf.docinfo["/CreationDate"]).startswith("D:")


def test_external_profile_without_earlier_stages_is_the_input_digest(secure):
    inp, out, r = secure(policy(tamper_detection={"enabled": True, "hash_alg": "sha256",
                                                  "hash_profile": "external"}))
    assert r["input_content_hash"] == r["input_sha256"] == sha256(inp)
    with pikepdf.open(out) as pdf:
        assert text(bytes(pdf.docinfo["/Brisven_ContentHash"])) == sha256(inp)
        assert text(bytes(pdf.docinfo["/Brisven_HashProfile"])) == "external"


def test_external_profile_after_a_rewrite_differs_from_the_input_digest(secure):
    _, _, r = secure(policy(provenance={"enabled": True, "document_id": "d", "copy_id": "c"},
                            tamper_detection={"enabled": True, "hash_alg": "sha256",
                                              "hash_profile": "external"}))
    assert re.fullmatch("[0-9a-f]{64}", r["input_content_hash"])
    assert r["input_content_hash"] != r["input_sha256"]


def test_disabled_stages_leave_the_document_alone(secure):
    inp, out, r = secure(policy(ack={"required": False, "text": "OSS_DEFAULT", "viewer_dependent": True},
                                labels={"mode": "invisible", "invisible": {"enabled": False}},
                                provenance={"enabled": False},
                                tamper_detection={"enabled": False}))
    assert sha256(out) == sha256(inp)
    assert r["warnings"] == []
    assert "document_id" not in r and "input_content_hash" not in r


def test_objects_only_hash_ignores_the_information_dictionary(secure):
    """Identifiers and timestamps live only in the information dictionary,
    which the objects_only profile leaves out: runs that differ only there agree."""
    hashes = set()
    for copy_id in ("copy-a", "copy-b", "auto"):
        sections = dict(ALL_PROPERTIES)
        sections["provenance"] = {"enabled": True, "document_id": "auto", "copy_id": copy_id}
        _, _, r = secure(policy(**sections))
        hashes.add(r["input_content_hash"])
    assert len(hashes) == 1
