#!/usr/bin/python3
"""Counts plaintext left in encrypted outputs over the whole corpus.

Every corpus file is secured under the strong, compat and legacy profiles.
In each output, with the trailer's /Encrypt taken out so that a reader sees
the stored bytes as they are, every string and stream of every top-level
object is checked, except the encryption dictionary, cross-reference
streams and the /Contents of real signatures (the input's own signature
values). A string or stream counts as a leak when it equals the input's
value at the same object and place, or equals any input string of 8 bytes
or more, or when a stream decodes cleanly with its declared Flate, ASCII, LZW
or RunLength filter without the password. Values shorter than 4 bytes are not compared:
RC4 keeps lengths, so a 1-byte cipher text equals its plain text by chance
once in 256.

The input's clear values come from qpdf's reading of the input, or, where
qpdf cannot open it, from `pdfcore-rewrite --table` of it (the toolkit keeps
object numbers). Not part of `make test` (it runs the engine three times per
corpus file):

    tests/encryption_leak_sweep.py [--bin BIN] [--rewrite TOOL] [--corpus DIR] [--only TEXT]

Prints one line per leak, a summary per profile and one in all; exits 1 when
anything leaked.
"""
import argparse
import hashlib
import json
import os
import pathlib
import re
import subprocess
import sys
import tempfile
import zlib

import pikepdf

ROOT = pathlib.Path(__file__).resolve().parent.parent
PROFILES = ("strong", "compat", "legacy")
MIN_COMPARED = 4
MIN_ANYWHERE = 8
ASCII_HEX = re.compile(rb"[0-9A-Fa-f\s]*>?\s*")
ASCII_85 = re.compile(rb"[!-uz\s]*(~>)?\s*")


def direct(item):
    """Whether `item` is a value held inside its object (pikepdf gives numbers as Python values)."""
    return isinstance(item, pikepdf.Object) and not item.is_indirect


def top_level(obj):
    """Whether `obj`, from a file's object list, is a top-level object that holds something."""
    return isinstance(obj, pikepdf.Object) and obj.is_indirect


def values(obj, path=()):
    """(path, value) of every string directly or nested inside `obj` (references not followed)."""
    if isinstance(obj, pikepdf.String):
        yield path, bytes(obj)
    elif isinstance(obj, pikepdf.Array):
        for i, item in enumerate(obj):
            if direct(item):
                yield from values(item, path + (i,))
    elif isinstance(obj, (pikepdf.Dictionary, pikepdf.Stream)):
        for key in list(obj.keys()):
            item = obj.get(key)
            if direct(item):
                yield from values(item, path + (key,))


def filters(stream):
    f = stream.get("/Filter")
    if f is None:
        return []
    return [str(x) for x in f] if isinstance(f, pikepdf.Array) else [str(f)]


def lzw_decodes_cleanly(raw, early=1):
    """Whether `raw` is a whole LZW code sequence (PDF's, early change 1) up to its
    end-of-data code, with at most a padding byte after it. Cipher text almost never
    is: a code past the table's next entry is an error, and the end code must come
    just before the data ends."""
    width, next_code, prev, produced = 9, 258, None, 0
    buf = bits = i = 0
    while True:
        while bits < width:
            if i >= len(raw):
                return False
            buf, bits, i = ((buf << 8) | raw[i]) & 0xFFFFFF, bits + 8, i + 1
        bits -= width
        code = (buf >> bits) & ((1 << width) - 1)
        if code == 256:
            width, next_code, prev = 9, 258, None
            continue
        if code == 257:
            return produced > 0 and len(raw) - i <= 1
        if prev is None:
            if code > 255:
                return False
        else:
            if code > next_code or next_code >= 4096:
                return False
            next_code += 1
        prev, produced = code, produced + 1
        if next_code + early >= (1 << width) and width < 12:
            width += 1


def run_length_decodes_cleanly(raw):
    """Whether `raw` is whole RunLength runs ending in the end-of-data byte 128 as
    its last byte."""
    i = produced = 0
    while i < len(raw):
        length = raw[i]
        i += 1
        if length == 128:
            return produced > 0 and i == len(raw)
        step = length + 1 if length < 128 else 1
        produced += length + 1 if length < 128 else 257 - length
        i += step
    return False


def decodes_cleanly(stream, raw):
    chain = filters(stream)
    if not chain:
        return False
    first = chain[0]
    if first == "/FlateDecode":
        try:
            d = zlib.decompressobj()
            d.decompress(raw)
            return d.eof
        except zlib.error:
            return False
    if first == "/ASCIIHexDecode":
        return ASCII_HEX.fullmatch(raw) is not None
    if first == "/ASCII85Decode":
        return ASCII_85.fullmatch(raw) is not None
    if first == "/LZWDecode":
        return lzw_decodes_cleanly(raw)
    if first == "/RunLengthDecode":
        return run_length_decodes_cleanly(raw)
    return False


