"""Black-box tests of `verify`: documents secured by the engine, then left
alone or changed by tools we did not write (qpdf, pikepdf, hand-appended
updates checked with qpdf), judged with and without their receipts."""
import json
import os
import pathlib
import re
import signal
import subprocess

import jsonschema
import pikepdf
import pytest

from test_file_safety import pausable  # noqa: F401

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


def append_update(path, bodies, check=True):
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
    if check:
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


def append_words(path):
    """Bytes after %%EOF that mention objects and tables without being an
    update."""
    worded = path.with_name("words.pdf")
    worded.write_bytes(path.read_bytes() + b"note: 3 objects, no xref obj here; trailer\n")
    return worded


def linearize(path):
    lin = path.with_name("linearized.pdf")
    subprocess.run(["qpdf", f"--password={USER}", "--linearize", str(path), str(lin)], check=True)
    assert lin.read_bytes().count(b"%%EOF") == 2  # the first-page trailer has its own
    return lin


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
    ("words after %%EOF", append_words, "consistent", 0, 0),
    ("qpdf linearize", linearize, "consistent", 0, 14),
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
    if name == "annotation by incremental update":
        # The secured revision, judged on its own bytes, still holds.
        results = {c["name"]: c["result"] for c in report["checks"]}
        assert report["revisions"]["secured_verdict"] == "consistent"
        assert results["secured_revision_verify_digest"] == "pass"
        assert results["verify_digest"] == "fail"
    elif verdict is not None:
        assert report["revisions"]["count"] == 1
        assert report["revisions"]["secured_verdict"] == verdict
    got, report, err = verify(changed, receipt, password=encrypted)
    assert got == status_with_receipt, err
    if name == "annotation by incremental update":
        assert report["revisions"]["count"] == 2 and report["revisions"]["secured"] == 1
        assert report["revisions"]["secured_verdict"] == "intact"
        assert report["revisions"]["pages_touched"] == [1]
        assert len(report["revisions"]["added_objects"]) == 1
        assert len(report["revisions"]["redefined_objects"]) == 1
    if name == "bytes after %%EOF":
        assert report["verdict"] == "intact" and report["trailing_bytes"] == 13
    if name == "words after %%EOF":
        assert report["verdict"] == "intact" and report["trailing_bytes"] == 35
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


def test_consistent_says_what_it_cannot_prove_and_intact_does_not(secure, verify):
    out, receipt = secure(policy())
    _, report, _ = verify(out)
    assert report["verdict"] == "consistent"
    assert any("no receipt anchors this check" in n for n in report["notes"])
    _, report, _ = verify(out, receipt)
    assert report["verdict"] == "intact"
    assert not any("no receipt anchors" in n for n in report["notes"])


def test_startxref_inside_an_embedded_file_ends_no_revision(secure, verify, tmp_path):
    # An attached PDF stored uncompressed brings its own startxref and %%EOF
    # into the secured file's bytes.
    src = tmp_path / "attached.pdf"
    with pikepdf.open(SAMPLE) as pdf:
        pdf.attachments["inner.pdf"] = pikepdf.AttachedFileSpec(pdf, SAMPLE.read_bytes())
        pdf.save(src, compress_streams=False, object_stream_mode=pikepdf.ObjectStreamMode.disable)
    out, receipt = secure(policy(), src)
    assert out.read_bytes().count(b"%%EOF") == 2
    status, report, err = verify(out)
    assert (status, report["verdict"], report["revisions"]["count"]) == (0, "consistent", 1), err
    status, report, _ = verify(out, receipt)
    assert (status, report["verdict"]) == (0, "intact")


def direct_root(path):
    """An update whose trailer holds the catalog itself, not a reference."""
    updated = append_update(path, lambda data, f: {})
    data = updated.read_bytes()
    with pikepdf.open(path) as pdf:
        pages = pdf.Root.Pages.objgen[0]
    root = re.findall(rb"/Root \d+ 0 R", data)[-1]
    at = data.rindex(root)
    # Only the trailer, after the table, grows: the offsets hold.
    updated.write_bytes(data[:at] + b"/Root << /Type /Catalog /Pages %d 0 R >>" % pages +
                        data[at + len(root):])
    return updated


def root_not_a_dictionary(path):
    """An update that redefines the catalog's object as a number."""
    return append_update(path, lambda data, f: {f["root"]: b"42"}, check=False)


# Neither is a file the engine wrote, nor a budget: unreadable input.
@pytest.mark.parametrize("make,message", [
    (direct_root, b"its cross-reference data does not match the file"),
    (root_not_a_dictionary, b"cannot read the document: document catalog is not a dictionary"),
], ids=["catalog in the trailer", "catalog not a dictionary"])
def test_a_document_without_an_indirect_catalog_is_unreadable_not_a_budget(secure, verify, make,
                                                                         message):
    out, _ = secure(policy())
    status, report, err = verify(make(out))
    assert (status, report) == (3, None), err
    assert message in err


