"""Black-box tests of the processing pipeline and the whole `secure` command
with a policy that asks for no protection."""
import hashlib
import json
import os
import pathlib
import zlib

import pytest

from pdf_fixtures import build_pdf

ROOT = pathlib.Path(__file__).resolve().parent.parent
SAMPLE = ROOT / "examples" / "sample.pdf"
PLAIN_POLICY = {"policy_version": "1.0", "encryption": {"enabled": False}}


def sha256(path):
    return hashlib.sha256(pathlib.Path(path).read_bytes()).hexdigest()


def write_pdf_with_stream(path, payload_size):
    """A valid one-page PDF carrying one large incompressible stream."""
    data = os.urandom(payload_size)
    objs = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
        b"<< /Length %d >>\nstream\n" % len(data) + data + b"\nendstream",
    ]
    pathlib.Path(path).write_bytes(build_pdf(objs))


@pytest.fixture
def secure(run, tmp_path):
    def _secure(inp, out=None, policy=None, extra=(), receipt=None):
        policy_path = tmp_path / "policy.json"
        policy_path.write_text(json.dumps(policy if policy is not None else PLAIN_POLICY))
        out = out or tmp_path / "out.pdf"
        receipt = receipt or tmp_path / "receipt.json"
        args = ["secure", "--in", str(inp), "--out", str(out), "--policy", str(policy_path),
                "--receipt", str(receipt)]
        for opt in extra:
            args += ["--engine-opt", opt]
        status, stdout, stderr = run(*args)
        data = json.loads(pathlib.Path(receipt).read_text()) if pathlib.Path(receipt).exists() else None
        return status, stdout.decode(), stderr.decode(), data
    return _secure


def assert_no_working_file(out):
    assert not pathlib.Path(str(out) + ".tmp").exists()


def test_plain_run_copies_input_and_digests_match(secure, tmp_path):
    inp = tmp_path / "in.pdf"
    inp.write_bytes(SAMPLE.read_bytes())
    out = tmp_path / "out.pdf"
    status, stdout, stderr, r = secure(inp, out)
    assert (status, stderr) == (0, "")
    assert stdout == f"\u2713 PDF secured successfully: {out}\n"
    assert r["ok"] is True and r["error"] is None and r["warnings"] == []
    assert r["input_sha256"] == r["output_sha256"] == sha256(inp) == sha256(out)
    assert "document_id" not in r and "input_content_hash" not in r
    assert_no_working_file(out)


@pytest.mark.parametrize("content,code,message", [
    (b"", "E002", "failed to read file header: EOF"),
    (b"%PD", "E002", "file is not a valid PDF (invalid header)"),
    (b"\n%PDF-1.4\n", "E002", "file is not a valid PDF (invalid header)"),
    (b"\xef\xbb\xbf%PDF-1.4\n", "E002", "file is not a valid PDF (invalid header)"),
    (b"%PDF-", "E002", "PDF is corrupted or invalid: "),
])
def test_bad_inputs(secure, tmp_path, content, code, message):
    inp = tmp_path / "in.pdf"
    inp.write_bytes(content)
    status, stdout, stderr, r = secure(inp)
    assert status == 3 and stdout == ""
    assert r["error"]["code"] == code
    assert r["error"]["message"].startswith(message)
    assert stderr.startswith("PDF processing failed: " + message)
    assert inp.read_bytes() == content
    assert not (tmp_path / "out.pdf").exists()
    assert_no_working_file(tmp_path / "out.pdf")
    assert "input_sha256" not in r


def test_missing_input_and_directory(secure, tmp_path):
    status, _, _, r = secure(tmp_path / "nope.pdf")
    assert status == 3
    assert r["error"] == {"code": "E002", "message": f"input file does not exist: {tmp_path}/nope.pdf"}
    status, _, _, r = secure(tmp_path / "feature.pdf")
    assert r["error"]["code"] == "E003"
    status, _, _, r = secure(tmp_path)
    assert r["error"] == {"code": "E002", "message": f"input path is a directory: {tmp_path}"}


def test_size_limit_boundary(secure, tmp_path):
    inp = tmp_path / "in.pdf"
    write_pdf_with_stream(inp, 1024 * 1024)
    size = inp.stat().st_size
    assert size > 1024 * 1024
    status, _, _, r = secure(inp, extra=["max_input_mb=1"])
    assert status == 3
    assert r["error"]["message"] == "input file too large: %.2f MB (limit: 1 MB)" % (size / 1048576)
    status, _, _, r = secure(inp, extra=["max_input_mb=2"])
    assert status == 0, r