def signature_values(pdf):
    """The /Contents of the real signatures: the /V of fields whose inherited /FT
    is /Sig (from /AcroForm /Fields and the pages' widgets) and the catalog's
    /Perms values, each with /ByteRange and /Contents."""
    found = set()

    def add(v):
        if isinstance(v, pikepdf.Dictionary) and "/ByteRange" in v:
            c = v.get("/Contents")
            if isinstance(c, pikepdf.String):
                found.add(bytes(c))

    def field_type(node):
        for _ in range(64):
            if not isinstance(node, pikepdf.Dictionary):
                return None
            if "/FT" in node:
                return node.get("/FT")
            node = node.get("/Parent")
        return None

    nodes = []
    form = pdf.Root.get("/AcroForm")
    if isinstance(form, pikepdf.Dictionary) and isinstance(form.get("/Fields"), pikepdf.Array):
        nodes += list(form.Fields)
    try:
        pages = [page.obj for page in pdf.pages]
    except Exception:  # noqa: BLE001 -- a page tree a reader cannot walk: the field tree still counts
        pages = []
    for page in pages:
        annots = page.get("/Annots") if isinstance(page, pikepdf.Dictionary) else None
        if isinstance(annots, pikepdf.Array):
            nodes += [a for a in annots if isinstance(a, pikepdf.Dictionary) and a.get("/Subtype") == "/Widget"]
    seen = set()
    while nodes:
        node = nodes.pop()
        if not isinstance(node, pikepdf.Dictionary) or not node.is_indirect or node.objgen in seen:
            continue
        seen.add(node.objgen)
        if "/V" in node and field_type(node) == "/Sig":
            add(node.get("/V"))
        if isinstance(node.get("/Kids"), pikepdf.Array):
            nodes += list(node.Kids)
        if "/Parent" in node:
            nodes.append(node.get("/Parent"))
    perms = pdf.Root.get("/Perms")
    if isinstance(perms, pikepdf.Dictionary):
        for key in perms.keys():
            add(perms.get(key))
    return found


class Plain:
    """What the input holds in the clear, by object and place."""

    def __init__(self, path):
        self.strings = {}  # (num, gen, path) -> bytes
        self.anywhere = set()
        self.streams = {}  # (num, gen) -> sha256 of the stored bytes
        self.signatures = set()  # /Contents of the input's signature dictionaries
        with pikepdf.open(path) as pdf:
            self.signatures = signature_values(pdf)
            for obj in pdf.objects:
                if not top_level(obj):
                    continue
                num, gen = obj.objgen
                for p, v in values(obj):
                    self.strings[(num, gen, p)] = v
                    if len(v) >= MIN_ANYWHERE:
                        self.anywhere.add(v)
                if isinstance(obj, pikepdf.Stream):
                    try:
                        self.streams[(num, gen)] = hashlib.sha256(obj.read_raw_bytes()).digest()
                    except pikepdf.PdfError:
                        pass


def without_encrypt(data):
    """The file with its trailer's /Encrypt blanked out (offsets kept), and that object's number.

    The catalog may sit in an encrypted object stream, which nothing can read
    now: an update appended at the end gives the file a catalog of its own."""
    found = re.findall(rb"/Encrypt\s+(\d+)\s+\d+\s+R", data)
    blanked = re.sub(rb"/Encrypt\s+\d+\s+\d+\s+R", lambda m: b" " * len(m.group(0)), data)
    prev = int(re.findall(rb"startxref\s+(\d+)", data)[-1])
    num = 8_388_000
    out = bytearray(blanked + b"\n")
    at = len(out)
    out += b"%d 0 obj\n<< /Type /Catalog >>\nendobj\n" % num
    xref = len(out)
    out += b"xref\n%d 1\n%010d 00000 n \ntrailer\n<< /Size %d /Root %d 0 R /Prev %d >>\n" % (
        num, at, num + 1, num, prev)
    out += b"startxref\n%d\n%%%%EOF\n" % xref
    return bytes(out), {int(n) for n in found}


