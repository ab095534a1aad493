#!/usr/bin/env bash
# Makes the reader's fixture files. Run once; the outputs are committed.
# qpdf only converts a plain file written here into other forms.
set -euo pipefail
cd "$(dirname "$0")"

python3 - <<'PY'
import zlib
objs = {}
objs[1] = b"<< /Type /Catalog /Pages 2 0 R /Metadata 8 0 R >>"
objs[2] = b"<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 612 792] >>"
objs[3] = b"<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Resources << /Font << /F1 7 0 R >> >> >>"
objs[4] = b"<< /Type /Page /Parent 2 0 R /Contents 6 0 R /Resources << >> /Rotate 90 >>"
content = b"BT /F1 12 Tf 72 720 Td (Hello \\(one\\)) Tj ET"
objs[5] = b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream"
data = zlib.compress(b"0 0 1 rg 10 10 100 100 re f")
objs[6] = b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(data) + data + b"\nendstream"
objs[7] = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"
xmp = b"<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'/><?xpacket end='w'?>"
objs[8] = b"<< /Type /Metadata /Subtype /XML /Length %d >>\nstream\n" % len(xmp) + xmp + b"\nendstream"
objs[9] = b"<< /Title (Fixture \\(plain\\)) /Author <4A6F> /Producer (make_fixtures) >>"
out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
offsets = {}
for n in sorted(objs):
    offsets[n] = len(out)
    out += b"%d 0 obj\n" % n + objs[n] + b"\nendobj\n"
xref = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
for n in sorted(objs):
    out += b"%010d 00000 n \n" % offsets[n]
out += b"trailer\n<< /Size %d /Root 1 0 R /Info 9 0 R /ID [<00112233445566778899AABBCCDDEEFF> <00112233445566778899AABBCCDDEEFF>] >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
open("plain.pdf", "wb").write(out)
PY

qpdf --static-id --object-streams=generate plain.pdf objstm.pdf
qpdf --static-id --encrypt "" owner 128 --use-aes=y --cleartext-metadata -- plain.pdf aes128-clear-metadata.pdf
qpdf --static-id --encrypt "" owner 256 -- --object-streams=generate plain.pdf aes256-objstm.pdf
qpdf --static-id --allow-weak-crypto --encrypt "" owner 40 -- plain.pdf rc4-40.pdf
qpdf --static-id --encrypt user owner 256 -- plain.pdf user-password.pdf
