"""Black-box tests of `batch`: both forms with mixed outcomes, the plan checks,
shards, resume after an interrupt, and the progress line."""
import errno
import fcntl
import json
import os
import pathlib
import pty
import re
import select
import shutil
import signal
import subprocess
import threading
import time

import jsonschema
import pytest

from conftest import receipt_schema_errors

ROOT = pathlib.Path(__file__).resolve().parent.parent
SAMPLE = ROOT / "examples" / "sample.pdf"
ACK_POLICY = {"policy_version": "1.0", "encryption": {"enabled": False},
              "ack": {"required": True, "text": "OSS_DEFAULT", "viewer_dependent": True}}
PLAIN_POLICY = {"policy_version": "1.0", "encryption": {"enabled": False}}
BAD_POLICY = {"policy_version": "2.0"}


def schema(name):
    return jsonschema.Draft202012Validator(json.loads((ROOT / "schemas" / name).read_text()))


SUMMARY_SCHEMA = schema("batch-summary.schema.json")
MANIFEST_LINE_SCHEMA = schema("batch-manifest-line.schema.json")


def check_summary(path):
    summary = json.loads(pathlib.Path(path).read_text())
    assert not list(SUMMARY_SCHEMA.iter_errors(summary))
    return summary


@pytest.fixture
def pausable(engine):
    path = pathlib.Path(engine).parent / "brisven-engine-pausable"
    if not path.exists():
        pytest.skip("no pausable engine in this build")
    return str(path)


def normalised(receipt_path):
    text = pathlib.Path(receipt_path).read_text()
    text = re.sub(r'"timestamp": "[^"]*"', '"timestamp": "T"', text)
    # The output's digest differs too: every output gets a fresh file identifier.
    return re.sub(r'"(document_id|copy_id|output_sha256)": "[^"]*"', r'"\1": "ID"', text)


@pytest.fixture
def archive(tmp_path):
    """in/ with three good documents (one in a sub-folder, upper-case suffix)
    and a damaged one, plus an ignored non-PDF."""
    (tmp_path / "in" / "sub").mkdir(parents=True)
    for name in ("a.pdf", "b.pdf", "sub/C.PDF"):
        shutil.copy(SAMPLE, tmp_path / "in" / name)
    (tmp_path / "in" / "damaged.pdf").write_bytes(b"%PDF-1.4\nnot really\n")
    (tmp_path / "in" / "notes.txt").write_text("not a document")
    (tmp_path / "policy.json").write_text(json.dumps(ACK_POLICY))
    return tmp_path


def test_folder_form_secures_like_secure_and_summarises(run, archive):
    status, out, err = run("batch", "--policy", "policy.json", "--in-dir", "in", "--out-dir",
                           "out", "--summary", "summary.json", "--jobs", "2", cwd=archive)
    assert (status, out, err) == (7, b"", b"")
    summary = check_summary(archive / "summary.json")
    for receipt in (archive / "out").rglob("*.receipt.json"):
        assert not receipt_schema_errors(receipt.read_bytes()), receipt
    assert {k: summary[k] for k in ("documents", "done", "succeeded", "failed", "skipped")} == \
        {"documents": 4, "done": 4, "succeeded": 3, "failed": 1, "skipped": 0}
    assert summary["failures_by_code"] == {"E002": 1}
    assert summary["warnings_by_code"] == {"W003": 3}
    assert summary["failures"][0]["in"] == "in/damaged.pdf"
    assert not (archive / "out" / "notes.txt").exists()
    # The same run by hand gives the same receipt, apart from ids and times.
    status, _, _ = run("secure", "--in", "in/sub/C.PDF", "--out", "by-hand.pdf", "--policy",
                       "policy.json", "--receipt", "by-hand.json", cwd=archive)
    assert status == 0
    assert normalised(archive / "out/sub/C.PDF.receipt.json") == normalised(archive / "by-hand.json")
    assert json.loads((archive / "out/damaged.pdf.receipt.json").read_text())["error"]["code"] == "E002"