def leaks_in(output, plain, tmp):
    blanked, encrypt_nums = without_encrypt(output.read_bytes())
    raw_file = tmp / "raw.pdf"
    raw_file.write_bytes(blanked)
    found = []
    with pikepdf.open(raw_file) as pdf:
        for obj in pdf.objects:
            if not top_level(obj):
                continue
            num, gen = obj.objgen
            if num in encrypt_nums or num == 8_388_000:
                continue
            is_stream = isinstance(obj, pikepdf.Stream)
            if is_stream and obj.get("/Type") == pikepdf.Name.XRef:
                continue
            is_signature = (isinstance(obj, (pikepdf.Dictionary, pikepdf.Stream))
                            and "/ByteRange" in obj)
            for p, v in values(obj):
                if is_signature and p == ("/Contents",) and v in plain.signatures:
                    continue
                if len(v) < MIN_COMPARED:
                    continue
                if plain.strings.get((num, gen, p)) == v or v in plain.anywhere:
                    found.append(f"object {num} string at {'/'.join(map(str, p))}")
            if is_stream:
                try:
                    raw = obj.read_raw_bytes()
                except pikepdf.PdfError:
                    continue
                if len(raw) < MIN_COMPARED:
                    continue
                if plain.streams.get((num, gen)) == hashlib.sha256(raw).digest():
                    found.append(f"object {num} stream equals the input's")
                elif decodes_cleanly(obj, raw):
                    found.append(f"object {num} stream decodes without the password")
    return found


def plain_of(inp, rewrite, tmp):
    """The input's clear values: as qpdf reads the input or, for an input
    qpdf cannot open, as our own plain rewrite holds them (same numbers)."""
    try:
        return Plain(inp)
    except Exception:  # noqa: BLE001 -- fall back to the toolkit's reading of the file
        ref = tmp / "plain-rewrite.pdf"
        ref.unlink(missing_ok=True)
        subprocess.run([rewrite, "--table", str(inp), str(ref)], capture_output=True, timeout=300)
        return Plain(ref)


def secure(binary, inp, out, profile, tmp):
    pol = tmp / "policy.json"
    pol.write_text(json.dumps({"policy_version": "1.0", "encryption": {
        "enabled": True, "user_password": "sweep-user", "owner_password": "sweep-owner",
        "crypto_profile": profile}}))
    try:
        p = subprocess.run([binary, "secure", "--in", str(inp), "--out", str(out), "--policy", str(pol),
                            "--receipt", str(tmp / "r.json")], capture_output=True, timeout=300)
    except subprocess.TimeoutExpired:
        return "timeout"
    return p.returncode


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--bin", default=str(ROOT / "build/release/engine/cmd/brisven-engine/brisven-engine"))
    ap.add_argument("--corpus", default=os.environ.get("BRISVEN_CORPUS", str(ROOT.parent / "shared/corpus")))
    ap.add_argument("--rewrite", default=str(ROOT / "build/release/engine/pdfcore/write/pdfcore-rewrite"))
    ap.add_argument("--only", default="", help="only files whose path holds this text")
    ap.add_argument("--list", help="only the corpus files named in this file, one a line")
    args = ap.parse_args()
    corpus = pathlib.Path(args.corpus)
    files = [line.split("\t")[0] for line in (corpus / "MANIFEST.tsv").read_text().splitlines()[1:]]
    files = [f for f in files if args.only in f]
    if args.list:
        wanted = set(pathlib.Path(args.list).read_text().split())
        files = [f for f in files if f in wanted]
    outputs = leaks = unreadable = 0
    refused = {}
    by_profile = {p: {"outputs": 0, "refused": {}, "not checked": 0, "leaks": 0} for p in PROFILES}
    with tempfile.TemporaryDirectory() as d:
        tmp = pathlib.Path(d)
        for name in files:
            inp = corpus / name
            plain = None
            for profile in PROFILES:
                out = tmp / "out.pdf"
                out.unlink(missing_ok=True)
                status = secure(args.bin, inp, out, profile, tmp)
                mine = by_profile[profile]
                if status != 0:
                    refused[status] = refused.get(status, 0) + 1
                    mine["refused"][status] = mine["refused"].get(status, 0) + 1
                    continue
                outputs += 1
                mine["outputs"] += 1
                try:
                    if plain is None:
                        plain = plain_of(inp, args.rewrite, tmp)
                    found = leaks_in(out, plain, tmp)
                except Exception as e:  # noqa: BLE001 -- a file a reader cannot walk is reported, not fatal
                    unreadable += 1
                    mine["not checked"] += 1
                    print(f"UNREADABLE {name} {profile}: {e}", flush=True)
                    continue
                for what in found:
                    print(f"LEAK {name} {profile}: {what}", flush=True)
                leaks += len(found)
                mine["leaks"] += len(found)
    for profile, mine in by_profile.items():
        print(f"{profile}: encrypted outputs {mine['outputs']}, refused runs by status "
              f"{mine['refused']}, not checked {mine['not checked']}, leaks {mine['leaks']}")
    print(f"files {len(files)}, encrypted outputs {outputs}, refused runs by status {refused}, "
          f"not checked {unreadable}, leaks {leaks}")
    return 1 if leaks else 0


if __name__ == "__main__":
    sys.exit(main())