def test_pdf_2_0_without_an_information_dictionary_says_what_secure_did(secure, verify, tmp_path):
    src = tmp_path / "v20.pdf"
    with pikepdf.open(SAMPLE) as pdf:
        if "/Info" in pdf.trailer:
            del pdf.trailer["/Info"]
        pdf.save(src, force_version="2.0", fix_metadata_version=False)
    assert src.read_bytes().startswith(b"%PDF-2.0") and b"/Info" not in src.read_bytes()
    out, receipt = secure(policy(), src)
    status, report, _ = verify(out, receipt)
    assert (status, report["verdict"], report["pdf_version"]) == (0, "intact", "2.0")
    assert any(n.startswith("PDF 2.0 document whose information dictionary holds only what the "
                            "engine writes") and "secure created one" in n for n in report["notes"])
    # A 2.0 input whose dictionary has entries of its own gets no such note.
    titled = tmp_path / "v20-titled.pdf"
    with pikepdf.open(src) as pdf:
        pdf.trailer.Info = pdf.make_indirect(pikepdf.Dictionary(Title="Kept"))
        pdf.save(titled, force_version="2.0", fix_metadata_version=False)
    out, _ = secure(policy(), titled)
    _, report, _ = verify(out)
    assert not any(n.startswith("PDF 2.0") for n in report["notes"])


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


@pytest.mark.parametrize("kind", ["fifo", "device", "folder"])
def test_password_file_that_is_not_a_regular_file_is_refused_at_once(secure, run, tmp_path, kind):
    out, _ = secure(policy(crypto="strong"))
    path = {"fifo": tmp_path / "pw", "device": pathlib.Path("/dev/zero"), "folder": tmp_path}[kind]
    if kind == "fifo":
        os.mkfifo(path)  # no writer: a blocking read would never return
    status, stdout, err = run("verify", "--in", str(out), "--password-file", str(path))
    assert (status, stdout) == (1, b"")
    assert b"cannot read password: read " + str(path).encode() in err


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


@pytest.mark.parametrize("names", ["receipt", "password", "input link"])
def test_report_never_names_a_file_the_check_reads(secure, run, tmp_path, names):
    out, receipt = secure(policy())
    pw = tmp_path / "pw.txt"
    pw.write_text("\n")
    link = tmp_path / "link.pdf"
    link.symlink_to(out)
    report = {"receipt": receipt, "password": pw, "input link": link}[names]
    before = {p: p.read_bytes() for p in (out, receipt, pw)}
    status, stdout, err = run("verify", "--in", str(out), "--password-file", str(pw),
                              "--expect-receipt", str(receipt), "--report", str(report))
    assert (status, stdout) == (1, b"")
    assert err.startswith(b"Usage:\n  brisven-engine verify --in")
    flag = {"receipt": b"--expect-receipt", "password": b"--password-file", "input link": b"--in"}
    assert err.endswith(b"--report must not name the " + flag[names] + b" file\n")
    assert {p: p.read_bytes() for p in before} == before
    assert sorted(p.name for p in tmp_path.iterdir() if p.name.startswith(report.name + ".")) == []


def test_engine_options_set_the_input_limit_as_for_secure(secure, run, tmp_path):
    src = tmp_path / "large.pdf"
    with pikepdf.open(SAMPLE) as pdf:
        pdf.attachments["noise.bin"] = pikepdf.AttachedFileSpec(pdf, os.urandom(1200 << 10))
        pdf.save(src)
    out, _ = secure(policy(), src)
    assert out.stat().st_size > 1 << 20
    status, _, err = run("verify", "--in", str(out), "--engine-opt", "timeout_ms=60000")
    assert status == 0, err
    status, stdout, err = run("verify", "--in", str(out), "--engine-opt", "max_input_mb=1")
    assert (status, stdout) == (3, b"")
    assert err == b"input file exceeds the size limit of 1048576 bytes\n"
    status, _, err = run("verify", "--in", str(out), "--engine-opt", "timeout_ms=x")
    assert status == 1 and b"invalid engine option" in err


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


def paused_verify(binary, folder, args):
    """A verify run of the pausable engine, held where the report has been
    written into its temporary and not yet put in place."""
    os.mkfifo(folder / "reached")
    os.mkfifo(folder / "resume")
    env = dict(os.environ, BRISVEN_TEST_PAUSE_AT="verify-report-written",
               BRISVEN_TEST_PAUSE_DIR=str(folder))
    proc = subprocess.Popen([str(binary), "verify", *args], env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    assert (folder / "reached").read_text() == "verify-report-written"
    return proc


@pytest.mark.parametrize("signals", [(signal.SIGTERM,), (signal.SIGTERM, signal.SIGINT)],
                         ids=["one signal", "two signals"])
def test_a_signal_while_the_report_is_written_leaves_the_old_report_and_no_temporary(
        secure, pausable, tmp_path, signals):
    out, receipt = secure(policy())
    folder = tmp_path / "reports"
    folder.mkdir()
    (folder / "pause").mkdir()
    report = folder / "report.json"
    report.write_text("an older report")
    proc = paused_verify(pausable, folder / "pause", ["--in", str(out), "--report", str(report)])
    assert len(list(folder.glob("report.json.*"))) == 1  # the temporary, beside it
    for sig in signals:
        proc.send_signal(sig)
    if len(signals) == 1:
        (folder / "pause" / "resume").open("w").close()
        assert proc.wait(timeout=60) == 128 + signal.SIGTERM
        assert proc.stderr.read() == b"interrupted by signal SIGTERM\n"
    else:
        # The second signal ends the run at once, whichever arrives second.
        assert proc.wait(timeout=60) in (128 + signal.SIGINT, 128 + signal.SIGTERM)
    assert sorted(p.name for p in folder.iterdir()) == ["pause", "report.json"]
    assert report.read_text() == "an older report"