def test_manifest_form_with_mixed_outcomes(engine, archive):
    (archive / "bad-policy.json").write_text(json.dumps(BAD_POLICY))
    lines = [{"in": "in/a.pdf", "out": "m/a.pdf", "policy": "policy.json"},
             {"in": "in/b.pdf", "out": "m/b.pdf", "policy": "bad-policy.json", "receipt": "r/b.json"},
             {"in": "in/damaged.pdf", "out": "m/d.pdf", "policy": "policy.json"}]
    assert all(MANIFEST_LINE_SCHEMA.is_valid(line) for line in lines)
    manifest = "\n".join(json.dumps(line) for line in lines) + "\n\n"
    p = subprocess.run([engine,
                        "batch", "--manifest", "-"], input=manifest.encode(), capture_output=True,
                       cwd=archive, timeout=120)
    assert p.returncode == 7
    err = p.stderr.decode()
    assert "failed: in/b.pdf: E001 " in err and "failed: in/damaged.pdf: E002 " in err
    assert err.endswith("3 of 3 documents done, 1 succeeded, 0 skipped, 2 failed; "
                        + err.split("failed; ")[1].split("\n")[0] + "\n")
    assert json.loads((archive / "m/a.pdf.receipt.json").read_text())["ok"] is True
    assert json.loads((archive / "r/b.json").read_text())["error"]["code"] == "E001"


@pytest.mark.parametrize("lines,problem", [
    ([{"in": "in/a.pdf", "out": "o/x.pdf", "policy": "policy.json"},
      {"in": "in/b.pdf", "out": "o/./x.pdf", "policy": "policy.json"}],
     "the output of manifest line 2 (o/./x.pdf) is the same file as the output of manifest line 1"),
    ([{"in": "in/a.pdf", "out": "o/x.pdf", "policy": "policy.json"},
      {"in": "in/b.pdf", "out": "o/y.pdf", "policy": "policy.json", "receipt": "o/x.pdf.tmp"}],
     "the receipt of manifest line 2 (o/x.pdf.tmp) is the same file as the working file of manifest line 1"),
    ([{"in": "in/a.pdf", "out": "o/x.pdf", "policy": "policy.json"},
      {"in": "in/b.pdf", "out": "link-to-a.pdf", "policy": "policy.json"}],
     "the output of manifest line 2 (link-to-a.pdf) is the input of manifest line 1"),
    ([{"in": "in/a.pdf", "out": "o/x.pdf", "policy": "policy.json", "receipt": "policy.json"}],
     "the receipt of manifest line 1 (policy.json) is the policy of manifest line 1"),
    ([{"in": "in/a.pdf", "out": "o/x.pdf"}], 'manifest line 1: missing key "policy"'),
    ([{"in": "in/a.pdf", "out": "o/x.pdf", "policy": "policy.json", "owner": "me"}],
     'manifest line 1: unknown key "owner"'),
    (["{not json"], "manifest line 1: not a JSON object"),
])
def test_manifest_plan_problems_refuse_before_any_work(run, archive, lines, problem):
    os.symlink("in/a.pdf", archive / "link-to-a.pdf")
    text = "\n".join(line if isinstance(line, str) else json.dumps(line) for line in lines)
    (archive / "jobs.jsonl").write_text(text + "\n")
    before = sorted(p for p in archive.rglob("*"))
    status, out, err = run("batch", "--manifest", "jobs.jsonl", cwd=archive)
    assert (status, out) == (1, b"")
    assert err.startswith(b"Usage:\n  brisven-engine batch ")
    assert problem.encode() in err
    assert sorted(p for p in archive.rglob("*")) == before


@pytest.mark.parametrize("out_dir,line", [
    ("in/secured", "the output folder in/secured lies inside the input folder in"),
    (".", "the input folder in lies inside the output folder ."),
])
def test_folders_inside_each_other_are_refused(run, archive, out_dir, line):
    status, _, err = run("batch", "--policy", "policy.json", "--in-dir", "in", "--out-dir", out_dir,
                         cwd=archive)
    assert status == 1
    assert f"plan problem: {line}\n".encode() in err
    assert not (archive / "in" / "secured").exists()


