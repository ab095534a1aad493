#!/usr/bin/python3
"""Writes vectors.tsv: standard encryption dictionaries, first file
identifiers and file keys as qpdf (through pikepdf) reads them, from files
that qpdf encrypts here and from the shared corpus of real-world files.

Files made here also give one encrypted string and one encrypted stream with
their clear text, cut out of the raw file. Run from anywhere:

    /usr/bin/python3 make_vectors.py [corpus_dir]
"""
import csv
import os
import re
import subprocess
import sys
import tempfile

import pikepdf
import pikepdf.codec  # registers the "pdfdoc" codec

HERE = os.path.dirname(os.path.abspath(__file__))
TITLE = b"Known title"
CONTENT = b"0 0 1 rg 10 10 50 50 re f\n"

# name, qpdf key length and options, user password, owner password; by
# default qpdf converts passwords to PDFDocEncoding below 256 bits.
QPDF_CASES = [
    ("qpdf-r2-rc4-40", ["40"], "user", "owner"),
    ("qpdf-r3-rc4-128", ["128", "--use-aes=n"], "user", "owner"),
    ("qpdf-r3-rc4-128-latin", ["128", "--use-aes=n"], "h\u00f4tel", "\u00e2ge \u20ac"),
    ("qpdf-r4-rc4-128", ["128", "--force-V4"], "", "owner"),
    ("qpdf-r4-aes-128", ["128", "--use-aes=y"], "user", "owner"),
    ("qpdf-r4-aes-128-latin", ["128", "--use-aes=y"], "\u00e9t\u00e9", "\u00fcber"),
    # A writer that hashes the UTF-8 bytes as they are.
    ("qpdf-r4-aes-128-utf8-bytes", ["128", "--use-aes=y", "--password-mode=bytes"],
     "\u043f\u0430\u0440\u043e\u043b\u044c", "\u0432\u043b\u0430\u0434\u0435\u043b\u0435\u0446"),
    ("qpdf-r4-aes-128-clearmeta", ["128", "--use-aes=y", "--cleartext-metadata"], "u", "o"),
    ("qpdf-r5-aes-256", ["256", "--force-R5"], "user", "owner"),
    ("qpdf-r5-aes-256-unicode", ["256", "--force-R5"], "\u043f\u0430\u0440\u043e\u043b\u044c",
     "\u03ba\u03c9\u03b4\u03b9\u03ba\u03cc\u03c2"),
    ("qpdf-r6-aes-256", ["256"], "user", "owner"),
    ("qpdf-r6-aes-256-same", ["256"], "same", "same"),
    ("qpdf-r6-aes-256-unicode", ["256"], "\u5bc6\u7801\U0001F600", "\u00fcber"),
    # qpdf does not apply SASLprep: the no-break space stays in the key, so
    # opening it needs the raw-bytes fallback.
    ("qpdf-r6-aes-256-nbsp", ["256"], "a\u00a0b", "o\u00adwner"),
]

CFM = {"/None": "Identity", "/V2": "RC4", "/AESV2": "AESV2", "/AESV3": "AESV3"}

COLUMNS = ["name", "filter", "V", "R", "length_bits", "P", "encrypt_metadata", "stm_f", "str_f",
           "ef_f", "cf", "O", "U", "OE", "UE", "Perms", "id0", "user_pw", "user_is_owner",
           "owner_pw", "key", "owner_key", "string_obj", "string_cipher", "string_plain", "stream_obj",
           "stream_cipher", "stream_plain"]


def tiny_pdf():
    objs = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
            b"<< /Length %d >>\nstream\n" % len(CONTENT) + CONTENT + b"\nendstream",
            b"<< /Title (" + TITLE + b") >>"]
    out = b"%PDF-1.7\n"
    offsets = []
    for i, body in enumerate(objs):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % (i + 1) + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
    out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
    out += (b"trailer\n<< /Size %d /Root 1 0 R /Info 5 0 R >>\nstartxref\n%d\n%%%%EOF\n"
            % (len(objs) + 1, xref))
    return out


def hexs(b):
    return bytes(b).hex()


def name(obj, default):
    return str(obj)[1:] if obj is not None else default


def open_with(path, password):
    """pikepdf hands the password to qpdf as UTF-8; files of revisions 2 to 4
    made from PDFDocEncoding need the encoded bytes instead."""
    tries = [password]
    try:
        tries.append(password.encode("pdfdoc"))
    except UnicodeEncodeError:
        pass
    for pw in tries:
        try:
            return pikepdf.open(path, password=pw)
        except pikepdf.PasswordError:
            continue
    return None