def test_timeout_reported_at_first_check(secure, tmp_path):
    inp = tmp_path / "big.pdf"
    write_pdf_with_stream(inp, 40 * 1024 * 1024)
    out = tmp_path / "out.pdf"
    status, _, stderr, r = secure(inp, out, extra=["timeout_ms=1"])
    assert status == 6
    assert r["error"] == {"code": "E009", "message": "processing timeout exceeded"}
    assert stderr == "PDF processing failed: processing timeout exceeded\n"
    assert not out.exists()
    assert_no_working_file(out)
    status, _, _, r = secure(inp, out, extra=["timeout_ms=0"])
    assert status == 0


def test_huge_timeout_is_accepted(secure, tmp_path):
    status, _, _, r = secure(SAMPLE, extra=["timeout_ms=9223372036854775807"])
    assert status == 0, r


def test_uncreatable_working_file(secure, tmp_path):
    out = tmp_path / "missing" / "out.pdf"
    status, _, _, r = secure(SAMPLE, out)
    assert status == 4
    assert r["error"]["code"] == "E099"
    assert r["error"]["message"].startswith("failed to create working file: open ")
    assert "no such file or directory" in r["error"]["message"]


def test_output_that_cannot_be_written(secure, tmp_path):
    out = tmp_path / "outdir"
    out.mkdir()
    status, _, _, r = secure(SAMPLE, out)
    assert status == 5
    assert r["error"] == {"code": "E008", "message": f"output path is not a regular file: {out}"}
    assert out.is_dir() and os.listdir(out) == []
    assert_no_working_file(out)
    assert sorted(os.listdir(tmp_path)) == ["outdir", "policy.json", "receipt.json"]


def test_output_equal_to_input(secure, tmp_path):
    inp = tmp_path / "same.pdf"
    inp.write_bytes(SAMPLE.read_bytes())
    before = sha256(inp)
    status, _, _, r = secure(inp, inp)
    assert status == 0
    assert r["input_sha256"] == before
    assert sha256(inp) == r["output_sha256"]
    assert_no_working_file(inp)


def test_existing_working_file_is_replaced_and_removed(secure, tmp_path):
    out = tmp_path / "out.pdf"
    pathlib.Path(str(out) + ".tmp").write_bytes(b"stale")
    status, _, _, r = secure(SAMPLE, out)
    assert status == 0
    assert_no_working_file(out)


def test_link_at_working_path_is_not_followed(secure, tmp_path):
    victim = tmp_path / "victim.txt"
    victim.write_bytes(b"precious")
    out = tmp_path / "out.pdf"
    os.symlink(victim, str(out) + ".tmp")
    status, _, _, r = secure(SAMPLE, out)
    assert status == 0, r
    assert victim.read_bytes() == b"precious"
    assert not os.path.lexists(str(out) + ".tmp")


def test_receipt_not_saved_after_success(secure, tmp_path):
    out = tmp_path / "out.pdf"
    status, stdout, stderr, r = secure(SAMPLE, out, receipt=tmp_path / "nodir" / "r.json")
    assert status == 1 and stdout == "" and r is None
    # The receipt is written through a new file beside it, which cannot be created.
    assert stderr.startswith("failed to save receipt: failed to write receipt file: create ")
    assert out.exists()


def test_paths_are_cleaned_in_report(secure, tmp_path):
    (tmp_path / "sub").mkdir()
    out = f"{tmp_path}//sub/./../sub/out.pdf"
    status, stdout, _, _ = secure(SAMPLE, out)
    assert status == 0
    assert stdout == f"\u2713 PDF secured successfully: {tmp_path}/sub/out.pdf\n"


def test_encrypted_input_gets_w004(secure, tmp_path):
    import subprocess
    inp = tmp_path / "enc.pdf"
    subprocess.run(["qpdf", "--encrypt", "", "owner", "256", "--", str(SAMPLE), str(inp)], check=True)
    status, stdout, _, r = secure(inp)
    assert status == 0, r
    assert r["warnings"] == [{"code": "W004", "message": "Input PDF is already encrypted"}]
    assert "  Warnings:\n    - [W004] Input PDF is already encrypted\n" in stdout
    enc2 = tmp_path / "enc2.pdf"
    subprocess.run(["qpdf", "--encrypt", "user", "owner", "256", "--", str(SAMPLE), str(enc2)], check=True)
    status, _, _, r = secure(enc2)
    assert status == 3
    assert r["error"]["code"] == "E002"
    assert r["error"]["message"].startswith("PDF is corrupted or invalid: ")
