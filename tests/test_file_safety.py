"""Black-box tests of the files a run touches: the working file and its lock,
links and special files at the paths a run uses, inputs named like the
working file, inputs that are not regular files or change while read."""
import fcntl
import json
import os
import pathlib
import socket
import subprocess
import threading

import pytest

from pdf_fixtures import build_pdf

ROOT = pathlib.Path(__file__).resolve().parent.parent
SAMPLE = ROOT / "examples" / "sample.pdf"
PLAIN = {"policy_version": "1.0", "encryption": {"enabled": False}}
LABELLED = {"policy_version": "1.0", "encryption": {"enabled": False},
            "labels": {"mode": "visible", "visible": {"text": "CONFIDENTIAL"}}}
ENCRYPTED = {"policy_version": "1.0",
             "encryption": {"enabled": True, "mode": "password", "user_password": "pw",
                            "owner_password": "ow", "crypto_profile": "strong"}}


def one_page(text):
    content = b"BT /F1 12 Tf 72 720 Td (%s) Tj ET" % text
    return build_pdf([
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        b"/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>",
        b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
    ])


def args(inp, out, policy, receipt):
    return ["secure", "--in", str(inp), "--out", str(out), "--policy", str(policy),
            "--receipt", str(receipt)]


@pytest.fixture
def secure(engine, tmp_path):
    """Runs the engine; returns (status, receipt or None)."""
    def _secure(inp, out, policy=PLAIN, receipt=None):
        policy_path = tmp_path / "policy.json"
        policy_path.write_text(json.dumps(policy))
        receipt = receipt or tmp_path / "receipt.json"
        if receipt.exists():
            receipt.unlink()
        p = subprocess.run([engine, *args(inp, out, policy_path, receipt)], capture_output=True,
                           timeout=60)
        return p.returncode, json.loads(receipt.read_text()) if receipt.exists() else None
    return _secure


def listing(d):
    return sorted(p.name for p in d.iterdir())


# --- paths ---------------------------------------------------------------

def plant_symlink(tmp_path, name):
    victim = tmp_path / "victim.txt"
    victim.write_bytes(b"precious")
    os.symlink(victim, tmp_path / name)


def plant_hardlink(tmp_path, name):
    victim = tmp_path / "victim.txt"
    victim.write_bytes(b"precious")
    os.link(victim, tmp_path / name)


@pytest.mark.parametrize("plant,name", [
    (plant_symlink, "out.pdf.tmp"),
    (plant_hardlink, "out.pdf.tmp"),
    (plant_symlink, "out.pdf"),
    (plant_hardlink, "out.pdf"),
    (plant_symlink, "out.pdf.tmp.tmp"),
])
@pytest.mark.parametrize("policy", ["plain", "encrypted", "labelled"])
def test_links_at_run_paths_receive_nothing(secure, tmp_path, plant, name, policy):
    policies = {"plain": PLAIN, "labelled": LABELLED, "encrypted": ENCRYPTED}
    inp = tmp_path / "in.pdf"
    inp.write_bytes(SAMPLE.read_bytes())
    plant(tmp_path, name)
    status, r = secure(inp, tmp_path / "out.pdf", policies[policy])
    assert status == 0, r
    assert (tmp_path / "victim.txt").read_bytes() == b"precious"
    assert not (tmp_path / "out.pdf").is_symlink()
    left = set(listing(tmp_path)) - {"in.pdf", "out.pdf", "policy.json", "receipt.json",
                                      "victim.txt", name}
    assert left == set(), "temporaries left behind"
    assert not os.path.lexists(tmp_path / "out.pdf.tmp")


# --- input named like a temporary ----------------------------------------

def same_path(tmp_path):
    inp = tmp_path / "x.pdf.tmp"
    inp.write_bytes(SAMPLE.read_bytes())
    return inp, tmp_path / "x.pdf"


def hard_linked(tmp_path):
    inp = tmp_path / "in.pdf"
    inp.write_bytes(SAMPLE.read_bytes())
    os.link(inp, tmp_path / "x.pdf.tmp")
    return inp, tmp_path / "x.pdf"


def symlinked(tmp_path):
    inp = tmp_path / "in.pdf"
    inp.write_bytes(SAMPLE.read_bytes())
    os.symlink(inp, tmp_path / "x.pdf.tmp")
    return inp, tmp_path / "x.pdf"


def input_links_to_working_file(tmp_path):
    (tmp_path / "x.pdf.tmp").write_bytes(SAMPLE.read_bytes())
    inp = tmp_path / "in.pdf"
    os.symlink(tmp_path / "x.pdf.tmp", inp)
    return inp, tmp_path / "x.pdf"


@pytest.mark.parametrize("make", [same_path, hard_linked, symlinked, input_links_to_working_file])
def test_input_that_is_the_working_file_is_refused_untouched(secure, tmp_path, make):
    inp, out = make(tmp_path)
    before = listing(tmp_path)
    status, r = secure(inp, out)
    assert status == 4
    assert r["error"]["code"] == "E099"
    assert r["error"]["message"] == f"input file is the working file of the output: {inp}"
    assert inp.read_bytes() == SAMPLE.read_bytes()
    assert listing(tmp_path) == sorted(set(before) | {"policy.json", "receipt.json"})


