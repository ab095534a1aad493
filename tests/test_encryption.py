"""Black-box tests of encryption: `secure` runs whose output is judged by
readers we did not write (qpdf, poppler, mupdf, pikepdf)."""
import hashlib
import itertools
import json
import pathlib
import re
import shutil
import subprocess

import pikepdf
import pytest
from pdf_fixtures import build_pdf

ROOT = pathlib.Path(__file__).resolve().parent.parent
SAMPLE = ROOT / "examples" / "sample.pdf"

USER = "open-sesame-71"
OWNER = "owner-secret-93"
WRONG = "not-the-password"

# Profile -> what the encryption dictionary must say (PDF 1.x input).
PROFILES = {
    "strong": {"V": 5, "R": 5, "Length": 256, "CFM": "/AESV3", "CFLength": 32, "OU": 48,
               "qpdf_method": "AESv3"},
    "compat": {"V": 4, "R": 4, "Length": 128, "CFM": "/AESV2", "CFLength": 16, "OU": 32,
               "qpdf_method": "AESv2"},
    "legacy": {"V": 4, "R": 4, "Length": 128, "CFM": "/V2", "CFLength": 16, "OU": 32,
               "qpdf_method": "RC4"},
}

# (print, copy, modify) -> /P
PERMISSIONS = {
    (False, False, False): -3901, (True, False, False): -1849,
    (False, True, False): -3373, (True, True, False): -1321,
    (False, False, True): -2837, (True, False, True): -785,
    (False, True, True): -2309, (True, True, True): -257,
}

LEGACY_WARNING = "Using RC4-128 (legacy). Consider 'strong' or 'compat' for better security."


def policy(profile="strong", user=USER, owner=OWNER, allow=(True, False, False)):
    enc = {"enabled": True, "mode": "password", "user_password": user,
           "allow_print": allow[0], "allow_copy": allow[1], "allow_modify": allow[2],
           "crypto_profile": profile}
    if owner is not None:
        enc["owner_password"] = owner
    return {"policy_version": "1.0", "encryption": enc}


@pytest.fixture
def secure(run, tmp_path):
    """Runs `secure`; returns (status, stdout bytes, stderr bytes, receipt bytes, receipt)."""
    def _secure(inp, out, pol, extra=()):
        policy_path = tmp_path / "policy.json"
        policy_path.write_text(json.dumps(pol, ensure_ascii=False), encoding="utf-8")
        receipt = tmp_path / "receipt.json"
        receipt.unlink(missing_ok=True)
        args = ["secure", "--in", str(inp), "--out", str(out), "--policy", str(policy_path),
                "--receipt", str(receipt)]
        for opt in extra:
            args += ["--engine-opt", opt]
        status, stdout, stderr = run(*args)
        raw = receipt.read_bytes() if receipt.exists() else b""
        return status, stdout, stderr, raw, (json.loads(raw) if raw else None)
    return _secure


# ---------------------------------------------------------------- inputs

