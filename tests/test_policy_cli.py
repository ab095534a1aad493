"""Black-box tests of policy loading through `secure`: the receipts written when
the policy cannot be read or is invalid, and hostile policy files."""
import json
import re

import pytest

TIMESTAMP = re.compile(rb'"timestamp": "\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{1,9})?Z"')


def secure(run, tmp_path, policy_path, *extra):
    return run("secure", "--in", "in.pdf", "--out", "out.pdf", "--policy", str(policy_path),
               "--receipt", str(tmp_path / "r.json"), *extra, cwd=tmp_path)


def receipt_bytes(tmp_path):
    data = (tmp_path / "r.json").read_bytes()
    assert TIMESTAMP.search(data), data[:200]
    return TIMESTAMP.sub(b'"timestamp": "TS"', data)


def write_policy(tmp_path, content):
    path = tmp_path / "policy.json"
    path.write_bytes(content if isinstance(content, bytes) else content.encode())
    return path


def test_engine_option_receipt_example(run, tmp_path):
    status, out, err = secure(run, tmp_path, "p.json", "--engine-opt", "timeout_ms=abc")
    assert (status, out) == (4, b"")
    assert receipt_bytes(tmp_path) == (
        b'{\n'
        b'  "ok": false,\n'
        b'  "engine_version": "0.0.1",\n'
        b'  "policy_version": "1.0",\n'
        b'  "warnings": [],\n'
        b'  "error": {\n'
        b'    "code": "E099",\n'
        b'    "message": "invalid engine option",\n'
        b'    "details": {\n'
        b'      "error": "invalid timeout_ms value \\"abc\\""\n'
        b'    }\n'
        b'  },\n'
        b'  "timestamp": "TS"\n'
        b'}')


def test_invalid_policy_receipt_example(run, tmp_path):
    policy = write_policy(tmp_path, '{"policy_version": "2.0", "extra": true}')
    status, out, err = secure(run, tmp_path, policy)
    assert (status, out) == (2, b"")
    assert err == b'policy validation failed: unsupported policy_version "2.0" (expected 1.0)\n'
    assert receipt_bytes(tmp_path) == (
        b'{\n'
        b'  "ok": false,\n'
        b'  "engine_version": "0.0.1",\n'
        b'  "policy_version": "2.0",\n'
        b'  "warnings": [\n'
        b'    {\n'
        b'      "code": "W008",\n'
        b'      "message": "Unknown policy field \\"extra\\" ignored"\n'
        b'    }\n'
        b'  ],\n'
        b'  "error": {\n'
        b'    "code": "E001",\n'
        b'    "message": "unsupported policy_version \\"2.0\\" (expected 1.0)",\n'
        b'    "details": {\n'
        b'      "field": "policy_version"\n'
        b'    }\n'
        b'  },\n'
        b'  "timestamp": "TS"\n'
        b'}')


def assert_parse_error(run, tmp_path, policy_path, reason):
    """The run ends with the E001 "policy parse error" receipt and status 2."""
    status, out, err = secure(run, tmp_path, policy_path)
    assert (status, out) == (2, b"")
    assert err.decode() == f"policy error: {reason}\n"
    receipt = json.loads((tmp_path / "r.json").read_bytes())
    assert receipt["ok"] is False
    assert receipt["policy_version"] == "1.0"
    assert receipt["warnings"] == []
    assert receipt["error"] == {"code": "E001", "message": "policy parse error",
                                "details": {"error": reason}}


@pytest.mark.parametrize("content,reason", [
    (b"", "unexpected end of JSON input"),
    (b"[" * 1_000_000, "invalid character '[' exceeded max depth"),
    (b'{"x": ' + b'[{"a": ' * 500_000, "invalid character '{' exceeded max depth"),
    (b'{"policy_version": "1.0"}\x00', "invalid character '\\x00' after top-level value"),
    (b'{"policy_version": "1.\x000"}', "invalid character '\\x00' in string literal"),
    (b"\x00" * 64, "invalid character '\\x00' looking for beginning of value"),
    (b'\xef\xbb\xbf{"policy_version": "1.0"}', "invalid character 'ï' looking for beginning of value"),
    (b'{"\xff": 1, "policy_version": 1.0}', "cannot read number into Policy.policy_version of type string"),
    (b'{"policy_version": "1.0",}', "invalid character '}' looking for beginning of object key string"),
    (b'{"password": "p", "encryption": "aes"}',
     "cannot read string into Policy.encryption of type EncryptionConfig"),
    (b'["policy_version"]', "cannot read array into value of type Policy"),
], ids=["empty", "million-brackets", "deep-under-key", "nul-after", "nul-in-string", "only-nuls", "bom",
        "wrong-kind", "trailing-comma", "legacy-encryption-text", "top-level-array"])