def test_input_named_like_an_old_temporary_is_an_ordinary_input(secure, tmp_path):
    inp = tmp_path / "y.pdf.tmp.tmp"
    inp.write_bytes(SAMPLE.read_bytes())
    status, r = secure(inp, tmp_path / "y.pdf")
    assert status == 0, r
    assert inp.read_bytes() == SAMPLE.read_bytes()
    assert (tmp_path / "y.pdf").read_bytes() == SAMPLE.read_bytes()


# --- special files ---------------------------------------------------------

def make_fifo(path):
    os.mkfifo(path)


def make_socket(path):
    s = socket.socket(socket.AF_UNIX)
    s.bind(str(path))
    s.close()


def make_folder(path):
    path.mkdir()
    (path / "kept.txt").write_bytes(b"kept")


@pytest.mark.parametrize("make", [make_fifo, make_socket, make_folder])
@pytest.mark.parametrize("policy", [PLAIN, ENCRYPTED], ids=["plain", "encrypted"])
def test_special_file_at_out_is_refused_unchanged(secure, tmp_path, make, policy):
    out = tmp_path / "out.pdf"
    make(out)
    before = os.lstat(out)
    contents = listing(out) if out.is_dir() else None
    status, r = secure(SAMPLE, out, policy)
    assert status == 5
    assert r["error"] == {"code": "E008", "message": f"output path is not a regular file: {out}"}
    # Refused before any work: the input's digest is never taken.
    assert "input_sha256" not in r
    after = os.lstat(out)
    assert (after.st_ino, after.st_mode) == (before.st_ino, before.st_mode)
    assert (listing(out) if out.is_dir() else None) == contents
    assert listing(tmp_path) == ["out.pdf", "policy.json", "receipt.json"]


def test_device_at_out_is_refused(secure, tmp_path):
    status, r = secure(SAMPLE, pathlib.Path("/dev/null"))
    assert status == 5
    assert r["error"]["message"] == "output path is not a regular file: /dev/null"
    assert pathlib.Path("/dev/null").is_char_device()


@pytest.mark.parametrize("make", [make_fifo, lambda p: None])
def test_input_that_is_not_a_regular_file_is_refused(secure, tmp_path, make):
    inp = tmp_path / "in.pdf"
    make(inp)
    if not os.path.lexists(inp):
        inp = pathlib.Path("/dev/zero")
    status, r = secure(inp, tmp_path / "out.pdf")
    assert status == 3
    assert r["error"] == {"code": "E002", "message": f"input path is not a regular file: {inp}"}
    assert not (tmp_path / "out.pdf").exists()


# --- runs held still at a pause point ----------------------------------------

@pytest.fixture
def pausable(engine):
    path = pathlib.Path(engine).parent / "brisven-engine-pausable"
    if not path.exists():
        pytest.skip("no pausable engine in this build")
    return path