def text_pages_pdf(version, lines_per_page):
    """Catalog, page tree, font, then a page and its content per entry."""
    objs = [b"<< /Type /Catalog /Pages 2 0 R >>", None,
            b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
    kids = []
    for lines in lines_per_page:
        content = b"BT /F1 14 Tf 72 700 Td 18 TL " + b" ".join(
            b"(%s) '" % line.encode() for line in lines) + b" ET"
        kids.append(b"%d 0 R" % (len(objs) + 1))
        objs.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                    b"/Resources << /Font << /F1 3 0 R >> >> /Contents %d 0 R >>" % (len(objs) + 2))
        objs.append(b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream")
    objs[1] = b"<< /Type /Pages /Kids [" + b" ".join(kids) + b"] /Count %d >>" % len(kids)
    return build_pdf(objs, version.encode(), binary=True)


@pytest.fixture
def inputs(tmp_path):
    """The inputs by kind: classic 1.7, object streams, PDF 2.0 (classic)."""
    d = tmp_path / "inputs"
    d.mkdir()
    classic = d / "classic.pdf"
    shutil.copy(SAMPLE, classic)
    packed = d / "packed.pdf"
    subprocess.run(["qpdf", "--object-streams=generate", str(SAMPLE), str(packed)], check=True)
    pdf2 = d / "pdf2.pdf"
    pdf2.write_bytes(text_pages_pdf("2.0", [["Version two", "first page"], ["Second page"]]))
    return {"classic": classic, "packed": packed, "pdf2": pdf2}


# ---------------------------------------------------------------- oracles

def arg(pw):
    return pw if isinstance(pw, bytes) else pw.encode()


def qpdf_opens(path, pw):
    return subprocess.run(["qpdf", "--check", b"--password=" + arg(pw), str(path)],
                          capture_output=True).returncode == 0


def qpdf_encrypt_json(path, pw):
    p = subprocess.run(["qpdf", "--json", "--json-key=encrypt", b"--password=" + arg(pw), str(path)],
                       capture_output=True, check=True)
    return json.loads(p.stdout)["encrypt"]


def qpdf_show_encryption(path, pw):
    p = subprocess.run(["qpdf", "--show-encryption", b"--password=" + arg(pw), str(path)],
                       capture_output=True, check=True, text=True)
    return p.stdout


def pdftotext(path, pw=None, flag="-upw"):
    cmd = ["pdftotext"] + ([flag, arg(pw)] if pw is not None else []) + [str(path), "-"]
    p = subprocess.run(cmd, capture_output=True)
    return p.stdout.decode() if p.returncode == 0 else None


def poppler_pages(path, pw):
    p = subprocess.run(["pdfinfo", "-upw", arg(pw), str(path)], capture_output=True, text=True)
    m = re.search(r"^Pages:\s+(\d+)$", p.stdout, re.M)
    return int(m.group(1)) if p.returncode == 0 and m else None


def mutool_text(path, pw=None):
    cmd = ["mutool", "draw"] + (["-p", arg(pw)] if pw is not None else []) + ["-F", "txt", str(path)]
    p = subprocess.run(cmd, capture_output=True)
    return p.stdout.decode() if p.returncode == 0 else None


def pikepdf_open(path, pw):
    try:
        return pikepdf.open(path, password=pw)
    except pikepdf.PasswordError:
        return None


def startxref_kind(path):
    """'table' when the last cross-reference section is a classic table, else 'stream'."""
    data = pathlib.Path(path).read_bytes()
    offset = int(re.findall(rb"startxref\s+(\d+)", data)[-1])
    return "table" if data[offset:offset + 4] == b"xref" else "stream"


def assert_no_leftovers(out):
    siblings = sorted(p.name for p in pathlib.Path(out).parent.iterdir() if p.name.startswith(pathlib.Path(out).name))
    assert siblings == ([pathlib.Path(out).name] if pathlib.Path(out).exists() else []), siblings


def assert_no_password_leak(stdout, stderr, raw_receipt, *passwords):
    for pw in passwords:
        for blob in (stdout, stderr, raw_receipt):
            assert pw.encode() not in blob
            # The receipt is JSON: a non-ASCII password could hide as escapes.
            assert json.dumps(pw).encode() not in blob


# ---------------------------------------------------------------- success rows

@pytest.mark.parametrize("profile,kind", [
    ("strong", "classic"), ("compat", "classic"), ("legacy", "classic"),
    ("strong", "packed"), ("compat", "packed"), ("legacy", "packed"),
    ("strong", "pdf2"),
])
def test_every_reader_opens_with_user_or_owner_password_only(secure, inputs, tmp_path, profile, kind):
    inp = inputs[kind]
    out = tmp_path / "out.pdf"
    status, stdout, stderr, raw, r = secure(inp, out, policy(profile))
    assert status == 0, r
    assert r["ok"] is True
    assert r["output_sha256"] == hashlib.sha256(out.read_bytes()).hexdigest()
    assert_no_password_leak(stdout, stderr, raw, USER, OWNER)
    assert_no_leftovers(out)
    pdf2 = kind == "pdf2"
    assert out.read_bytes().startswith(b"%PDF-2.0\n" if pdf2 else b"%PDF-1.7\n")
    # The cross-reference form follows the input's.
    assert startxref_kind(out) == ("stream" if kind == "packed" else "table")

    want = PROFILES[profile]
    shown = qpdf_show_encryption(out, USER)
    assert f"R = {6 if pdf2 else want['R']}\n" in shown
    assert "P = -1849\n" in shown
    assert "Supplied password is user password" in shown
    for what in ("stream", "string", "file"):
        assert f"{what} encryption method: {want['qpdf_method']}\n" in shown
    enc = qpdf_encrypt_json(out, USER)["parameters"]
    assert (enc["V"], enc["bits"]) == (want["V"], want["Length"])
    assert "Supplied password is owner password" in qpdf_show_encryption(out, OWNER)
    assert not qpdf_opens(out, WRONG) and not qpdf_opens(out, "")

    # Decrypted text and page count equal the input's, in every reader.
    plain_poppler = pdftotext(inp)
    assert plain_poppler and plain_poppler.strip()
    assert pdftotext(out, USER) == plain_poppler
    assert pdftotext(out, OWNER, "-opw") == plain_poppler
    assert pdftotext(out) is None and pdftotext(out, WRONG) is None
    assert poppler_pages(out, USER) == poppler_pages(inp, "") == 2
    plain_mupdf = mutool_text(inp)
    assert mutool_text(out, USER) == plain_mupdf
    assert mutool_text(out, OWNER) == plain_mupdf
    assert mutool_text(out) is None and mutool_text(out, WRONG) is None
    with pikepdf_open(out, USER) as pdf:
        assert len(pdf.pages) == 2
        assert pdf.encryption.R == (6 if pdf2 else want["R"])
    assert pikepdf_open(out, WRONG) is None


def test_legacy_warns_and_compat_does_not(secure, tmp_path):
    out = tmp_path / "out.pdf"
    _, _, _, _, r = secure(SAMPLE, out, policy("legacy"))
    assert r["ok"] is True
    # The stage's warning, then the policy's own (appended by the front end).
    assert r["warnings"][0] == {"code": "W001", "message": LEGACY_WARNING}
    assert [w["code"] for w in r["warnings"]] == ["W001", "W001"]
    _, _, _, _, r = secure(SAMPLE, out, policy("compat"))
    assert r["ok"] is True
    assert LEGACY_WARNING not in [w["message"] for w in r["warnings"]]
    _, _, _, _, r = secure(SAMPLE, out, policy("strong"))
    assert r["warnings"] == []


def test_generated_owner_password_is_recorded_nowhere(secure, tmp_path):
    out = tmp_path / "out.pdf"
    status, stdout, stderr, raw, r = secure(SAMPLE, out, policy(owner=None))
    assert status == 0, r
    assert pdftotext(out, USER) == pdftotext(SAMPLE)
    assert qpdf_encrypt_json(out, USER)["ownerpasswordmatched"] is False
    # Nothing we write has room for it: the console line and the receipt's
    # members are all accounted for.
    assert (stdout.decode(), stderr) == (f"\u2713 PDF secured successfully: {out}\n", b"")
    assert list(r) == ["ok", "engine_version", "policy_version", "warnings", "error",
                       "input_sha256", "output_sha256", "timestamp"]
    assert r["warnings"] == [] and r["error"] is None


def test_owner_password_equal_to_user_password(secure, tmp_path):
    out = tmp_path / "out.pdf"
    status, _, _, _, r = secure(SAMPLE, out, policy(owner=USER))
    assert status == 0, r
    assert pdftotext(out, USER) == pdftotext(SAMPLE)


@pytest.mark.parametrize("profile", sorted(PROFILES))
def test_dictionary_and_permissions_table(secure, tmp_path, profile):
    want = PROFILES[profile]
    out = tmp_path / "out.pdf"
    for allow, p in PERMISSIONS.items():
        status, _, _, _, r = secure(SAMPLE, out, policy(profile, allow=allow))
        assert status == 0, r
        with pikepdf.open(out, password=USER) as pdf:
            e = pdf.trailer.Encrypt
            assert e.is_indirect
            cf = e.CF.StdCF
            got = (int(e.V), int(e.R), int(e.Length), str(cf.CFM), int(cf.Length), int(e.P))
            assert got == (want["V"], want["R"], want["Length"], want["CFM"], want["CFLength"], p), allow
            assert (str(e.Filter), str(e.StmF), str(e.StrF), str(cf.AuthEvent)) == (
                "/Standard", "/StdCF", "/StdCF", "/DocOpen")
            assert "/EncryptMetadata" not in e
            assert len(bytes(e.O)) == len(bytes(e.U)) == want["OU"]
            aes256 = profile == "strong"
            assert ("/OE" in e, "/UE" in e, "/Perms" in e) == (aes256,) * 3
            if aes256:
                assert (len(bytes(e.OE)), len(bytes(e.UE)), len(bytes(e.Perms))) == (32, 32, 16)


def test_output_may_be_the_input(secure, tmp_path):
    inp = tmp_path / "doc.pdf"
    shutil.copy(SAMPLE, inp)
    status, _, _, _, r = secure(inp, inp, policy("compat"))
    assert status == 0, r
    assert r["input_sha256"] != r["output_sha256"]
    assert r["output_sha256"] == hashlib.sha256(inp.read_bytes()).hexdigest()
    assert pdftotext(inp, USER) == pdftotext(SAMPLE)
    assert_no_leftovers(inp)


# ---------------------------------------------------------------- failure rows

def assert_encryption_failure(status, stderr, r, profile, reason):
    assert status == 4
    assert r["ok"] is False
    assert r["error"]["code"] == "E004"
    assert r["error"]["message"] == "PDF encryption failed: " + reason
    assert r["error"]["details"] == {"crypto_profile": profile}
    assert "input_sha256" not in r
    assert stderr.decode().startswith("PDF processing failed: PDF encryption failed: ")


@pytest.mark.parametrize("qpdf_args", [["", "x", "256"], ["", "x", "128", "--use-aes=y"]])
def test_already_encrypted_input_is_refused(secure, tmp_path, qpdf_args):
    # An empty user password: the input checks open it (with W004).
    inp = tmp_path / "enc.pdf"
    subprocess.run(["qpdf", "--encrypt", *qpdf_args, "--", str(SAMPLE), str(inp)], check=True)
    before = inp.read_bytes()
    out = tmp_path / "out.pdf"
    status, _, stderr, _, r = secure(inp, out, policy("compat"))
    assert_encryption_failure(status, stderr, r, "compat", "document is already encrypted")
    # Error receipts start empty: the input check's W004 is gone; only the
    # policy's own W001 (compat) is appended.
    assert [w["code"] for w in r["warnings"]] == ["W001"]
    assert not out.exists()
    assert_no_leftovers(out)
    assert inp.read_bytes() == before


@pytest.mark.parametrize("profile", ["compat", "legacy"])
def test_pdf2_refuses_128_bit_profiles_and_keeps_what_was_there(secure, inputs, tmp_path, profile):
    out = tmp_path / "out.pdf"
    status, _, stderr, _, r = secure(inputs["pdf2"], out, policy(profile))
    assert_encryption_failure(status, stderr, r, profile,
                              "a PDF 2.0 document can only be encrypted with AES-256")
    assert not out.exists()
    assert_no_leftovers(out)
    # A failed run costs neither a file already at the output path nor the
    # input when the output path is the input's own.
    out.write_bytes(b"previous output")
    secure(inputs["pdf2"], out, policy(profile))
    assert out.read_bytes() == b"previous output"
    before = inputs["pdf2"].read_bytes()
    status, _, _, _, r = secure(inputs["pdf2"], inputs["pdf2"], policy(profile))
    assert r["error"]["code"] == "E004"
    assert inputs["pdf2"].read_bytes() == before


def test_folder_at_the_output_is_refused_before_encrypting(secure, tmp_path):
    out = tmp_path / "taken"
    out.mkdir()
    status, _, stderr, _, r = secure(SAMPLE, out, policy("strong"))
    assert status == 5
    assert r["error"] == {"code": "E008", "message": f"output path is not a regular file: {out}"}
    assert out.is_dir() and list(out.iterdir()) == []
    assert sorted(p.name for p in tmp_path.iterdir()) == ["policy.json", "receipt.json", "taken"]


def test_weak_profile_under_reject_weak_crypto_fails_validation(secure, tmp_path):
    out = tmp_path / "out.pdf"
    status, _, _, _, r = secure(SAMPLE, out, policy("legacy"), extra=["reject_weak_crypto=true"])
    assert status == 2
    assert r["error"]["code"] == "E001"
    assert r["error"]["details"] == {"option": "reject_weak_crypto", "crypto_profile": "legacy"}
    assert not out.exists()


# ---------------------------------------------------------------- passwords

NBSP, SHY = "\u00a0", "\u00ad"
# name -> (password, whether PDFDocEncoding has it). Passwords that SASLprep
# changes are refused for the strong profile: see the table of passwords as
# typed below.
PASSWORDS = {
    "ascii": ("Tr0ub4dor&3", True),
    "latin": ("Grüße é", True),
    "cyrillic": ("пароль-Ж", False),
    "greek": ("κωδικός", False),
    "cjk": ("東京の合言葉", False),
    "emoji": ("key🔑🙂", False),
    "130-bytes": ("k" * 130, True),
}


def reader_forms(profile, typed):
    """What each reader must be handed to open the file made with `typed`.

    Under AES-256 every reader takes the UTF-8 bytes. Under the 128-bit
    profiles qpdf's command line and mupdf convert a UTF-8 password to
    PDFDocEncoding themselves; poppler and pikepdf pass bytes through and get
    the encoded bytes. Poppler's tools keep at most 32 bytes of a password, so
    they cannot be handed a longer AES-256 one at all (None: not tried).
    """
    if profile == "strong":
        utf8 = typed.encode()
        return {"qpdf": utf8, "poppler": utf8 if len(utf8) <= 32 else None,
                "mupdf": utf8, "pikepdf": utf8}
    latin = typed.encode("latin-1")
    return {"qpdf": typed.encode(), "poppler": latin, "mupdf": typed.encode(), "pikepdf": latin}


def opens_in(reader, path, pw):
    if reader == "qpdf":
        return qpdf_opens(path, pw)
    if reader == "poppler":
        return pdftotext(path, pw) is not None
    if reader == "mupdf":
        return mutool_text(path, pw) is not None
    if reader == "pdfjs":
        return pdfjs_opens(path, pw)
    pdf = pikepdf_open(path, pw)
    if pdf is not None:
        pdf.close()
    return pdf is not None


@pytest.mark.parametrize("profile,name", itertools.product(sorted(PROFILES), PASSWORDS))
def test_password_table(secure, tmp_path, profile, name):
    typed, latin = PASSWORDS[name]
    out = tmp_path / "out.pdf"
    status, stdout, stderr, raw, r = secure(SAMPLE, out, policy(profile, user=typed, owner=OWNER))
    assert_no_password_leak(stdout, stderr, raw, typed, OWNER)
    if profile != "strong" and not latin:
        assert_encryption_failure(
            status, stderr, r, profile,
            "user password contains a character that cannot be encoded in PDFDocEncoding "
            "for this cipher profile")
        assert not out.exists()
        assert_no_leftovers(out)
        return
    assert status == 0, r
    for reader, pw in reader_forms(profile, typed).items():
        if pw is None:
            continue
        assert opens_in(reader, out, pw), reader
        assert not opens_in(reader, out, b"#" + pw[1:]), reader
    assert pdftotext(out, OWNER, "-opw") == pdftotext(SAMPLE)


def test_unrepresentable_owner_password_under_legacy_fails_cleanly(secure, tmp_path):
    out = tmp_path / "out.pdf"
    status, stdout, stderr, raw, r = secure(SAMPLE, out, policy("legacy", owner="東京"))
    assert_encryption_failure(
        status, stderr, r, "legacy",
        "owner password contains a character that cannot be encoded in PDFDocEncoding "
        "for this cipher profile")
    assert not out.exists()
    assert_no_password_leak(stdout, stderr, raw, USER, "東京")


# ------------------------------------------- passwords as typed, by profile

PDFJS = ROOT / "tests" / "pdfjs"


def pdfjs_opens(path, pw):
    """pdf.js (pinned in tests/pdfjs, installed by scripts/install-deps)."""
    assert (PDFJS / "node_modules" / "pdfjs-dist").is_dir(), "run scripts/install-deps"
    p = subprocess.run(["node", str(PDFJS / "open_pdf.mjs"), str(path), pw.hex()],
                       capture_output=True, text=True)
    assert p.returncode in (0, 2), p.stderr
    return p.returncode == 0


W012 = ("Password has non-ASCII characters; some readers may not open this file "
        "(use the strong profile with strong_revision=6)")
READERS = ("qpdf", "poppler", "mupdf", "pikepdf")
ALL = set(READERS)
# Under revision 4 qpdf and mupdf convert a UTF-8 password to PDFDocEncoding;
# poppler and pikepdf hash the bytes they are given.
CONVERTING = {"qpdf", "mupdf"}
# Column -> (crypto profile, engine options)
COLUMNS = {"compat": ("compat", ()), "strong": ("strong", ()),
           "strong6": ("strong", ("strong_revision=6",))}
UNENCODABLE = "E004"


def refused(position, kind):
    return ("E001", position, kind)


# Password as typed -> column -> the readers that open the file with it and
# whether W012 is raised, or the refusal. pdf.js judges the AES-256 columns:
# on revision 5 it takes only ASCII passwords.
AS_TYPED = {
    "Tr0ub4dor&3": {"compat": (ALL, False), "strong": (ALL | {"pdfjs"}, False),
                    "strong6": (ALL | {"pdfjs"}, False)},
    "pässwört": {"compat": (CONVERTING, True), "strong": (ALL, True),
                 "strong6": (ALL | {"pdfjs"}, False)},
    "пароль": {"compat": UNENCODABLE, "strong": (ALL, True), "strong6": (ALL | {"pdfjs"}, False)},
    "open" + NBSP + "door": {"compat": UNENCODABLE, "strong": refused(5, "mapped to a space"),
                             "strong6": refused(5, "mapped to a space")},
    "pass" + SHY + "word": {"compat": UNENCODABLE, "strong": refused(5, "removed"),
                            "strong6": refused(5, "removed")},
    "\ufb01le-key": {"compat": (CONVERTING, True), "strong": refused(1, "changed by normalisation"),
                     "strong6": refused(1, "changed by normalisation")},
}


@pytest.mark.parametrize("typed,column", [(t, c) for t in AS_TYPED for c in COLUMNS],
                         ids=lambda v: v.encode("unicode_escape").decode())
def test_passwords_as_typed_by_profile(secure, tmp_path, typed, column):
    profile, opts = COLUMNS[column]
    want = AS_TYPED[typed][column]
    out = tmp_path / "out.pdf"
    status, stdout, stderr, raw, r = secure(SAMPLE, out, policy(profile, user=typed), extra=opts)
    assert_no_password_leak(stdout, stderr, raw, typed, OWNER)
    if want == UNENCODABLE:
        assert (status, r["error"]["code"]) == (4, "E004")
        assert not out.exists()
        return
    if want[0] == "E001":
        _, position, kind = want
        assert status == 2
        assert r["error"] == {
            "code": "E001",
            "message": f"encryption.user_password: SASLprep changes character {position} ({kind}), "
                       "so readers would not accept the password as typed",
            "details": {"field": "encryption.user_password"}}
        assert sorted(p.name for p in tmp_path.iterdir()) == ["policy.json", "receipt.json"]
        return
    opening, warns = want
    assert status == 0, r
    assert [w for w in r["warnings"] if w["code"] == "W012"] == (
        [{"code": "W012", "message": W012}] if warns else [])
    readers = READERS + (("pdfjs",) if profile == "strong" else ())
    assert {reader for reader in readers if opens_in(reader, out, typed.encode())} == opening
    assert pdftotext(out, OWNER, "-opw") == pdftotext(SAMPLE)


def test_w012_comes_after_the_stage_w001_and_covers_the_owner_password(secure, tmp_path):
    out = tmp_path / "out.pdf"
    _, _, _, _, r = secure(SAMPLE, out, policy("legacy", user=USER, owner="pässwört"))
    assert r["ok"] is True
    # The encryption stage's warnings, then the policy's own.
    assert [w["code"] for w in r["warnings"]] == ["W001", "W012", "W001"]
    assert r["warnings"][1]["message"] == W012


@pytest.mark.parametrize("kind", ["classic", "packed", "pdf2"])
def test_strong_revision_6_for_every_version(secure, inputs, tmp_path, kind):
    out = tmp_path / "out.pdf"
    status, _, _, _, r = secure(inputs[kind], out, policy("strong"), extra=["strong_revision=6"])
    assert status == 0, r
    pdf2 = kind == "pdf2"
    assert out.read_bytes().startswith(b"%PDF-2.0\n" if pdf2 else b"%PDF-1.7\n")
    assert "R = 6\n" in qpdf_show_encryption(out, USER)
    assert not qpdf_opens(out, WRONG)
    with pikepdf.open(out, password=USER) as pdf:
        e = pdf.trailer.Encrypt
        assert (int(e.V), int(e.R), str(e.CF.StdCF.CFM)) == (5, 6, "/AESV3")
        # PDF 1.7 readers learn of revision 6 from Adobe's extension level 8;
        # PDF 2.0 has it built in.
        if pdf2:
            assert "/Extensions" not in pdf.Root
        else:
            adbe = pdf.Root.Extensions.ADBE
            assert (str(adbe.BaseVersion), int(adbe.ExtensionLevel)) == ("/1.7", 8)
    assert pdftotext(out, USER) == pdftotext(inputs[kind])
    assert mutool_text(out, OWNER) == mutool_text(inputs[kind])


def test_strong_revision_other_than_5_or_6_is_refused(secure, tmp_path):
    out = tmp_path / "out.pdf"
    status, _, _, _, r = secure(SAMPLE, out, policy("strong"), extra=["strong_revision=7"])
    assert status == 4
    assert r["error"] == {"code": "E099", "message": "invalid engine option",
                          "details": {"error": 'invalid strong_revision value "7"'}}
    assert not out.exists()
