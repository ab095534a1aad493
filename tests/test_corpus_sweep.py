"""Secures every file of the shared third-party corpus and judges each result
from outside: qpdf, poppler and mupdf must open what the engine wrote, and a
file the engine refuses must be refused with an input error and a message.

Every policy runs over every file, two files at a time. Outcomes that differ
from what a file's group promises are listed with their reason in
tests/corpus_expectations.tsv; any other difference fails.
Set BRISVEN_SWEEP_RECORD=<path> to write this run's misses in that format.
"""
import concurrent.futures
import csv
import hashlib
import json
import os
import pathlib
import re
import subprocess
import tempfile

import pytest

from conftest import receipt_schema_errors

ROOT = pathlib.Path(__file__).resolve().parent.parent
CORPUS = pathlib.Path(os.environ.get("BRISVEN_CORPUS", ROOT.parent / "shared" / "corpus"))
EXPECTATIONS = ROOT / "tests" / "corpus_expectations.tsv"
USER_PW = "sweep-user"
OWNER_PW = "sweep-owner"
ENGINE_TIMEOUT = 120
TOOL_TIMEOUT = 60

POLICIES = {
    "enc": {
        "policy_version": "1.0",
        "encryption": {"enabled": True, "user_password": USER_PW, "owner_password": OWNER_PW,
                       "crypto_profile": "strong"},
    },
    "all-strong": {
        "policy_version": "1.0",
        "encryption": {"enabled": True, "mode": "password", "user_password": USER_PW,
                       "owner_password": OWNER_PW, "allow_print": True, "allow_copy": False,
                       "allow_modify": False, "crypto_profile": "strong"},
        "ack": {"required": True, "text": "OSS_DEFAULT", "viewer_dependent": True},
        "labels": {"mode": "visible",
                   "visible": {"text": "CONFIDENTIAL - Page %p of %P", "placement": "footer",
                               "pages": "all"}},
        "provenance": {"enabled": True, "document_id": "auto", "copy_id": "auto"},
        "tamper_detection": {"enabled": True, "hash_alg": "sha256", "hash_profile": "objects_only"},
    },
    "all-legacy": {
        "policy_version": "1.0",
        "encryption": {"enabled": True, "user_password": USER_PW, "owner_password": OWNER_PW,
                       "allow_print": False, "crypto_profile": "legacy"},
        "ack": {"required": True},
        "labels": {"mode": "visible",
                   "visible": {"text": "DRAFT\\nnot for release", "placement": "header",
                               "pages": "range", "page_range": "2-l"}},
        "provenance": {"enabled": True, "document_id": "sweep-doc", "copy_id": "auto"},
        "tamper_detection": {"enabled": True, "hash_profile": "external"},
    },
}


def manifest():
    with open(CORPUS / "MANIFEST.tsv", newline="") as f:
        rows = list(csv.DictReader(f, delimiter="\t"))
    return sorted(rows, key=lambda r: r["file"])


def jobs(rows):
    return [(row, policy) for row in rows for policy in POLICIES]


def expected_outcome(row):
    """What the file's group promises under a policy that encrypts."""
    group = row["group"]
    if group == "encrypted" or row["encrypted"] == "yes":
        return "E004" if row["empty_pw_opens"] == "yes" else "E002"
    if group == "hostile":
        return "rejected"
    return "ok"


def sha256(path):
    return hashlib.sha256(pathlib.Path(path).read_bytes()).hexdigest()


def tool(*args):
    try:
        p = subprocess.run(list(args), capture_output=True, timeout=TOOL_TIMEOUT)
    except subprocess.TimeoutExpired:
        return None
    return p


def words(text):
    return text.split()


def original_text(path):
    p = tool("pdftotext", "-q", str(path), "-")
    if p is None or p.returncode != 0:
        return None
    return p.stdout.decode("utf-8", "replace")


def judge_output(row, policy, inp, out, receipt):
    """Returns '' when every outside check holds, else the first that fails."""
    if receipt.get("input_sha256") != sha256(inp) or receipt.get("output_sha256") != sha256(out):
        return "digest"
    # The viewers' checks come first: they are quick, and qpdf's check can
    # take tens of seconds on a damaged page tree.
    p = tool("pdfinfo", "-upw", USER_PW, str(out))
    if p is None or p.returncode != 0:
        return "pdfinfo"
    m = re.search(rb"^Pages:\s+(\d+)", p.stdout, re.M)
    pages = int(m.group(1)) if m else None
    p = tool("mutool", "info", "-p", USER_PW, str(out))
    if p is None or p.returncode != 0:
        return "mutool"
    if row["pages"].isdigit() and pages != int(row["pages"]):
        return f"pages={pages}"
    p = tool("qpdf", "--check", f"--password={USER_PW}", str(out))
    # 3 is qpdf's "warnings only". Where qpdf's check already fails on the
    # original (undecodable stream data, numbers out of range), those streams
    # travel into the output unchanged and fail it the same way.
    original_fails = row["qpdf_check"].startswith(("error", "crash"))
    if p is None or (p.returncode not in (0, 3) and not original_fails):
        return "qpdf-check"
    if policy == "enc":
        before = original_text(inp)
        if before is not None:
            p = tool("pdftotext", "-q", "-upw", USER_PW, str(out), "-")
            if p is None or p.returncode != 0:
                return "text"
            if words(p.stdout.decode("utf-8", "replace")) != words(before):
                return "text"
    return ""


