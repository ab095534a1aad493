"""Black-box tests of the command line: usage texts, dispatch, flag errors and
the engine-option receipt."""
import json
import os
import re
import stat

import pytest

USAGE = (b"Brisven Engine\n\nUsage:\n  brisven-engine <command> [options]\n\nCommands:\n"
         b"  secure   Secure a PDF with a policy\n  help     Show this help text\n\n"
         b"Run 'brisven-engine secure --help' for command flags.\n")
SECURE_USAGE = (b"Usage:\n  brisven-engine secure --in <input.pdf> --out <secured.pdf>\n"
                b"    --policy <policy.json> --receipt <receipt.json> [--engine-opt key=value]\n\n"
                b"Options:\n  --in          Input PDF path\n  --out         Output PDF path\n"
                b"  --policy      Policy JSON path\n  --receipt     Receipt JSON path\n"
                b"  --engine-opt  Engine option key=value (repeatable)\n")


@pytest.mark.parametrize("args,status,out,err", [
    ((), 1, USAGE, b""),
    (("help",), 0, USAGE, b""),
    (("-h",), 0, USAGE, b""),
    (("--help", "secure", "x"), 0, USAGE, b""),
    (("HELP",), 1, b"", b"unknown command: HELP\n" + USAGE),
    (("Secure",), 1, b"", b"unknown command: Secure\n" + USAGE),
    (("-help",), 1, b"", b"unknown command: -help\n" + USAGE),
    (("",), 1, b"", b"unknown command: \n" + USAGE),
    ((b"\xff\xfe",), 1, b"", b"unknown command: \xff\xfe\n" + USAGE),
])
def test_dispatch(run, args, status, out, err):
    assert run(*args) == (status, out, err)


@pytest.mark.parametrize("args", [
    ("secure", "-h"), ("secure", "--help"), ("secure", "-help"), ("secure", "--h"),
    ("secure", "--in", "a.pdf", "-h"),
])
def test_secure_help(run, args):
    assert run(*args) == (0, SECURE_USAGE, b"")


@pytest.mark.parametrize("args,line", [
    ((), b"missing required flags: --in, --out, --policy, --receipt"),
    (("--in=", "--out", "o", "--policy", "p", "--receipt", "r"), b"missing required flags: --in"),
    (("--in", "a.pdf", "extra", "--out", "b.pdf", "--policy", "p", "--receipt", "r"),
     b"missing required flags: --out, --policy, --receipt"),
    (("--in", "--out", "b.pdf"), b"missing required flags: --out, --policy, --receipt"),
    (("--bogus", "-h"), b"flag provided but not defined: -bogus"),
    (("---in", "x"), b"bad flag syntax: ---in"),
    (("--in",), b"flag needs an argument: -in"),
    (("--engine-opt", ""), b'invalid value "" for flag -engine-opt: engine-opt must be non-empty'),
    (("--engine-opt", "   "), b'invalid value "   " for flag -engine-opt: engine-opt must be non-empty'),
    (("--in", b"\xff", b"--zz\xc3\xa9"), b"flag provided but not defined: -zz\xc3\xa9"),
])
def test_secure_flag_errors(run, tmp_path, args, line):
    status, out, err = run("secure", *args, cwd=tmp_path)
    assert status == 1
    assert out == b""
    assert err == SECURE_USAGE + line + b"\n"
    assert os.listdir(tmp_path) == []


def test_very_long_flag_value_is_handled(run, tmp_path):
    long_value = "x" * 100_000
    status, out, err = run("secure", "--in", long_value, cwd=tmp_path)
    assert status == 1
    assert err.endswith(b"missing required flags: --out, --policy, --receipt\n")


def test_bad_engine_option_writes_e099_receipt(run, tmp_path):
    receipt = tmp_path / "r.json"
    status, out, err = run("secure", "--in", "in.pdf", "--out", "out.pdf", "--policy", "p.json",
                           "--receipt", str(tmp_path / "." / "r.json"),
                           "--engine-opt", "timeout_ms=abc", cwd=tmp_path)
    assert status == 4
    assert out == b""
    assert err == b'engine options error: invalid timeout_ms value "abc"\n'
    text = receipt.read_text()
    expected = ('{\n  "ok": false,\n  "engine_version": "0.0.1",\n  "policy_version": "1.0",\n'
                '  "warnings": [],\n  "error": {\n    "code": "E099",\n'
                '    "message": "invalid engine option",\n    "details": {\n'
                '      "error": "invalid timeout_ms value \\"abc\\""\n    }\n  },\n'
                '  "timestamp": "TS"\n}')
    assert re.sub(r'"timestamp": "[^"]*"', '"timestamp": "TS"', text) == expected
    assert re.search(r'"timestamp": "\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{1,9})?Z"', text)
    assert stat.S_IMODE(os.stat(receipt).st_mode) == 0o600
    json.loads(text)


def test_bad_engine_option_with_unwritable_receipt(run, tmp_path):
    status, out, err = run("secure", "--in", "a", "--out", "b", "--policy", "p",
                           "--receipt", str(tmp_path / "missing" / "r.json"),
                           "--engine-opt", "max_input_mb=0")
    assert (status, out) == (4, b"")
    assert err == b'engine options error: invalid max_input_mb value "0"\n'
    assert not (tmp_path / "missing").exists()


def test_engine_option_with_invalid_utf8_is_quoted(run, tmp_path):
    status, _, err = run("secure", "--in", "a", "--out", "b", "--policy", "p",
                         "--receipt", str(tmp_path / "r.json"), "--engine-opt", b"timeout_ms=\xff")
    assert status == 4
    assert err == b'engine options error: invalid timeout_ms value "\\xff"\n'
    receipt = json.loads((tmp_path / "r.json").read_text())
    assert receipt["error"]["details"]["error"] == 'invalid timeout_ms value "\\xff"'
