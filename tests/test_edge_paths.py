"""Black-box tests of the paths a run is given that must never cost a file: a
receipt path that names another of the run's files, and a policy path that
names something other than a small regular file."""
import json
import os
import shutil

import pytest

from test_cli import SECURE_USAGE

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SAMPLE = os.path.join(ROOT, "examples", "sample.pdf")
POLICY = b'{"policy_version": "1.0", "encryption": {"enabled": false}}'


@pytest.fixture
def files(tmp_path):
    shutil.copy(SAMPLE, tmp_path / "in.pdf")
    (tmp_path / "policy.json").write_bytes(POLICY)
    (tmp_path / "out.pdf").write_bytes(b"previous output")
    (tmp_path / "out.pdf.tmp").write_bytes(b"stale working file")
    os.link(tmp_path / "in.pdf", tmp_path / "hard-in.pdf")
    os.symlink("out.pdf", tmp_path / "link-out.pdf")
    return tmp_path


@pytest.mark.parametrize("receipt,what,other", [
    ("in.pdf", "input", "in.pdf"),
    ("./sub/../in.pdf", "input", "in.pdf"),
    ("hard-in.pdf", "input", "in.pdf"),
    ("out.pdf", "output", "out.pdf"),
    ("link-out.pdf", "output", "out.pdf"),
    ("out.pdf.tmp", "working file", "out.pdf.tmp"),
    ("policy.json", "policy", "policy.json"),
])
def test_receipt_naming_another_file_is_refused(run, files, receipt, what, other):
    (files / "sub").mkdir()
    before = {p.name: p.read_bytes() for p in files.iterdir() if p.is_file()}
    status, out, err = run("secure", "--in", "in.pdf", "--out", "out.pdf", "--policy",
                           "policy.json", "--receipt", receipt, cwd=files)
    assert (status, out) == (1, b"")
    shown = os.path.normpath(receipt)
    line = f"receipt path {shown} names the same file as the {what} {other}\n".encode()
    assert err == SECURE_USAGE + line
    assert {p.name: p.read_bytes() for p in files.iterdir() if p.is_file()} == before


@pytest.fixture
def first_run(tmp_path):
    """A folder where the output and its working file do not exist yet."""
    shutil.copy(SAMPLE, tmp_path / "in.pdf")
    (tmp_path / "policy.json").write_bytes(POLICY)
    os.symlink(".", tmp_path / "here")
    return tmp_path


@pytest.mark.parametrize("receipt,what,other", [
    ("{cwd}/out.pdf", "output", "out.pdf"),
    ("here/out.pdf", "output", "out.pdf"),
    ("{cwd}/here/./out.pdf.tmp", "working file", "out.pdf.tmp"),
    ("here/here/out.pdf.tmp", "working file", "out.pdf.tmp"),
])
def test_receipt_naming_a_file_not_made_yet_is_refused(run, first_run, receipt, what, other):
    receipt = receipt.format(cwd=first_run)
    before = sorted(p.name for p in first_run.iterdir())
    status, out, err = run("secure", "--in", "in.pdf", "--out", "out.pdf", "--policy",
                           "policy.json", "--receipt", receipt, cwd=first_run)
    assert (status, out) == (1, b"")
    shown = os.path.normpath(receipt)
    line = f"receipt path {shown} names the same file as the {what} {other}\n".encode()
    assert err == SECURE_USAGE + line
    assert sorted(p.name for p in first_run.iterdir()) == before


def fifo_policy(d):
    os.mkfifo(d / "fifo.json")
    return "fifo.json"


def huge_policy(d):
    with open(d / "huge.json", "wb") as f:
        f.truncate((16 << 20) + 1)
    return "huge.json"


@pytest.mark.parametrize("make_policy,reason", [
    (fifo_policy, "not a regular file"),
    (lambda d: "/dev/zero", "not a regular file"),
    (huge_policy, "larger than the limit of 16777216 bytes"),
])
def test_policy_that_is_not_a_small_regular_file(run, tmp_path, make_policy, reason):
    shutil.copy(SAMPLE, tmp_path / "in.pdf")
    policy = make_policy(tmp_path)
    status, out, err = run("secure", "--in", "in.pdf", "--out", "out.pdf", "--policy", policy,
                           "--receipt", "r.json", cwd=tmp_path, timeout=30)
    assert (status, out) == (2, b"")
    assert err == f"policy error: failed to read policy file: read {policy}: {reason}\n".encode()
    receipt = json.loads((tmp_path / "r.json").read_text())
    assert receipt["error"]["code"] == "E001"
    assert not (tmp_path / "out.pdf").exists()
