"""Black-box tests of `verify`: documents secured by the engine, then left
alone or changed by tools we did not write (qpdf, pikepdf, hand-appended
updates checked with qpdf), judged with and without their receipts."""
import json
import pathlib
import re
import subprocess

import jsonschema
import pikepdf
import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent
SAMPLE = ROOT / "examples" / "sample.pdf"
USER = "user-pw-17"

REPORT_SCHEMA = jsonschema.Draft202012Validator(
    json.loads((ROOT / "schemas" / "verify-report.schema.json").read_text()))


def checked_report(raw):
    """The report as JSON, held to schemas/verify-report.schema.json."""
    report = json.loads(raw)
    errors = [f"{'/'.join(map(str, e.absolute_path))}: {e.message}" for e in REPORT_SCHEMA.iter_errors(report)]
    assert not errors, f"verify report breaks verify-report.schema.json: {errors}"
    return report


TAMPER_KEYS = ["TamperDetection", "ContentHash", "HashAlgorithm", "HashProfile", "VerifyDigest",
               "MetadataDigest"]


def policy(profile="objects_only", crypto=None, stages=()):
    p = {"policy_version": "1.0",
         "encryption": {"enabled": False},
         "tamper_detection": {"enabled": True, "hash_alg": "sha256", "hash_profile": profile}}
    if crypto:
        p["encryption"] = {"enabled": True, "mode": "password", "user_password": USER,
                           "owner_password": "owner-pw-17", "crypto_profile": crypto}
    if "ack" in stages:
        p["ack"] = {"required": True, "text": "OSS_DEFAULT", "viewer_dependent": False}
    if "visible" in stages:
        p["labels"] = {"mode": "visible", "visible": {"text": "SECRET %p", "placement": "footer",
                                                      "pages": "all"}}
    if "invisible" in stages:
        p["labels"] = {"mode": "invisible", "invisible": {"enabled": True}}
    if "provenance" in stages:
        p["provenance"] = {"enabled": True, "document_id": "auto", "copy_id": "auto"}
    return p


@pytest.fixture
def secure(run, tmp_path):
    counter = iter(range(1000))

    def _secure(pol, source=SAMPLE):
        n = next(counter)
        pol_path = tmp_path / f"policy{n}.json"
        pol_path.write_text(json.dumps(pol))
        out, receipt = tmp_path / f"out{n}.pdf", tmp_path / f"receipt{n}.json"
        status, _, err = run("secure", "--in", str(source), "--out", str(out), "--policy", str(pol_path),
                             "--receipt", str(receipt))
        assert status == 0, err
        return out, receipt
    return _secure


@pytest.fixture
def verify(run, tmp_path):
    pw = tmp_path / "password.txt"
    pw.write_text(USER + "\n")

    def _verify(pdf, receipt=None, password=False):
        args = ["verify", "--in", str(pdf)]
        if password:
            args += ["--password-file", str(pw)]
        if receipt:
            args += ["--expect-receipt", str(receipt)]
        status, out, err = run(*args)
        return status, (checked_report(out) if out else None), err
    return _verify


def with_xmp(tmp_path):
    src = tmp_path / "xmp-input.pdf"
    with pikepdf.open(SAMPLE) as pdf:
        with pdf.open_metadata() as meta:
            meta["dc:title"] = "Original title"
        pdf.save(src)
    return src


def with_object_streams(tmp_path):
    src = tmp_path / "objstm-input.pdf"
    subprocess.run(["qpdf", "--object-streams=generate", str(SAMPLE), str(src)], check=True)
    return src


# Each hash profile, each crypto profile and encryption off, each stage, and
# an input with object streams, at least once.
SECURED = [
    ("objects_only", None, (), None),
    ("content_streams", "strong", ("ack",), None),
    ("external", "compat", ("visible",), None),
    ("objects_only", "legacy", ("invisible", "provenance"), None),
    ("objects_only", "strong", ("ack", "visible", "provenance"), with_object_streams),
    ("content_streams", None, ("visible",), with_object_streams),
    ("external", None, ("provenance",), with_xmp),
    ("objects_only", "compat", ("ack", "invisible", "provenance"), with_xmp),
]


@pytest.mark.parametrize("profile,crypto,stages,make_input", SECURED)
def test_secured_documents_verify_consistent_and_intact_with_their_receipt(
        secure, verify, tmp_path, profile, crypto, stages, make_input):
    source = make_input(tmp_path) if make_input else SAMPLE
    out, receipt = secure(policy(profile, crypto, stages), source)
    status, report, err = verify(out, password=bool(crypto))
    assert (status, report["verdict"]) == (0, "consistent"), err
    assert report["profile"] == profile
    assert report["encryption"]["encrypted"] == bool(crypto)
    if crypto:
        assert report["encryption"]["crypto_profile"] == crypto
    assert {c["name"]: c["result"] for c in report["checks"]}["verify_digest"] == "pass"
    status, report, _ = verify(out, receipt, password=bool(crypto))
    assert (status, report["verdict"]) == (0, "intact")
    r = json.loads(receipt.read_text())
    assert report["document_id"] == r.get("document_id")


