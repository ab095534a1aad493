"""Black-box tests of damaged inputs: an output is always a sound document,
and the receipt says what was repaired (W009); long user texts in messages
are cut."""
import json
import pathlib
import re
import subprocess

import pytest

from pdf_fixtures import build_pdf

USER = "user-pw"
PLAIN = {"policy_version": "1.0", "encryption": {"enabled": False}}
ENCRYPT = {"policy_version": "1.0",
           "encryption": {"enabled": True, "user_password": USER, "crypto_profile": "strong"}}
LABEL = {**ENCRYPT, "labels": {"mode": "visible",
                               "visible": {"text": "p %p of %P", "pages": "all"}}}
POLICIES = {"plain": PLAIN, "encrypt": ENCRYPT, "label": LABEL}
W009 = "Input was damaged and repaired: "


def page_text(n):
    return b"BT /F1 12 Tf 72 200 Td (page-%d) Tj ET" % n


def pages_pdf(count):
    """A classic PDF whose tree lists `count` pages, each with a text
    content stream; the tree comes first, so a truncated copy keeps it."""
    objs = [b"<< /Type /Catalog /Pages 2 0 R >>", None,
            b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
    kids = []
    for i in range(1, count + 1):
        kids.append(b"%d 0 R" % (len(objs) + 1))
        content = page_text(i)
        objs.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]"
                    b" /Resources << /Font << /F1 3 0 R >> >> /Contents %d 0 R >>" % (len(objs) + 2))
        objs.append(b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream")
    objs[1] = b"<< /Type /Pages /Kids [" + b" ".join(kids) + b"] /Count %d >>" % count
    return build_pdf(objs)


def truncated(data, at):
    """The first `at` bytes, cut inside the content stream before that point,
    and the number of page objects whole in what is left."""
    cut = data.rindex(b"stream\n", 0, at) + len(b"stream\nBT")
    head = data[:cut]
    whole_pages = len(re.findall(rb"<< /Type /Page /Parent[^>]*>> >>[^>]*>>\nendobj", head))
    return head, whole_pages


def orphans_pdf(free_page=False):
    """The catalog's /Pages names object 9, which is missing; pages 2, 4, 6
    sit in the file with their contents, listed by no tree. With
    `free_page`, an update then frees page 4 (a removed page)."""
    objs = [b"<< /Type /Catalog /Pages 9 0 R >>"]
    for n in (1, 2, 3):
        content = page_text(n)
        objs.append(b"<< /Type /Page /Parent 9 0 R /MediaBox [0 0 300 400] /Contents %d 0 R"
                    b" /Resources << /Font << /F1 8 0 R >> >> >>" % (len(objs) + 2))
        objs.append(b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream")
    objs.append(b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
    data = build_pdf(objs)
    if free_page:
        prev = int(data.rsplit(b"startxref\n", 1)[1].split(b"\n")[0])
        at = len(data)
        data += (b"xref\n4 1\n0000000000 00001 f \ntrailer\n<< /Size 9 /Root 1 0 R /Prev %d >>\n"
                 b"startxref\n%d\n%%%%EOF\n" % (prev, at))
    return data


def qpdf(*args):
    return subprocess.run(["qpdf", *args], capture_output=True, text=True)


def page_texts(path, password):
    args = ["pdftotext", "-q"] + (["-upw", password] if password else []) + [str(path), "-"]
    text = subprocess.run(args, capture_output=True, text=True).stdout
    return re.findall(r"page-\d+", text)


@pytest.fixture
def secure(run, tmp_path):
    def _secure(data, policy):
        inp, out = tmp_path / "in.pdf", tmp_path / "out.pdf"
        receipt, policy_path = tmp_path / "receipt.json", tmp_path / "policy.json"
        inp.write_bytes(data)
        out.unlink(missing_ok=True)
        policy_path.write_text(json.dumps(policy))
        status, _, stderr = run("secure", "--in", str(inp), "--out", str(out),
                                "--policy", str(policy_path), "--receipt", str(receipt))
        return status, stderr.decode(), json.loads(receipt.read_text()), out
    return _secure


def check_output(out, policy, pages):
    password = USER if policy["encryption"]["enabled"] else None
    pw = [f"--password={password}"] if password else []
    check = qpdf(*pw, "--check", str(out))
    assert check.returncode == 0, check.stdout + check.stderr
    assert "No syntax or stream encoding errors found" in check.stdout
    assert qpdf(*pw, "--show-npages", str(out)).stdout.strip() == str(pages)


@pytest.mark.parametrize("policy", POLICIES, ids=list(POLICIES))
def test_truncated_input_drops_the_pages_that_are_gone(secure, policy):
    data, whole = truncated(pages_pdf(2000), 100_000)
    assert 0 < whole < 2000
    status, stderr, r, out = secure(data, POLICIES[policy])
    assert (status, stderr) == (0, ""), r
    # Only the page whose content stream was cut is still there, without text.
    message = f"{2000 - whole} of 2000 pages could not be read and were left out"
    assert [w for w in r["warnings"] if w["code"] == "W009"] == [
        {"code": "W009", "message": W009 + message}]
    check_output(out, POLICIES[policy], whole)
    password = USER if policy != "plain" else None
    assert page_texts(out, password) == [f"page-{n}" for n in range(1, whole)]


@pytest.mark.parametrize("policy", POLICIES, ids=list(POLICIES))
@pytest.mark.parametrize("free_page,objects", [(False, [2, 4, 6]), (True, [2, 6])],
                         ids=["orphans", "freed-page"])
def test_lost_page_tree_is_rebuilt_from_the_pages_in_use(secure, policy, free_page, objects):
    status, stderr, r, out = secure(orphans_pdf(free_page), POLICIES[policy])
    assert (status, stderr) == (0, ""), r
    names = ", ".join(map(str, objects))
    assert r["warnings"][0] == {"code": "W009", "message": W009 + (
        f"the page tree was lost and was rebuilt from {len(objects)} page objects (objects {names})")}
    check_output(out, POLICIES[policy], len(objects))
    password = USER if policy != "plain" else None
    assert page_texts(out, password) == [f"page-{n // 2}" for n in objects]


def shifted(data):
    """Two bytes ahead of the first object: every offset of the file is
    wrong, so the reader rebuilds its table by scanning."""
    at = data.index(b"1 0 obj")
    return data[:at] + b"x\n" + data[at:]


@pytest.mark.parametrize("free_page", [False, True], ids=["one revision", "freed-page update"])
def test_a_scanned_table_rebuilds_the_tree_only_in_a_file_of_one_revision(secure, free_page):
    # A scan sees every page object's body and no free entry: after an
    # update it cannot tell the page the update removed, so no tree is built.
    status, stderr, r, out = secure(shifted(orphans_pdf(free_page)), PLAIN)
    assert (status, stderr) == (0, ""), r
    if free_page:
        assert r["warnings"] == [{"code": "W009", "message": W009 + (
            "the page tree was lost and was not rebuilt, because the cross-reference data had to "
            "be rebuilt by scanning a file with incremental updates, which cannot tell the pages "
            "an update removed")}]
        assert page_texts(out, None) == []
    else:
        assert r["warnings"][0]["message"].endswith("rebuilt from 3 page objects (objects 2, 4, 6)")
        check_output(out, PLAIN, 3)


def test_sound_input_gets_no_repair(secure):
    status, _, r, out = secure(pages_pdf(3), PLAIN)
    assert status == 0 and r["warnings"] == []
    assert r["input_sha256"] == r["output_sha256"]  # still a byte copy


LONG_RANGE = "1," * 51_200  # 100 KB


@pytest.mark.parametrize("policy,code,prefix", [
    ({**PLAIN, "labels": {"mode": "visible", "visible": {
        "text": "x", "pages": "range", "page_range": LONG_RANGE}}},
     "E005", 'invalid integer "1,1,'),
    ({**PLAIN, "policy_version": "9" * 100_000}, "E001", 'unsupported policy_version "999'),
])
def test_long_user_texts_are_cut_in_messages(secure, policy, code, prefix):
    status, _, r, _ = secure(pages_pdf(1), policy)
    assert r["error"]["code"] == code
    message = r["error"]["message"]
    assert message.startswith(prefix)
    assert len(message) < 400
    assert re.search(r'"\.\.\. \(\d+ bytes\)', message), message