def sweep_one(engine, row, policy):
    """Returns (outcome, fault): fault is a broken invariant that no expectation excuses."""
    inp = CORPUS / row["file"]
    with tempfile.TemporaryDirectory(prefix="brisven-sweep-") as tmp:
        tmp = pathlib.Path(tmp)
        pol, out, rec = tmp / "policy.json", tmp / "out.pdf", tmp / "receipt.json"
        pol.write_text(json.dumps(POLICIES[policy]))
        try:
            p = subprocess.run([engine, "secure", "--in", str(inp), "--out", str(out),
                                "--policy", str(pol), "--receipt", str(rec)],
                               capture_output=True, timeout=ENGINE_TIMEOUT)
        except subprocess.TimeoutExpired:
            return "hang", f"no answer within {ENGINE_TIMEOUT}s"
        if p.returncode not in range(7):
            return "crash", f"status {p.returncode}: {p.stderr[-300:]!r}"
        if pathlib.Path(str(out) + ".tmp").exists():
            return "tmp-left", "working file left behind"
        try:
            raw = rec.read_bytes()
            receipt = json.loads(raw)
        except (OSError, ValueError) as e:
            return "no-receipt", f"receipt unreadable: {e}"
        problems = receipt_schema_errors(raw)
        if problems:
            return "bad-receipt", f"receipt breaks its schema: {problems}"
        if p.returncode == 0:
            if not receipt.get("ok") or not out.exists():
                return "bad-success", "status 0 without an ok receipt and an output"
            fault = judge_output(row, policy, inp, out, receipt)
            return ("ok" if not fault else fault), None
        err = receipt.get("error") or {}
        code, message = err.get("code", ""), err.get("message", "")
        if not message:
            return code, f"{code} with an empty message"
        if out.exists():
            return code, "failed run left an output file"
        if code == "E004" and expected_outcome(row) == "E004" \
                and not message.startswith("PDF encryption failed: "):
            return code, f"E004 message: {message}"
        return code, None


def listed_as(listed, outcome):
    """Whether a run's outcome is the one its expectation lists: "pages"
    stands for any page count other than the manifest's, "pages=N" for
    exactly N pages."""
    return listed == outcome or (listed == "pages" and outcome.startswith("pages="))


def matches(expected, outcome):
    if expected == "rejected":
        return outcome in ("E002", "E003")
    return outcome == expected


def load_expectations():
    known = {}
    if EXPECTATIONS.exists():
        with open(EXPECTATIONS, newline="") as f:
            for r in csv.DictReader((line for line in f if not line.startswith("#")), delimiter="\t"):
                known[(r["file"], r["policy"])] = (r["outcome"], r["reason"])
    return known


@pytest.mark.skipif(not (CORPUS / "MANIFEST.tsv").exists(), reason="shared corpus not present")
def test_corpus_sweep(engine):
    rows = manifest()
    work = jobs(rows)
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        results = list(pool.map(lambda j: sweep_one(engine, *j), work))

    known = load_expectations()
    faults, regressions, fixed, misses = [], [], [], []
    tally = {}
    for (row, policy), (outcome, fault) in zip(work, results):
        key = (row["file"], policy)
        expected = expected_outcome(row)
        good = matches(expected, outcome)
        # A hostile file the engine recovers counts as handled when every outside check holds.
        if row["group"] == "hostile" and outcome == "ok":
            good = True
        hits = tally.setdefault(row["group"], [0, 0])
        hits[0] += good
        hits[1] += 1
        if fault:
            faults.append(f"{row['file']} [{policy}]: {fault}")
        if good:
            if key in known:
                fixed.append(f"{row['file']} [{policy}] now {outcome}")
            continue
        misses.append((row["file"], policy, outcome, expected))
        if key not in known or not listed_as(known[key][0], outcome):
            regressions.append(f"{row['file']} [{policy}]: {outcome}, expected {expected}"
                               + (f" (listed as {known[key][0]})" if key in known else ""))

    for group, (good, total) in sorted(tally.items()):
        print(f"{group}: {good}/{total} runs as the group promises ({100.0 * good / total:.1f}%)")
    for line in fixed:
        print("no longer a miss:", line)
    record = os.environ.get("BRISVEN_SWEEP_RECORD")
    if record:
        with open(record, "w") as f:
            f.write("file\tpolicy\toutcome\texpected\treason\n")
            for file, policy, outcome, expected in misses:
                reason = known.get((file, policy), ("", ""))[1]
                f.write(f"{file}\t{policy}\t{outcome}\t{expected}\t{reason}\n")
    assert not faults, "\n".join(faults)
    assert not regressions, "\n".join(regressions)


@pytest.mark.skipif(not (CORPUS / "MANIFEST.tsv").exists(), reason="shared corpus not present")
def test_exact_page_counts_the_expectations_list(engine):
    """The misses listed with an exact page count, run on their own so the
    count is checked without the whole sweep."""
    rows = {r["file"]: r for r in manifest()}
    exact = [(file, policy, outcome) for (file, policy), (outcome, _) in load_expectations().items()
             if outcome.startswith("pages=")]
    assert exact
    for file, policy, outcome in exact:
        got, fault = sweep_one(engine, rows[file], policy)
        assert (got, fault) == (outcome, None), f"{file} [{policy}]"