def edit(path, change, password=""):
    """A full rewrite by pikepdf (decrypted) after `change(pdf)`."""
    edited = path.with_name("edited-" + path.name)
    with pikepdf.open(path, password=password) as pdf:
        change(pdf)
        pdf.save(edited)
    return edited


def change_content(pdf):
    page = pdf.pages[0]
    data = page.Contents.read_bytes()
    page.Contents.write(data.replace(b" Tf", b" Tf ", 1) if b" Tf" in data else data + b" ")


def change_mediabox(pdf):
    pdf.pages[0].MediaBox = [0, 0, 612, 791]


def change_title(pdf):
    pdf.docinfo["/Title"] = "Edited title"


def change_xmp(pdf):
    with pdf.open_metadata(set_pikepdf_as_editor=False, update_docinfo=False) as meta:
        meta["dc:title"] = "Edited title"


def remove_tamper_entries(pdf):
    for key in TAMPER_KEYS:
        del pdf.docinfo["/Brisven_" + key]


def remove_digests(pdf):
    for key in ("VerifyDigest", "MetadataDigest"):
        del pdf.docinfo["/Brisven_" + key]


def append_update(path, bodies):
    """An incremental update as a viewer writes it: the objects of `bodies(pdf
    facts)` (number -> body) after the file, a cross-reference section with
    /Prev; qpdf must accept the result."""
    data = path.read_bytes()
    with pikepdf.open(path) as pdf:
        facts = {"page": pdf.pages[0].objgen[0], "size": int(pdf.trailer.Size),
                 "root": pdf.Root.objgen[0], "info": pdf.trailer.Info.objgen[0]}
    prev = int(re.findall(rb"startxref\s+(\d+)", data)[-1])
    out = bytearray(data)
    offsets = {}
    for num, body in sorted(bodies(data, facts).items()):
        offsets[num] = len(out)
        out += b"%d 0 obj\n%s\nendobj\n" % (num, body)
    xref = len(out)
    out += b"xref\n0 1\n0000000000 65535 f \n"
    for num in sorted(offsets):
        out += b"%d 1\n%010d 00000 n \n" % (num, offsets[num])
    out += b"trailer\n<< /Size %d /Root %d 0 R /Info %d 0 R /Prev %d >>\nstartxref\n%d\n%%%%EOF\n" % (
        max([facts["size"], *(n + 1 for n in offsets)]), facts["root"], facts["info"], prev, xref)
    updated = path.with_name("updated-" + path.name)
    updated.write_bytes(bytes(out))
    subprocess.run(["qpdf", "--check", str(updated)], check=True, capture_output=True)
    return updated


def object_body(data, num):
    return re.search(rb"\n%d 0 obj\s*(<<.*?>>)\s*endobj" % num, data, re.S).group(1)


def append_annotation(path):
    def bodies(data, f):
        page = object_body(data, f["page"])
        return {f["size"]: b"<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /Contents (note) >>",
                f["page"]: b"<< /Annots [%d 0 R] %s" % (f["size"], page[2:])}
    return append_update(path, bodies)


def append_title(path):
    def bodies(data, f):
        info = re.sub(rb"/Title\s*\([^)]*\)", b"", object_body(data, f["info"]))
        return {f["info"]: b"<< /Title (Retitled) %s" % info[2:]}
    return append_update(path, bodies)


def qpdf_round_trip(path):
    plain, again = path.with_name("plain.pdf"), path.with_name("again.pdf")
    subprocess.run(["qpdf", f"--password={USER}", "--decrypt", str(path), str(plain)], check=True)
    subprocess.run(["qpdf", "--object-streams=generate", "--encrypt", USER, "o2", "256", "--",
                    str(plain), str(again)], check=True)
    return again


def append_junk(path):
    junked = path.with_name("junk.pdf")
    junked.write_bytes(path.read_bytes() + b"\n\x00garbage bytes \xff\n")
    return junked


