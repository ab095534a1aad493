import json
import os
import pathlib
import stat
import subprocess

import jsonschema
import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent
SECURE_FLAGS = {"in", "out", "policy", "receipt", "engine-opt"}


def _validator(name):
    schema = json.loads((ROOT / "schemas" / name).read_text())
    jsonschema.Draft202012Validator.check_schema(schema)
    return jsonschema.Draft202012Validator(schema)


RECEIPT_SCHEMA = _validator("receipt.schema.json")
POLICY_SCHEMA = _validator("policy.schema.json")


def _names(node, found):
    if isinstance(node, dict):
        found.update(node.get("properties", {}))
        for value in node.values():
            _names(value, found)
    elif isinstance(node, list):
        for value in node:
            _names(value, found)
    return found


# Every key the engine reads, for spotting a key in another letter case.
POLICY_KEYS = _names(POLICY_SCHEMA.schema, set())
FOLDED_POLICY_KEYS = {k.casefold() for k in POLICY_KEYS}


def schema_errors(validator, doc):
    return [f"{'/'.join(map(str, e.absolute_path)) or '(top)'}: {e.message}" for e in validator.iter_errors(doc)]


def receipt_schema_errors(raw):
    """What the receipt schema finds wrong with a receipt file's bytes."""
    try:
        doc = json.loads(raw)
    except ValueError as e:
        return [f"not JSON: {e}"]
    return schema_errors(RECEIPT_SCHEMA, doc)


def _policy_beyond_schema(raw):
    """The policy as JSON, or None when it uses something only the engine can judge
    (schemas/README.md): bytes below JSON, duplicate keys or a key in another letter case."""
    if raw.startswith(b"\xef\xbb\xbf"):
        return None
    beyond = []

    def pairs(items):
        keys = [k for k, _ in items]
        if len(set(keys)) != len(keys) or any(
                k not in POLICY_KEYS and k.casefold() in FOLDED_POLICY_KEYS for k in keys):
            beyond.append(keys)
        return dict(items)

    try:
        doc = json.loads(raw.decode("utf-8"), object_pairs_hook=pairs)
    except (ValueError, RecursionError):
        return None
    return None if beyond else doc


def _regular_file_bytes(path):
    try:
        if not stat.S_ISREG(os.stat(path).st_mode):
            return None
        return pathlib.Path(path).read_bytes()
    except OSError:
        return None


def _secure_paths(args, cwd):
    """The policy and receipt paths of a `secure` argument list, read as the engine reads its flags."""
    args = [os.fsdecode(a) for a in args]
    if not args or args[0] != "secure":
        return {}
    found, rest, i = {}, args[1:], 0
    while i < len(rest):
        arg = rest[i]
        if arg == "--" or len(arg) < 2 or not arg.startswith("-"):
            break
        name, eq, value = arg[2 if arg.startswith("--") else 1:].partition("=")
        if name not in SECURE_FLAGS:
            break
        if not eq:
            if i + 1 == len(rest):
                break
            i += 1
            value = rest[i]
        found[name] = value
        i += 1
    base = pathlib.Path(cwd or ".")
    return {k: base / found[k] for k in ("policy", "receipt") if found.get(k)}


def check_secure_run(args, cwd, receipt_before):
    """Holds a `secure` run's receipt to the receipt schema, and its policy to the policy
    schema: a policy the engine accepted must pass, one it refused (E001) must fail."""
    paths = _secure_paths(args, cwd)
    raw = _regular_file_bytes(paths["receipt"]) if "receipt" in paths else None
    if raw is None or raw == receipt_before:
        return
    errors = receipt_schema_errors(raw)
    assert not errors, f"receipt {paths['receipt']} breaks receipt.schema.json: {errors}\n{raw[:2000]!r}"
    error = json.loads(raw)["error"] or {}
    if error.get("code") == "E099" or "option" in error.get("details", {}):
        return  # the policy was not read, or was refused for an engine option
    if "SASLprep changes" in error.get("message", ""):
        return  # a password rule no schema can state (schemas/README.md)
    policy_raw = _regular_file_bytes(paths["policy"]) if "policy" in paths else None
    policy = _policy_beyond_schema(policy_raw) if policy_raw is not None else None
    if policy is None:
        return
    errors = schema_errors(POLICY_SCHEMA, policy)
    if error.get("code") == "E001":
        assert errors, f"the engine refused ({error.get('message')}) a policy that policy.schema.json accepts: {policy_raw[:2000]!r}"
    else:
        assert not errors, f"the engine accepted a policy that policy.schema.json refuses: {errors}\n{policy_raw[:2000]!r}"


def _looks_like_receipt(doc):
    return isinstance(doc, dict) and {"ok", "engine_version", "error"} <= doc.keys()


def receipts_left_in(folder):
    """Every receipt under a folder, as (path, bytes): regular files holding a JSON
    object with a receipt's own keys, whatever their names."""
    for path in sorted(pathlib.Path(folder).rglob("*")):
        try:
            st = path.lstat()
        except OSError:
            continue
        if not stat.S_ISREG(st.st_mode) or st.st_size > 1 << 20:
            continue
        raw = path.read_bytes()
        if not raw.lstrip().startswith(b"{"):
            continue
        try:
            doc = json.loads(raw)
        except ValueError:
            continue
        if _looks_like_receipt(doc):
            yield path, raw


@pytest.fixture(autouse=True)
def every_receipt_left_matches_the_schema(request):
    """The schema hook for receipts written outside the `run` fixture (runs started
    with subprocess, held at pause points, and batch's children and its own E009 and
    E099 receipts): at the end of each test, every receipt left in its tmp_path is
    held to receipt.schema.json."""
    folder = request.getfixturevalue("tmp_path") if "tmp_path" in request.fixturenames else None
    yield
    if folder is None:
        return
    broken = {str(path): errors for path, raw in receipts_left_in(folder)
              if (errors := receipt_schema_errors(raw))}
    assert not broken, f"receipts that break receipt.schema.json: {broken}"


@pytest.fixture(scope="session")
def engine():
    path = os.environ.get("BRISVEN_BIN", str(ROOT / "build/release/engine/cmd/brisven-engine/brisven-engine"))
    assert os.path.exists(path), f"engine binary not built: {path}"
    return os.path.abspath(path)


@pytest.fixture
def run(engine):
    """Runs the engine with bytes-level argv and returns (status, stdout, stderr) as bytes.
    Every receipt a `secure` run writes, and the policy it was given, is checked against
    the JSON Schemas under schemas/."""

    def _run(*args, cwd=None, timeout=120):
        receipt = _secure_paths(args, cwd).get("receipt")
        before = _regular_file_bytes(receipt) if receipt else None
        p = subprocess.run([engine, *args], capture_output=True, cwd=cwd, timeout=timeout)
        check_secure_run(args, cwd, before)
        return p.returncode, p.stdout, p.stderr

    return _run