def test_unparsable_policy(run, tmp_path, content, reason):
    policy = write_policy(tmp_path, content)
    assert_parse_error(run, tmp_path, policy, "failed to parse policy JSON: " + reason)


def test_policy_path_is_directory(run, tmp_path):
    (tmp_path / "dir").mkdir()
    assert_parse_error(run, tmp_path, "dir", "failed to read policy file: read dir: is a directory")


def test_policy_file_missing(run, tmp_path):
    assert_parse_error(run, tmp_path, "none.json", "failed to read policy file: open none.json: no such file or directory")


def test_huge_string_loads(run, tmp_path):
    # 15 MB in an unknown key, just inside the policy file's 16 MiB bound:
    # read in full, then the version error decides.
    policy = write_policy(tmp_path, b'{"policy_version": "9", "comment": "' + b"a" * (15 << 20) + b'"}')
    status, out, err = secure(run, tmp_path, policy)
    assert (status, out) == (2, b"")
    receipt = json.loads((tmp_path / "r.json").read_bytes())
    assert receipt["error"]["message"] == 'unsupported policy_version "9" (expected 1.0)'
    assert receipt["warnings"] == [{"code": "W008", "message": 'Unknown policy field "comment" ignored'}]


def test_invalid_utf8_in_keys_and_values_reads_as_replacement(run, tmp_path):
    policy = write_policy(tmp_path, b'{"policy_version": "1.0\xff", "k\xc3": 1, "labels": {"m\xffde": 1}}')
    status, out, err = secure(run, tmp_path, policy)
    assert (status, out) == (2, b"")
    assert err == 'policy validation failed: unsupported policy_version "1.0\ufffd" (expected 1.0)\n'.encode()
    receipt = json.loads((tmp_path / "r.json").read_bytes())
    assert receipt["policy_version"] == "1.0\ufffd"
    assert receipt["warnings"] == [{"code": "W008", "message": 'Unknown policy field "k\ufffd" ignored'}]


def test_legacy_policy_without_password(run, tmp_path):
    policy = write_policy(tmp_path, '{"key_derivation": "pbkdf2"}')
    status, out, err = secure(run, tmp_path, policy)
    assert (status, out) == (2, b"")
    assert err == (b"policy validation failed: encryption.user_password is required when "
                   b"encryption.enabled is true\n")
    receipt = json.loads((tmp_path / "r.json").read_bytes())
    assert receipt["policy_version"] == "1.0"
    assert receipt["error"]["details"] == {"field": "encryption.user_password"}
    assert receipt["warnings"] == [
        {"code": "W008", "message": 'Unknown policy field "key_derivation" ignored'}]


def test_weak_profile_rejected_by_engine_option(run, tmp_path):
    policy = write_policy(tmp_path, json.dumps({
        "policy_version": "1.0",
        "encryption": {"enabled": True, "user_password": "u", "crypto_profile": "legacy"},
    }))
    status, out, err = secure(run, tmp_path, policy, "--engine-opt", "reject_weak_crypto=yes")
    assert (status, out) == (2, b"")
    assert err == (b"policy validation failed: weak crypto profile rejected by engine option "
                   b"reject_weak_crypto\n")
    data = receipt_bytes(tmp_path)
    assert b'"details": {\n      "crypto_profile": "legacy",\n      "option": "reject_weak_crypto"\n    }' in data
    receipt = json.loads(data)
    assert receipt["warnings"] == [{
        "code": "W001",
        "message": "Weak cryptography profile requested; proceeding with reduced security (profile=legacy)"}]


def test_empty_policy_version_is_written_as_empty(run, tmp_path):
    policy = write_policy(tmp_path, '{"policy_version": "", "labels": {"mode": "x"}}')
    status, _, err = secure(run, tmp_path, policy)
    assert status == 2
    assert err == b"policy validation failed: policy_version is required\n"
    assert b'"policy_version": "",' in receipt_bytes(tmp_path)


def test_policy_error_with_unwritable_receipt(run, tmp_path):
    status, out, err = run("secure", "--in", "a", "--out", "b", "--policy", "none.json",
                           "--receipt", str(tmp_path / "missing" / "r.json"), cwd=tmp_path)
    assert (status, out) == (2, b"")
    assert err == b"policy error: failed to read policy file: open none.json: no such file or directory\n"
    assert not (tmp_path / "missing").exists()