class PausedRun:
    """A run of the pausable engine, held at `point` until resume()."""

    def __init__(self, binary, tmp_path, point, inp, out, policy=PLAIN, engine_opts=()):
        self.dir = tmp_path / ("pause-" + point)
        self.dir.mkdir()
        os.mkfifo(self.dir / "reached")
        os.mkfifo(self.dir / "resume")
        policy_path = self.dir / "policy.json"
        policy_path.write_text(json.dumps(policy))
        self.receipt = self.dir / "receipt.json"
        env = dict(os.environ, BRISVEN_TEST_PAUSE_AT=point, BRISVEN_TEST_PAUSE_DIR=str(self.dir))
        opts = [a for opt in engine_opts for a in ("--engine-opt", opt)]
        self.proc = subprocess.Popen([str(binary), *args(inp, out, policy_path, self.receipt), *opts],
                                     env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        got = {}
        reader = threading.Thread(target=lambda: got.setdefault(
            "point", (self.dir / "reached").read_text()))
        reader.start()
        while reader.is_alive():
            reader.join(0.05)
            if reader.is_alive() and self.proc.poll() is not None:
                (self.dir / "reached").open("w").close()  # let the reader go
        assert got.get("point") == point, self.proc.stderr.read()

    def resume(self):
        (self.dir / "resume").open("w").close()
        self.proc.wait(timeout=60)
        return self.proc.returncode, json.loads(self.receipt.read_text())


def held_by_someone(path):
    fd = os.open(path, os.O_RDONLY)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        return False
    except BlockingIOError:
        return True
    finally:
        os.close(fd)


@pytest.mark.parametrize("point,policy", [
    ("working-file-claimed", PLAIN),
    ("labels-applied", LABELLED),
])
def test_second_run_on_a_busy_output_stops_and_touches_nothing(secure, pausable, tmp_path,
                                                                point, policy):
    a_in, b_in = tmp_path / "a.pdf", tmp_path / "b.pdf"
    a_in.write_bytes(one_page(b"SECRET-A"))
    b_in.write_bytes(one_page(b"OTHER-B"))
    out = tmp_path / "out.pdf"
    working = tmp_path / "out.pdf.tmp"
    a = PausedRun(pausable, tmp_path, point, a_in, out, policy)
    assert held_by_someone(working)
    a_file = (os.stat(working).st_ino, working.read_bytes())

    status, r = secure(b_in, out, {"policy_version": "1.0", "encryption": {"enabled": False}})
    assert status == 4
    assert r["error"] == {"code": "E099",
                          "message": f"another run is using this output: {out}"}
    assert (os.stat(working).st_ino, working.read_bytes()) == a_file
    assert not out.exists()

    status, r = a.resume()
    assert status == 0, r
    text = subprocess.run(["pdftotext", str(out), "-"], capture_output=True, check=True).stdout
    assert b"SECRET-A" in text and b"OTHER-B" not in text
    assert not working.exists()


def test_lock_without_a_run_is_busy_and_a_dead_runs_leftover_is_removed(secure, tmp_path):
    working = tmp_path / "out.pdf.tmp"
    working.write_bytes(b"another run's working file")
    fd = os.open(working, os.O_RDONLY)
    fcntl.flock(fd, fcntl.LOCK_EX)
    status, r = secure(SAMPLE, tmp_path / "out.pdf")
    assert (status, r["error"]["code"]) == (4, "E099")
    assert working.read_bytes() == b"another run's working file"
    os.close(fd)  # the holder dies
    status, r = secure(SAMPLE, tmp_path / "out.pdf")
    assert status == 0, r
    assert not working.exists()


def test_two_runs_that_find_a_planted_link_never_remove_each_others_file(pausable, tmp_path):
    # A has looked at the link and is held there; B removes it, claims the
    # working file and is held. A must then find B's file, not remove it.
    a_in, b_in = tmp_path / "a.pdf", tmp_path / "b.pdf"
    a_in.write_bytes(one_page(b"SECRET-A"))
    b_in.write_bytes(one_page(b"OTHER-B"))
    out, working = tmp_path / "out.pdf", tmp_path / "out.pdf.tmp"
    plant_symlink(tmp_path, "out.pdf.tmp")
    a = PausedRun(pausable, tmp_path, "leftover-seen", a_in, out)
    b = PausedRun(pausable, tmp_path, "working-file-claimed", b_in, out)
    assert held_by_someone(working)
    b_file = os.stat(working).st_ino

    status, r = a.resume()
    assert status == 4
    assert r["error"] == {"code": "E099", "message": f"another run is using this output: {out}"}
    assert os.stat(working).st_ino == b_file

    status, r = b.resume()
    assert status == 0, r
    text = subprocess.run(["pdftotext", str(out), "-"], capture_output=True, check=True).stdout
    assert b"OTHER-B" in text and b"SECRET-A" not in text
    assert (tmp_path / "victim.txt").read_bytes() == b"precious"
    assert not os.path.lexists(working)


def test_a_dead_runs_leftover_is_removed_under_its_lock(secure, pausable, tmp_path):
    # A has checked the leftover and is about to remove it: B, arriving then,
    # finds it busy instead of removing it too (after which A's removal
    # would hit B's own working file).
    working = tmp_path / "out.pdf.tmp"
    working.write_bytes(b"a dead run's working file")
    a_in = tmp_path / "a.pdf"
    a_in.write_bytes(one_page(b"SECRET-A"))
    a = PausedRun(pausable, tmp_path, "leftover-checked", a_in, tmp_path / "out.pdf")
    status, r = secure(SAMPLE, tmp_path / "out.pdf")
    assert (status, r["error"]["code"]) == (4, "E099")
    assert working.read_bytes() == b"a dead run's working file"
    status, r = a.resume()
    assert status == 0, r
    assert not working.exists()


def grow(path):
    with open(path, "ab") as f:
        f.write(b"% appended\n")


def shrink(path):
    os.truncate(path, os.path.getsize(path) // 2)


def rewrite_same_size(path):
    data = bytearray(path.read_bytes())
    data[-3] ^= 1
    path.write_bytes(bytes(data))
    os.utime(path, ns=(0, 0))


@pytest.mark.parametrize("change", [grow, shrink, rewrite_same_size])
def test_input_that_changes_while_read_is_refused(pausable, tmp_path, change):
    inp = tmp_path / "in.pdf"
    inp.write_bytes(SAMPLE.read_bytes())
    run = PausedRun(pausable, tmp_path, "working-file-claimed", inp, tmp_path / "out.pdf")
    change(inp)
    status, r = run.resume()
    assert status == 3
    assert r["error"] == {"code": "E002", "message": "input changed while it was read"}
    assert not (tmp_path / "out.pdf").exists()
    assert not (tmp_path / "out.pdf.tmp").exists()