def encrypt_row(path, label, user_pw, owner_pw):
    """The dictionary and key as qpdf reads them, or None when it cannot."""
    try:
        pdf = open_with(path, user_pw)
    except pikepdf.PdfError as e:
        pdf = None
    if pdf is None:
        print(f"skip {label}: qpdf does not open it", file=sys.stderr)
        return None
    enc = pdf.trailer.get("/Encrypt")
    if enc is None or str(enc.get("/Filter")) != "/Standard" or "/SubFilter" in enc:
        print(f"skip {label}: not the standard handler", file=sys.stderr)
        return None
    filters = []
    for cf_name, cf in (enc.get("/CF") or {}).items():
        method = CFM.get(str(cf.get("/CFM", "/None")))
        if method is None:
            print(f"skip {label}: crypt method {cf.get('/CFM')}", file=sys.stderr)
            return None
        filters.append(f"{cf_name[1:]}={method}/{int(cf.get('/Length', 0))}/"
                       f"{name(cf.get('/AuthEvent'), 'DocOpen')}")
    ids = pdf.trailer.get("/ID")
    row = {
        "name": label, "filter": "Standard", "V": int(enc.get("/V", 0)),
        "R": int(enc.get("/R", 0)), "length_bits": int(enc.get("/Length", 40)),
        "P": int(enc.get("/P", 0)),
        "encrypt_metadata": int(bool(enc.get("/EncryptMetadata", True))),
        "stm_f": name(enc.get("/StmF"), "Identity"), "str_f": name(enc.get("/StrF"), "Identity"),
        "ef_f": name(enc.get("/EFF"), ""), "cf": ";".join(filters),
        "id0": hexs(ids[0]) if ids is not None and len(ids) > 0 else "",
        "user_pw": user_pw.encode().hex(), "user_is_owner": int(pdf.owner_password_matched),
        "key": hexs(pdf.encryption.encryption_key),
    }
    for entry in ("O", "U", "OE", "UE", "Perms"):
        row[entry] = hexs(enc["/" + entry]) if "/" + entry in enc else ""
    row["owner_pw"] = "-"
    if owner_pw is not None:
        owner = open_with(path, owner_pw)
        if owner is not None and owner.owner_password_matched:
            row["owner_pw"] = owner_pw.encode().hex()
            # Equal to "key" unless /OE and /UE disagree, as in a damaged file.
            row["owner_key"] = hexs(owner.encryption.encryption_key)
    return row


def samples(raw):
    """The Info /Title string and the page content stream of a qpdf output
    written without object streams, where strings are hex and streams raw."""
    info = re.search(rb"/Info (\d+) 0 R", raw).group(1)
    obj = re.search(rb"\n" + info + rb" 0 obj\n<<.*?/Title <([0-9a-f]*)>", raw, re.S)
    contents = re.search(rb"/Contents (\d+) 0 R", raw).group(1)
    stm = re.search(rb"\n" + contents + rb" 0 obj\n<< /Length (\d+) >>\nstream\n", raw)
    data = raw[stm.end():stm.end() + int(stm.group(1))]
    return {"string_obj": int(info), "string_cipher": obj.group(1).decode(),
            "string_plain": TITLE.hex(), "stream_obj": int(contents),
            "stream_cipher": data.hex(), "stream_plain": CONTENT.hex()}


def qpdf_rows(tmp):
    src = os.path.join(tmp, "tiny.pdf")
    with open(src, "wb") as f:
        f.write(tiny_pdf())
    for label, opts, user_pw, owner_pw in QPDF_CASES:
        out = os.path.join(tmp, label + ".pdf")
        mode = [o for o in opts if o.startswith("--password-mode")]
        opts = [o for o in opts if o not in mode]
        subprocess.run(["qpdf", "--allow-weak-crypto", "--object-streams=disable",
                        "--compress-streams=n", *mode, "--encrypt", user_pw, owner_pw, *opts,
                        "--", src, out], check=True)
        row = encrypt_row(out, label, user_pw, owner_pw)
        with open(out, "rb") as f:
            row.update(samples(f.read()))
        yield row


def manifest_password(text):
    return {"(empty)": "", "(one space)": " ", "?": None}.get(text, text)


def corpus_rows(corpus):
    with open(os.path.join(corpus, "MANIFEST.tsv"), newline="", encoding="utf-8") as f:
        for rec in csv.DictReader(f, delimiter="\t"):
            if not rec["file"].startswith("encrypted/"):
                continue
            user_pw = manifest_password(rec["user_password"])
            owner_pw = manifest_password(rec["owner_password"])
            if user_pw is None:
                continue
            label = "corpus:" + os.path.basename(rec["file"])
            row = encrypt_row(os.path.join(corpus, rec["file"]), label, user_pw, owner_pw)
            if row is not None:
                yield row


def main():
    corpus = sys.argv[1] if len(sys.argv) > 1 else "/work/shared/corpus"
    with tempfile.TemporaryDirectory() as tmp:
        rows = list(qpdf_rows(tmp)) + list(corpus_rows(corpus))
    with open(os.path.join(HERE, "vectors.tsv"), "w", newline="") as f:
        w = csv.DictWriter(f, COLUMNS, delimiter="\t", restval="", lineterminator="\n")
        w.writeheader()
        w.writerows(rows)
    print(f"{len(rows)} vectors", file=sys.stderr)


if __name__ == "__main__":
    main()