def fnv1a(key):
    """The documented shard hash: 64-bit FNV-1a over the key's bytes."""
    h = 14695981039346656037
    for byte in key.encode():
        h = ((h ^ byte) * 1099511628211) % 2**64
    return h


@pytest.mark.parametrize("form", ["folder", "manifest"])
def test_shards_partition_the_documents_by_the_documented_hash(run, archive, form):
    for i in range(12):
        shutil.copy(SAMPLE, archive / "in" / f"extra{i}.pdf")
    os.remove(archive / "in" / "damaged.pdf")
    (archive / "policy.json").write_text(json.dumps(PLAIN_POLICY))
    relative = sorted(str(p.relative_to(archive / "in")) for p in (archive / "in").rglob("*")
                      if p.suffix.lower() == ".pdf")
    keys = relative if form == "folder" else [f"in/{r}" for r in relative]
    (archive / "jobs.jsonl").write_text("".join(
        json.dumps({"in": f"in/{r}", "out": f"m/{r}", "policy": "policy.json"}) + "\n" for r in relative))
    taken = []
    for k in range(3):
        where = ["--policy", "policy.json", "--in-dir", "in", "--out-dir", "m"] if form == "folder" \
            else ["--manifest", "jobs.jsonl"]
        status, _, err = run("batch", *where, "--shard", f"{k}/3", "--summary", f"s{k}.json", cwd=archive)
        assert status == 0, err
        mine = sorted(str(p.relative_to(archive / "m")) for p in (archive / "m").rglob("*")
                      if p.suffix.lower() == ".pdf" and str(p.relative_to(archive / "m")) not in taken)
        assert mine == sorted(r for r, key in zip(relative, keys) if fnv1a(key) % 3 == k)
        assert check_summary(archive / f"s{k}.json")["succeeded"] == len(mine)
        taken += mine
    assert sorted(taken) == relative


def test_a_collision_between_shards_is_refused_by_every_shard(run, archive):
    """Two documents with the same output in different shards: each shard checks
    the whole plan, so both refuse, and neither writes anything."""
    ins = ["in/a.pdf", "in/b.pdf"]
    assert len({fnv1a(k) % 2 for k in ins}) == 2
    (archive / "jobs.jsonl").write_text("".join(
        json.dumps({"in": k, "out": "o/x.pdf", "policy": "policy.json"}) + "\n" for k in ins))
    for k in range(2):
        status, _, err = run("batch", "--manifest", "jobs.jsonl", "--shard", f"{k}/2", cwd=archive)
        assert status == 1
        assert b"plan problem: the output of manifest line 2 (o/x.pdf) is the same file as the output " \
            b"of manifest line 1" in err
    assert not (archive / "o").exists()


FOLDER = ["--policy", "policy.json", "--in-dir", "in", "--out-dir", "out"]


@pytest.mark.parametrize("flags,line", [
    (FOLDER + ["--shard", "3/3"], 'invalid --shard value "3/3" (expected K/N with 0 <= K < N)'),
    (FOLDER + ["--shard", "1"], 'invalid --shard value "1" (expected K/N with 0 <= K < N)'),
    (FOLDER + ["--jobs", "0"], 'invalid --jobs value "0" (expected a positive integer)'),
    (FOLDER + ["--manifest", "jobs.jsonl"],
     "--manifest cannot be combined with --policy, --in-dir, --out-dir or --receipts-dir"),
    (["--manifest", "-", "--resume"], "--resume needs --summary when the manifest is read from standard input"),
    (["--policy", "policy.json", "--in-dir", "in"], "batch needs either --manifest, or --policy, --in-dir and --out-dir"),
    (FOLDER + ["--bogus"], "flag provided but not defined: -bogus"),
    (FOLDER + ["--jobs"], "flag needs an argument: -jobs"),
    (FOLDER + ["--engine-opt", "strong_revision=7"], 'invalid engine option: invalid strong_revision value "7"'),
    (["--policy", "policy.json", "--in-dir", "nowhere", "--out-dir", "out"],
     "batch plan refused: input folder nowhere is not a folder"),
])
def test_flag_errors_print_the_usage_and_exit_1(run, archive, flags, line):
    status, out, err = run("batch", *flags, cwd=archive)
    assert (status, out) == (1, b"")
    assert err.startswith(b"Usage:\n  brisven-engine batch ")
    assert err.endswith(line.encode() + b"\n")
    assert not (archive / "out").exists()