def cut_short(path):
    cut = path.with_name("cut.pdf")
    data = path.read_bytes()
    cut.write_bytes(data[: len(data) * 2 // 3])
    return cut


def cut_update(path):
    cut = path.with_name("cut-update.pdf")
    data = append_annotation(path).read_bytes()
    cut.write_bytes(data[: len(path.read_bytes()) + 60])
    return cut


# (name, make the changed file, verdict without receipt, status without,
#  status with the original receipt)
TAMPERINGS = [
    ("content byte", lambda p: edit(p, change_content, USER), "modified", 10, 14),
    ("dictionary number", lambda p: edit(p, change_mediabox, USER), "modified", 10, 14),
    ("annotation by incremental update", None, "modified", 10, 10),
    ("only the Info title", lambda p: edit(p, change_title, USER), "metadata_changed", 11, 14),
    ("only the XMP", lambda p: edit(p, change_xmp, USER), "metadata_changed", 11, 14),
    ("bytes after %%EOF", append_junk, "consistent", 0, 0),
    ("tamper entries deleted", lambda p: edit(p, remove_tamper_entries, USER), "unprotected", 12, 14),
    ("digests deleted", lambda p: edit(p, remove_digests, USER), "unverifiable", 13, 14),
    ("qpdf decrypt and re-encrypt", qpdf_round_trip, "consistent", 0, 14),
    ("file cut short", cut_short, None, 3, 3),
]


@pytest.mark.parametrize("name,make,verdict,status,status_with_receipt", TAMPERINGS,
                         ids=[t[0] for t in TAMPERINGS])
def test_tamperings(secure, verify, tmp_path, name, make, verdict, status, status_with_receipt):
    encrypted = make is not None
    pol = policy("objects_only", "strong" if encrypted else None, ("provenance",))
    out, receipt = secure(pol, with_xmp(tmp_path))
    changed = make(out) if make else append_annotation(out)
    got, report, err = verify(changed, password=encrypted)
    assert got == status, err
    if verdict is None:
        assert report is None and err.startswith(b"cannot read the document"), err
    else:
        assert report["verdict"] == verdict
    got, report, err = verify(changed, receipt, password=encrypted)
    assert got == status_with_receipt, err
    if name == "annotation by incremental update":
        assert report["revisions"]["count"] == 2 and report["revisions"]["secured"] == 1
        assert report["revisions"]["pages_touched"] == [1]
        assert len(report["revisions"]["added_objects"]) == 1
        assert len(report["revisions"]["redefined_objects"]) == 1
    if name == "bytes after %%EOF":
        assert report["verdict"] == "intact" and report["trailing_bytes"] == 13
    if name == "tamper entries deleted":
        assert "provenance entries are present" in " ".join(report["notes"])


def test_an_update_that_only_retitles_is_metadata_changed_and_names_the_key(secure, verify):
    out, receipt = secure(policy(stages=("provenance",)))
    status, report, _ = verify(append_title(out), receipt)
    assert (status, report["verdict"]) == (11, "metadata_changed")
    assert report["revisions"]["changed_info_keys"] == ["Title"]
    assert report["revisions"]["pages_touched"] == []


def test_an_update_cut_short_is_unreadable(secure, verify):
    out, _ = secure(policy())
    status, report, err = verify(cut_update(out))
    assert (status, report) == (3, None)
    assert b"cut short" in err


def test_receipt_of_another_run_is_a_mismatch_although_the_evidence_holds(secure, verify):
    first, first_receipt = secure(policy(stages=("provenance",)))
    second, _ = secure(policy(stages=("provenance",)))
    status, report, _ = verify(second, first_receipt)
    assert (status, report["verdict"]) == (14, "receipt_mismatch")
    results = {c["name"]: c["result"] for c in report["checks"]}
    assert results["receipt_output_sha256"] == "fail"
    assert results["verify_digest"] == "pass"
    assert "the document's own evidence gives: consistent" in report["notes"]


def test_not_secured_is_unprotected(verify):
    status, report, _ = verify(SAMPLE)
    assert (status, report["verdict"]) == (12, "unprotected")


@pytest.mark.parametrize("password_file,message", [
    (None, b"invalid password"),
    ("wrong\n", b"invalid password"),
])
def test_wrong_or_missing_password_is_unreadable_input(secure, run, tmp_path, password_file, message):
    out, _ = secure(policy(crypto="strong"))
    args = ["verify", "--in", str(out)]
    if password_file is not None:
        (tmp_path / "pw").write_text(password_file)
        args += ["--password-file", str(tmp_path / "pw")]
    status, stdout, err = run(*args)
    assert (status, stdout) == (3, b"")
    assert message in err


def test_password_from_standard_input_and_report_file(secure, engine, tmp_path):
    out, _ = secure(policy(crypto="compat"))
    report = tmp_path / "report.json"
    p = subprocess.run([engine, "verify", "--in", str(out), "--password-file", "-", "--report", str(report)],
                       input=(USER + "\r\n").encode(), capture_output=True)
    assert (p.returncode, p.stdout, p.stderr) == (0, b"", b"")
    written = checked_report(report.read_text())
    assert written["verdict"] == "consistent"
    # The schema ties the status to the verdict.
    assert not REPORT_SCHEMA.is_valid({**written, "exit_status": 10})


@pytest.mark.parametrize("args,line", [
    ([], b"missing required flags: --in"),
    (["--in", "a.pdf", "--bogus"], b"flag provided but not defined: -bogus"),
    (["--in"], b"flag needs an argument: -in"),
])
def test_flag_errors_print_usage_and_exit_1(run, args, line):
    status, out, err = run("verify", *args)
    assert (status, out) == (1, b"")
    assert err.startswith(b"Usage:\n  brisven-engine verify --in")
    assert err.endswith(line + b"\n")


def test_help_and_top_level_usage_unchanged(run):
    status, out, _ = run("verify", "--help")
    assert status == 0 and b"14 receipt mismatch" in out
    status, out, _ = run("help")
    assert b"verify" not in out
