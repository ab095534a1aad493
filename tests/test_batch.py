"""Black-box tests of `batch`: both forms with mixed outcomes, the plan checks,
shards, resume after an interrupt, and the progress line."""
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


def test_shards_partition_the_documents(run, archive):
    for i in range(12):
        shutil.copy(SAMPLE, archive / "in" / f"extra{i}.pdf")
    (archive / "policy.json").write_text(json.dumps(PLAIN_POLICY))
    seen = []
    for k in range(3):
        run("batch", "--policy", "policy.json", "--in-dir", "in", "--out-dir", f"s{k}",
            "--shard", f"{k}/3", "--summary", f"s{k}.json", cwd=archive)
        seen += [str(p.relative_to(archive / f"s{k}")) for p in (archive / f"s{k}").rglob("*")
                 if p.suffix.lower() == ".pdf"]
    everything = [str(p.relative_to(archive / "in")) for p in (archive / "in").rglob("*")
                  if p.suffix.lower() == ".pdf" and p.name != "damaged.pdf"]
    assert sorted(seen) == sorted(everything)


def test_resume_after_interrupt_secures_the_rest_and_nothing_twice(engine, archive):
    for i in range(30):
        shutil.copy(SAMPLE, archive / "in" / f"doc{i:02}.pdf")
    os.remove(archive / "in" / "damaged.pdf")
    args = [engine, "batch", "--policy", "policy.json", "--in-dir", "in", "--out-dir", "out",
            "--jobs", "1", "--summary", "summary.json"]
    proc = subprocess.Popen(args, cwd=archive, stderr=subprocess.DEVNULL)
    # Interrupt once a few documents are done: the point is observed, not timed.
    while len(list((archive / "out").glob("*.receipt.json"))) < 3 and proc.poll() is None:
        time.sleep(0.01)
    proc.send_signal(signal.SIGINT)
    assert proc.wait(timeout=60) == 130
    first = check_summary(archive / "summary.json")
    assert first["interrupted_by"] == "SIGINT" and 3 <= first["done"] < first["documents"]
    secured = {p: os.stat(p).st_mtime_ns for p in (archive / "out").rglob("*.pdf")
               if json.loads(pathlib.Path(str(p) + ".receipt.json").read_text())["ok"]}
    assert not list((archive / "out").glob("*.tmp"))

    status = subprocess.run(args + ["--resume"], cwd=archive, timeout=300).returncode
    assert status == 0
    second = check_summary(archive / "summary.json")
    assert second["skipped"] == len(secured)
    assert second["succeeded"] + second["skipped"] == second["documents"] == 33
    for path, mtime in secured.items():
        assert os.stat(path).st_mtime_ns == mtime, f"{path} secured twice"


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