def test_the_folder_walk_keeps_to_the_tree_and_receipts_go_to_their_folder(run, archive):
    """A link to a folder is not followed, a link to a file outside the tree is
    left out, one inside it counts; --receipts-dir holds the receipts at the
    outputs' relative paths."""
    outside = archive / "outside"
    outside.mkdir()
    shutil.copy(SAMPLE, outside / "x.pdf")
    os.symlink("../outside", archive / "in" / "linked-folder")
    os.symlink("../outside/x.pdf", archive / "in" / "out-of-tree.pdf")
    os.symlink("a.pdf", archive / "in" / "in-tree.pdf")
    status, _, _ = run("batch", *FOLDER, "--receipts-dir", "receipts", "--summary", "s.json", cwd=archive)
    assert status == 7  # the damaged one
    secured = sorted(str(p.relative_to(archive / "out")) for p in (archive / "out").rglob("*"))
    assert secured == ["a.pdf", "b.pdf", "in-tree.pdf", "sub", "sub/C.PDF"]
    receipts = sorted(str(p.relative_to(archive / "receipts")) for p in (archive / "receipts").rglob("*"))
    assert receipts == ["a.pdf.receipt.json", "b.pdf.receipt.json", "damaged.pdf.receipt.json",
                        "in-tree.pdf.receipt.json", "sub", "sub/C.PDF.receipt.json"]
    assert check_summary(archive / "s.json")["documents"] == 5


class Gate:
    """The pause point of the pausable engine for every child of one batch: each
    child stops at `point` until the test lets it go, one child at a time, so a
    signal or a deadline lands exactly where the test says."""

    def __init__(self, tmp_path, point):
        self.dir = tmp_path / "gate"
        self.dir.mkdir()
        os.mkfifo(self.dir / "reached")
        os.mkfifo(self.dir / "resume")
        self.env = dict(os.environ, BRISVEN_TEST_PAUSE_AT=point, BRISVEN_TEST_PAUSE_DIR=str(self.dir))
        self.point = point

    def reached(self, proc, timeout=60):
        """Waits until the next child has stopped at the point."""
        got = {}
        reader = threading.Thread(target=lambda: got.setdefault(
            "point", (self.dir / "reached").read_text()))
        reader.start()
        deadline = time.monotonic() + timeout
        while reader.is_alive():
            reader.join(0.05)
            if reader.is_alive() and (proc.poll() is not None or time.monotonic() > deadline):
                (self.dir / "reached").open("w").close()  # let the reader go
        assert got.get("point") == self.point, f"no child reached {self.point}"

    def release(self, timeout=60):
        """Lets the child that stopped go on."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                os.close(os.open(self.dir / "resume", os.O_WRONLY | os.O_NONBLOCK))
                return
            except OSError as e:  # ENXIO until the child opens its end
                assert e.errno == errno.ENXIO and time.monotonic() < deadline, e
                time.sleep(0.01)


def children_of(pid):
    kids = []
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/stat") as f:
                if int(f.read().rsplit(")", 1)[1].split()[1]) == pid:
                    kids.append(int(entry))
        except (OSError, ValueError, IndexError):
            continue
    return kids


def numbered_archive(archive, n):
    os.remove(archive / "in" / "damaged.pdf")
    shutil.rmtree(archive / "in" / "sub")
    for name in ("a.pdf", "b.pdf"):
        os.remove(archive / "in" / name)
    for i in range(n):
        shutil.copy(SAMPLE, archive / "in" / f"doc{i:02}.pdf")


@pytest.mark.parametrize("sig,status", [(signal.SIGINT, 130), (signal.SIGTERM, 143)])
def test_interrupt_writes_the_summary_so_far_and_resume_does_the_rest_once(
        engine, pausable, archive, sig, status):
    """Three documents pass the pause point, the signal comes while the fourth is
    held there: that one ends with its E099 receipt, the rest are never started;
    a resumed batch then secures exactly the four left."""
    numbered_archive(archive, 7)
    gate = Gate(archive, "working-file-claimed")
    args = ["batch", "--policy", "policy.json", "--in-dir", "in", "--out-dir", "out", "--jobs", "1",
            "--summary", "summary.json"]
    proc = subprocess.Popen([pausable, *args], cwd=archive, env=gate.env, stderr=subprocess.PIPE)
    for _ in range(3):
        gate.reached(proc)
        gate.release()
    gate.reached(proc)
    proc.send_signal(sig)
    gate.release()
    assert proc.wait(timeout=60) == status, proc.stderr.read()
    first = check_summary(archive / "summary.json")
    assert {k: first[k] for k in ("documents", "done", "succeeded", "failed", "interrupted_by")} == \
        {"documents": 7, "done": 4, "succeeded": 3, "failed": 1, "interrupted_by": sig.name}
    assert first["failures"] == [{"in": "in/doc03.pdf", "code": "E099",
                                  "message": f"interrupted by signal {sig.name}"}]
    assert json.loads((archive / "out/doc03.pdf.receipt.json").read_text())["error"] == \
        {"code": "E099", "message": f"interrupted by signal {sig.name}"}
    assert sorted(p.name for p in (archive / "out").iterdir()) == \
        sorted([f"doc0{i}.pdf" for i in range(3)] + [f"doc0{i}.pdf.receipt.json" for i in range(4)])
    secured = {p: os.stat(p).st_mtime_ns for p in (archive / "out").glob("*.pdf")}

    assert subprocess.run([engine, *args, "--resume"], cwd=archive, timeout=300).returncode == 0
    second = check_summary(archive / "summary.json")
    assert (second["skipped"], second["succeeded"], second["interrupted_by"]) == (3, 4, None)
    for path, mtime in secured.items():
        assert os.stat(path).st_mtime_ns == mtime, f"{path} secured twice"


@pytest.mark.parametrize("end,code,message,note", [
    # Held past timeout_ms and the 5 s grace: batch ends it (SIGTERM, SIGTERM).
    ("deadline", "E009", "processing timeout exceeded",
     "batch ended the engine process after timeout_ms and a grace of 5000 ms"),
    # Killed from outside, leaving no receipt.
    ("killed", "E099", "engine process ended by signal 9 without a receipt", "written by batch"),
])
def test_a_child_that_ends_without_its_receipt_gets_one_from_batch(pausable, archive, end, code,
                                                                   message, note):
    numbered_archive(archive, 1)
    gate = Gate(archive, "working-file-claimed")
    proc = subprocess.Popen([pausable, "batch", "--policy", "policy.json", "--in-dir", "in",
                             "--out-dir", "out", "--summary", "summary.json",
                             "--engine-opt", "timeout_ms=1"],
                            cwd=archive, env=gate.env, stderr=subprocess.PIPE)
    gate.reached(proc)
    assert (archive / "out" / "doc00.pdf.tmp").exists()
    if end == "killed":
        (child,) = children_of(proc.pid)
        os.kill(child, signal.SIGKILL)
    assert proc.wait(timeout=60) == 7, proc.stderr.read()
    receipt = json.loads((archive / "out/doc00.pdf.receipt.json").read_text())
    assert receipt["ok"] is False
    assert receipt["error"] == {"code": code, "message": message, "details": {"note": note}}
    assert sorted(p.name for p in (archive / "out").iterdir()) == ["doc00.pdf.receipt.json"]
    assert check_summary(archive / "summary.json")["failures_by_code"] == {code: 1}


def test_progress_only_on_a_terminal(engine, archive):
    (archive / "policy.json").write_text(json.dumps(PLAIN_POLICY))
    args = [engine, "batch", "--policy", "policy.json", "--in-dir", "in", "--out-dir"]
    piped = subprocess.run(args + ["piped"], cwd=archive, capture_output=True, timeout=120)
    assert b"documents/s" not in piped.stderr
    master, slave = pty.openpty()
    proc = subprocess.Popen(args + ["tty"], cwd=archive, stderr=slave, stdout=subprocess.DEVNULL)
    os.close(slave)
    seen = b""
    while True:
        ready, _, _ = select.select([master], [], [], 60)
        if not ready:
            break
        try:
            chunk = os.read(master, 4096)
        except OSError:
            break
        if not chunk:
            break
        seen += chunk
    proc.wait(timeout=60)
    os.close(master)
    assert b"\r\x1b[K4/4 done, 1 failed" in seen


@pytest.mark.parametrize("recipe", ["kubernetes", "parallel"])
def test_job_system_recipes_cover_every_document_once(engine, archive, recipe):
    """The README's recipes, on this host: an Indexed Job's index set by hand for
    each shard in turn, and GNU parallel with ":" (the local host) as its only host."""
    os.remove(archive / "in" / "damaged.pdf")
    for i in range(20):
        shutil.copy(SAMPLE, archive / "in" / f"doc{i}.pdf")
    shards = 3
    if recipe == "kubernetes":
        for index in range(shards):
            subprocess.run(
                f'"{engine}" batch --policy policy.json --in-dir in --out-dir secured '
                f'--shard "$JOB_COMPLETION_INDEX/{shards}" --summary "summary-$JOB_COMPLETION_INDEX.json"',
                shell=True, cwd=archive, check=True, timeout=300,
                env={**os.environ, "JOB_COMPLETION_INDEX": str(index)})
    else:
        if shutil.which("parallel") is None:
            pytest.skip("GNU parallel is not installed")
        subprocess.run(
            f'seq 0 {shards - 1} | parallel -S : "cd {archive} && {engine} batch --policy policy.json '
            f'--in-dir in --out-dir secured --shard {{}}/{shards} --summary summary-{{}}.json"',
            shell=True, cwd=archive, check=True, timeout=300)
    summaries = [check_summary(archive / f"summary-{k}.json") for k in range(shards)]
    assert sum(s["succeeded"] for s in summaries) == 23
    assert len(list((archive / "secured").rglob("*.receipt.json"))) == 23


def test_the_batchs_own_files_are_checked_too(run, archive):
    """The summary and its state file follow the plan's rules, and one batch at
    a time holds a state file."""
    before = (archive / "in" / "a.pdf").read_bytes()
    status, _, err = run("batch", "--policy", "policy.json", "--in-dir", "in", "--out-dir", "out",
                         "--summary", "in/a.pdf", cwd=archive)
    assert status == 1
    assert b"plan problem: the batch's summary (in/a.pdf) is the input of a.pdf" in err
    assert (archive / "in" / "a.pdf").read_bytes() == before and not (archive / "out").exists()

    with open(archive / "summary.json.state.jsonl", "w") as held:
        fcntl.flock(held, fcntl.LOCK_EX)
        status, _, err = run("batch", "--policy", "policy.json", "--in-dir", "in", "--out-dir",
                             "out", "--summary", "summary.json", cwd=archive)
    assert status == 1
    assert err.endswith(b"another batch is using this state file\n")
    os.symlink("policy.json", archive / "linked.state.jsonl")
    status, _, err = run("batch", "--policy", "policy.json", "--in-dir", "in", "--out-dir", "out",
                         "--summary", "linked", cwd=archive)
    assert status == 1 and (archive / "policy.json").read_text().startswith("{")
