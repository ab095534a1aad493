"""Black-box tests of the visible label: the stamp is found where readers
draw it (pixels rendered by pdftoppm, text extracted by pdftotext), and
every output passes qpdf --check."""
import json
import os
import pathlib
import subprocess
import unicodedata

import pikepdf
import pytest

from pdf_fixtures import build_pdf

DPI = 50
PT = 72 / DPI  # points per rendered pixel
A4 = (0, 0, 595, 842)
LETTER = (0, 0, 612, 792)
# A black square in the middle of the page, away from header and footer.
MARKER = b"0 g 250 350 100 100 re f"


def make_pdf(path, pages, catalog=b"", extra=()):
    """Writes a PDF with one page per dict: media, crop, rotate, content.
    `catalog` adds entries to the catalog; `extra` objects follow the pages."""
    objs = [b"<< /Type /Catalog /Pages 2 0 R " + catalog + b">>", None]
    kids = []
    for p in pages:
        page_num, content_num = len(objs) + 1, len(objs) + 2
        kids.append(b"%d 0 R" % page_num)
        entry = b"<< /Type /Page /Parent 2 0 R /MediaBox [%d %d %d %d]" % p.get("media", LETTER)
        if "crop" in p:
            entry += b" /CropBox [%d %d %d %d]" % p["crop"]
        if "rotate" in p:
            entry += b" /Rotate %d" % p["rotate"]
        entry += p.get("extra", b"")
        if "user_unit" in p:
            entry += b" /UserUnit %d" % p["user_unit"]
        entry += b" /Contents %d 0 R >>" % content_num
        content = p.get("content", MARKER)
        objs += [entry, b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream"]
    objs[1] = b"<< /Type /Pages /Kids [" + b" ".join(kids) + b"] /Count %d >>" % len(pages)
    objs += list(extra)
    pathlib.Path(path).write_bytes(build_pdf(objs))


def render(pdf, page):
    """The page as (width, height, grey bytes) at DPI, as pdftoppm shows it."""
    data = subprocess.run(["pdftoppm", "-r", str(DPI), "-gray", "-f", str(page), "-l", str(page),
                           str(pdf)], capture_output=True, check=True).stdout
    magic, w, h, maxval, pixels = data.split(maxsplit=4)
    assert magic == b"P5" and maxval == b"255"
    return int(w), int(h), pixels[:int(w) * int(h)]


def render_mutool(pdf, page):
    """The same as render, drawn by MuPDF, which honours /UserUnit."""
    data = subprocess.run(["mutool", "draw", "-q", "-r", str(DPI), "-c", "gray", "-F", "pgm",
                           "-o", "-", str(pdf), str(page)], capture_output=True, check=True).stdout
    magic, w, h, maxval, pixels = data.split(maxsplit=4)
    assert magic == b"P5" and maxval == b"255"
    return int(w), int(h), pixels[:int(w) * int(h)]


def bbox(img, lo, hi):
    """(left, bottom, right, top) in points, origin at the rendered page's
    lower-left corner, of the pixels whose value lies in lo..hi; None if none."""
    w, h, px = img
    xs, ys = [], []
    for y in range(h):
        row = px[y * w:(y + 1) * w]
        for x, v in enumerate(row):
            if lo <= v <= hi:
                xs.append(x)
                ys.append(y)
    if not xs:
        return None
    return (min(xs) * PT, (h - 1 - max(ys)) * PT, (max(xs) + 1) * PT, (h - min(ys)) * PT)


def stamp_box(img):
    # The stamp is 50 % grey at 75 % opacity over white: about 160, lighter
    # at glyph edges. The black marker's edges are too thin to count once the
    # marker itself is left out.
    box = bbox(img, 100, 235)
    marker = bbox(img, 0, 99)
    if box and marker:
        w, h, px = img
        greys = [(x, y) for y in range(h) for x in range(w) if 100 <= px[y * w + x] <= 235
                 and not (marker[0] - 2 * PT <= x * PT <= marker[2] + 2 * PT
                          and marker[1] - 2 * PT <= (h - 1 - y) * PT <= marker[3] + 2 * PT)]
        if not greys:
            return None
        xs, ys = [g[0] for g in greys], [g[1] for g in greys]
        box = (min(xs) * PT, (h - 1 - max(ys)) * PT, (max(xs) + 1) * PT, (h - min(ys)) * PT)
    return box


def policy(text, placement="footer", pages="all", page_range=""):
    visible = {"text": text, "placement": placement, "pages": pages}
    if page_range:
        visible["page_range"] = page_range
    return {"policy_version": "1.0", "encryption": {"enabled": False},
            "labels": {"mode": "visible", "visible": visible}}


@pytest.fixture
def label(run, tmp_path):
    """Runs secure with a label policy; returns (status, receipt, output path)."""
    counter = [0]

    def _label(inp, pol):
        counter[0] += 1
        out = tmp_path / f"out{counter[0]}.pdf"
        pol_path = tmp_path / "policy.json"
        pol_path.write_text(json.dumps(pol))
        receipt = tmp_path / "receipt.json"
        status, _, _ = run("secure", "--in", str(inp), "--out", str(out), "--policy",
                           str(pol_path), "--receipt", str(receipt))
        assert not pathlib.Path(str(out) + ".tmp").exists()
        r = json.loads(receipt.read_text())
        if status == 0:
            check = subprocess.run(["qpdf", "--check", str(out)], capture_output=True, text=True)
            assert check.returncode == 0, check.stdout + check.stderr
        return status, r, out

    return _label


def assert_footer(box, page_box, text_on_top=False):
    """A one-line stamp without descenders, centred, its band 20 points
    inside the box's bottom (or top) edge."""
    x0, y0, x1, y1 = page_box
    assert box is not None
    left, bottom, right, top = box
    # The baseline lies 3 points above the band's bottom edge; capitals reach
    # about 8.6 points above it. One rendered pixel is 1.44 points.
    baseline = y1 - 20 - 13.872 + 3 if text_on_top else y0 + 20 + 3
    assert baseline - 2 <= bottom <= baseline + 2, box
    assert baseline + 7 <= top <= baseline + 11, box
    assert abs((left + right) / 2 - (x0 + x1) / 2) <= 3, box


@pytest.mark.parametrize("media,placement", [
    (A4, "footer"), (A4, "header"), (LETTER, "footer"), (LETTER, "header"),
])
def test_stamp_position_on_common_sizes(label, tmp_path, media, placement):
    inp = tmp_path / "in.pdf"
    make_pdf(inp, [{"media": media}])
    status, r, out = label(inp, policy("Confidential", placement))
    assert status == 0 and r["ok"] and r["warnings"] == []
    assert_footer(stamp_box(render(out, 1)), media, text_on_top=placement == "header")


def test_crop_box_offset_from_media_box(label, tmp_path):
    inp = tmp_path / "in.pdf"
    crop = (100, 150, 500, 650)
    make_pdf(inp, [{"media": LETTER, "crop": crop, "content": b""}])
    for placement in ("footer", "header"):
        status, _, out = label(inp, policy("Confidential", placement))
        assert status == 0
        # pdftoppm draws the media box, so the stamp's place within it shows.
        assert_footer(stamp_box(render(out, 1)), crop, text_on_top=placement == "header")


@pytest.mark.parametrize("rotate", [90, 180, 270])
def test_rotated_page_is_turned_upright_with_the_stamp_at_the_bottom(label, tmp_path, rotate):
    inp = tmp_path / "in.pdf"
    # The marker sits off-centre so that a wrong turn shows.
    make_pdf(inp, [{"media": LETTER, "rotate": rotate, "content": b"0 g 50 600 100 150 re f"}])
    before = render(inp, 1)
    status, _, out = label(inp, policy("Confidential"))
    assert status == 0
    after = render(out, 1)
    assert after[:2] == before[:2]
    marker_before, marker_after = bbox(before, 0, 60), bbox(after, 0, 60)
    assert all(abs(a - b) <= PT for a, b in zip(marker_before, marker_after)), (marker_before,
                                                                               marker_after)
    w, h = after[0] * PT, after[1] * PT
    assert_footer(stamp_box(after), (0, 0, w, h))
    with pikepdf.open(out) as pdf:
        page = pdf.pages[0].obj
        assert "/Rotate" not in page
        want = [0, 0, 612, 792] if rotate == 180 else [0, 0, 792, 612]
        assert [int(v) for v in page.MediaBox] == want
        assert [int(v) for v in page.CropBox] == want


def stream_obj(data, extra=b""):
    return b"<< /Length %d %s>>\nstream\n" % (len(data), extra) + data + b"\nendstream"


THUMB = stream_obj(b"\xff", b"/Type /XObject /Subtype /Image /Width 1 /Height 1 "
                  b"/ColorSpace /DeviceGray /BitsPerComponent 8 ")
MEASURED_VIEWPORT = (b" /VP [<< /Type /Viewport /BBox [0 0 612 792] /Measure << /Type /Measure "
                     b"/Subtype /RL /R (1 in = 1 ft) /X [<< /U (ft) /C 0.0138889 >>] "
                     b"/D [<< /U (ft) /C 1 >>] /A [<< /U (sq ft) /C 1 >>] >> >>]")


@pytest.mark.parametrize("rotate,extra,objects,placement", [
    (90, MEASURED_VIEWPORT, [], "footer"),
    (180, MEASURED_VIEWPORT, [], "header"),
    (270, MEASURED_VIEWPORT, [], "footer"),
    (90, b" /Thumb 5 0 R", [THUMB], "header"),
    (270, b" /Thumb 5 0 R", [THUMB], "footer"),
])
def test_rotated_page_that_cannot_turn_keeps_rotate_and_the_stamp_turns_back(
        label, tmp_path, rotate, extra, objects, placement):
    inp = tmp_path / "in.pdf"
    make_pdf(inp, [{"media": LETTER, "rotate": rotate, "content": b"0 g 50 600 100 150 re f",
                    "extra": extra}], extra=objects)
    status, r, out = label(inp, policy("Confidential", placement))
    assert status == 0 and r["ok"] and r["warnings"] == []
    with pikepdf.open(inp) as pdf:
        original = {k: repr(v) for k, v in pdf.pages[0].obj.items() if k != "/Contents"}
    with pikepdf.open(out) as pdf:
        page = pdf.pages[0].obj
        assert int(page.Rotate) == rotate
        kept = {k: repr(v) for k, v in page.items() if k in original}
        assert kept == original
    for draw in (render, render_mutool):
        before, after = draw(inp, 1), draw(out, 1)
        assert after[:2] == before[:2]
        marker_before, marker_after = bbox(before, 0, 60), bbox(after, 0, 60)
        assert all(abs(a - b) <= PT for a, b in zip(marker_before, marker_after)), (
            draw.__name__, marker_before, marker_after)
        w, h = after[0] * PT, after[1] * PT
        assert_footer(stamp_box(after), (0, 0, w, h), text_on_top=placement == "header")


CORPUS = pathlib.Path(os.environ.get(
    "BRISVEN_CORPUS", pathlib.Path(__file__).resolve().parent.parent.parent / "shared" / "corpus"))


def shown_insets(box, frame, rotate):
    """`box`'s distances from the edges of `frame` (left, bottom, right,
    top) as seen on a page turned clockwise by `rotate`."""
    left, bottom = box[0] - frame[0], box[1] - frame[1]
    right, top = frame[2] - box[2], frame[3] - box[3]
    turns = {0: (left, bottom, right, top), 90: (bottom, right, top, left),
             180: (right, top, left, bottom), 270: (top, left, bottom, right)}
    return turns[rotate % 360]


def test_corpus_boxes_keep_their_place_on_turned_pages(label):
    # Eight pages: media, crop, bleed and trim boxes at 0, 90, 180 and 270,
    # the last four with a media box that reaches past the crop box.
    inp = CORPUS / "valid" / "qpdf-boxes.pdf"
    if not inp.exists():
        pytest.skip("shared corpus not present")
    status, _, out = label(inp, policy("Confidential"))
    assert status == 0
    with pikepdf.open(inp) as before, pikepdf.open(out) as after:
        for n, (old, new) in enumerate(zip(before.pages, after.pages), start=1):
            old, new = old.obj, new.obj
            rotate = int(old.get("/Rotate", 0))
            assert int(new.get("/Rotate", 0)) == 0, n
            crop = [float(v) for v in old.CropBox]
            media = [float(v) for v in new.MediaBox]
            for key in ("/BleedBox", "/TrimBox"):
                box = [float(v) for v in new[key]]
                assert media[0] <= box[0] < box[2] <= media[2], (n, key, box, media)
                assert media[1] <= box[1] < box[3] <= media[3], (n, key, box, media)
                want = shown_insets([float(v) for v in old[key]], crop, rotate)
                assert shown_insets(box, [float(v) for v in new.CropBox], 0) == pytest.approx(
                    want), (n, key)


def test_user_unit_page_gets_the_stamp_in_points(label, tmp_path):
    inp = tmp_path / "in.pdf"
    # 9 by 11 units of one inch each.
    make_pdf(inp, [{"media": (0, 0, 9, 11), "user_unit": 72, "content": b""}])
    status, r, out = label(inp, policy("Confidential"))
    assert status == 0 and r["warnings"] == []
    img = render_mutool(out, 1)
    assert img[:2] == (9 * DPI, 11 * DPI)
    assert_footer(stamp_box(img), (0, 0, 9 * 72, 11 * 72))


def test_label_wider_than_the_page_is_scaled_down_to_fit(label, tmp_path):
    inp = tmp_path / "in.pdf"
    narrow = {"media": (0, 0, 120, 400), "content": b""}
    make_pdf(inp, [narrow, {"content": b""}, narrow])
    text = "CONFIDENTIAL - INTERNAL USE ONLY"
    status, r, out = label(inp, policy(text))
    assert status == 0 and r["ok"]
    assert r["warnings"] == [{"code": "W010",
                              "message": "Label scaled down to fit the page (pages 1, 3)"}]
    full = stamp_box(render(out, 2))
    assert_footer(full, LETTER)
    for page in (1, 3):
        left, bottom, right, top = stamp_box(render(out, page))
        assert 0.8 * 120 <= right - left <= 0.9 * 120 + PT
        assert abs((left + right) / 2 - 60) <= 2
        # The 20-point offset and the 3-point rise shrink with the label.
        scale = (right - left) / (full[2] - full[0])
        assert abs(bottom - 23 * scale) <= 2


@pytest.mark.parametrize("configs", [
    # The first layer is off by default.
    b"/D << /OFF [5 0 R] /Order [5 0 R 6 0 R] >>",
    # Everything is off by default but one layer, and in the alternate
    # configuration a viewer may pick.
    b"/D << /BaseState /OFF /ON [6 0 R] >> /Configs [<< /BaseState /OFF >>]",
])
def test_stamp_shows_whatever_the_layers_say(label, tmp_path, configs):
    inp = tmp_path / "in.pdf"
    layers = b"/OCProperties << /OCGs [5 0 R 6 0 R] " + configs + b" >>"
    make_pdf(inp, [{"media": A4}], catalog=layers,
             extra=[b"<< /Type /OCG /Name (Background) >>", b"<< /Type /OCG /Name (Notes) >>"])
    status, r, out = label(inp, policy("Confidential"))
    assert status == 0 and r["ok"] and r["warnings"] == []
    assert_footer(stamp_box(render(out, 1)), A4)
    with pikepdf.open(out) as pdf:
        props = pdf.Root.OCProperties
        group = pdf.pages[0].obj.Resources.XObject.Fm0.OC
        assert str(group.Name) == "Watermark"
        assert group.objgen not in [g.objgen for g in props.D.get("/Order", [])]
        assert group.objgen in [g.objgen for g in props.D.Locked]


def shown_at(rotate, x, y):
    """Where a point of a Letter page turned by `rotate` is displayed."""
    return {90: (y, 612 - x), 180: (612 - x, 792 - y), 270: (792 - y, x)}[rotate]


@pytest.mark.parametrize("rotate", [90, 180, 270])
def test_rotated_page_keeps_annotations_links_and_destinations(label, tmp_path, rotate):
    inp = tmp_path / "in.pdf"
    # A red outline with a square annotation drawn exactly over it in blue
    # and a little wider, so only the appearance shows there and a lost or
    # misplaced one lets the red through; a black dot where the outline item
    # points, a grey area under the link.
    content = (b"1 0 0 RG 4 w 100 400 100 50 re S 0 g 296 496 8 8 re f "
               b"0.6 g 350 200 60 30 re f")
    make_pdf(inp, [{"rotate": rotate, "content": content, "extra": b" /Annots [5 0 R 7 0 R]"}],
             catalog=b"/Outlines 8 0 R",
             extra=[b"<< /Type /Annot /Subtype /Square /Rect [96 396 204 454] /F 4 "
                    b"/AP << /N 6 0 R >> >>",
                    stream_obj(b"0 0 1 RG 6 w 0 0 100 50 re S",
                               b"/Type /XObject /Subtype /Form /BBox [-4 -4 104 54] "),
                    b"<< /Type /Annot /Subtype /Link /Rect [350 200 410 230] /Border [0 0 0] "
                    b"/Dest [3 0 R /FitR 350 200 410 230] >>",
                    b"<< /Type /Outlines /First 9 0 R /Last 9 0 R /Count 1 >>",
                    b"<< /Title (Dot) /Parent 8 0 R /Dest [3 0 R /XYZ 300 500 0] >>"])
    status, _, out = label(inp, policy("Confidential"))
    assert status == 0
    with pikepdf.open(out) as pdf:
        page = pdf.pages[0].obj
        assert "/Rotate" not in page
        square, link = page.Annots
        corners = [shown_at(rotate, 96, 396), shown_at(rotate, 204, 454)]
        want = [min(c[0] for c in corners), min(c[1] for c in corners),
                max(c[0] for c in corners), max(c[1] for c in corners)]
        assert [float(v) for v in square.Rect] == want
        link_rect = [float(v) for v in link.Rect]
        link_dest = [float(link.Dest[i]) for i in range(2, 6)]
        dest = pdf.Root.Outlines.First.Dest
        assert dest[1] == "/XYZ"
        dot = (float(dest[2]), float(dest[3]))

    for draw in (render, render_mutool):
        before, after = draw(inp, 1), draw(out, 1)
        w, h, px = after
        assert (w, h) == before[:2]
        # Everything above the stamp's band looks as it did.
        band = int(60 / PT)
        differ = sum(1 for i in range(w * (h - band)) if abs(px[i] - before[2][i]) > 40)
        assert differ <= w, (draw.__name__, differ)

        def pixel(img, x, y):
            return img[2][(h - 1 - int(y / PT)) * w + int(x / PT)]

        # The middle of each side of the outline shows the blue appearance
        # (red would be 60 to 95 in grey), before and after.
        for x, y in ((100, 425), (200, 425), (150, 400), (150, 450)):
            at = shown_at(rotate, x, y)
            assert pixel(before, *at) < 50 and pixel(after, *at) < 50, (draw.__name__, x, y)

        def shown(lo, hi, near):
            """Where pixels of lo..hi lie within 10 points of the rectangle
            `near`, in points."""
            x0, y0 = max(0, int((near[0] - 10) / PT)), max(0, int((near[1] - 10) / PT))
            x1, y1 = min(w, int((near[2] + 10) / PT)), min(h, int((near[3] + 10) / PT))
            rows = [px[(h - 1 - y) * w + x0:(h - 1 - y) * w + x1] for y in range(y1 - 1, y0 - 1, -1)]
            b = bbox((x1 - x0, y1 - y0, b"".join(rows)), lo, hi)
            return (b[0] + x0 * PT, b[1] + y0 * PT, b[2] + x0 * PT, b[3] + y0 * PT)

        # The link covers the grey area as displayed, and so does its target.
        grey = shown(140, 170, link_rect)
        for got in (link_rect, link_dest):
            assert all(abs(a - b) <= 2 * PT for a, b in zip(got, grey)), (draw.__name__, got,
                                                                           grey)
        # The outline item leads to the dot.
        assert pixel(after, *dot) < 60, draw.__name__


@pytest.mark.parametrize("pages,page_range,stamped", [
    ("all", "", [1, 2, 3]),
    ("first", "", [1]),
    ("range", "2-4", [2, 3]),
    ("range", "3-", [3]),
    ("range", "-2", [1, 2]),
    ("range", "l", [3]),
    ("range", "2-l-1", [2]),
    ("range", "odd", [1, 3]),
    ("range", "7", [1, 2, 3]),
    ("range", "!2", []),
])
def test_page_selection(label, tmp_path, pages, page_range, stamped):
    inp = tmp_path / "in.pdf"
    make_pdf(inp, [{}, {}, {}])
    status, r, out = label(inp, policy("Confidential", pages=pages, page_range=page_range))
    assert status == 0 and r["ok"] and r["warnings"] == []
    got = [p for p in (1, 2, 3) if stamp_box(render(out, p)) is not None]
    assert got == stamped


@pytest.mark.parametrize("text,want", [
    ("50%", ["50"]),
    ("100%% sure", ["100% sure"]),
    ("first line\\nsecond line", ["first line", "second line"]),
    ("A\u4e2d\u6587B \u20ac5", ["A\u4e2d\u6587B \u20ac5"]),
])
def test_text_interpretation(label, tmp_path, text, want):
    inp = tmp_path / "in.pdf"
    make_pdf(inp, [{"content": b""}])
    status, _, out = label(inp, policy(text))
    assert status == 0
    got = subprocess.run(["pdftotext", str(out), "-"], capture_output=True,
                         text=True).stdout.split("\f")[0]
    assert [line for line in got.splitlines() if line.strip()] == want


def test_winansi_label_is_shown_in_helvetica_as_escaped_bytes(label, tmp_path):
    inp = tmp_path / "in.pdf"
    make_pdf(inp, [{"content": b""}])
    status, _, out = label(inp, policy("A B \u20ac5 \u2019(\\)"))
    assert status == 0
    with pikepdf.open(out) as pdf:
        form = pdf.pages[0].obj.Resources.XObject.Fm0
        assert b"(A B \x805 \x92\\(\\\\\\)) Tj" in form.read_bytes()
        assert form.Resources.Font.F1.BaseFont == "/Helvetica"


PDFJS = pathlib.Path(__file__).resolve().parent / "pdfjs"


def pdfjs_text(pdf, page):
    """The text pdf.js (pinned in tests/pdfjs) extracts from the page, which
    means it parsed the page's fonts."""
    assert (PDFJS / "node_modules" / "pdfjs-dist").is_dir(), "run scripts/install-deps"
    p = subprocess.run(["node", str(PDFJS / "page_text.mjs"), str(pdf), str(page)],
                       capture_output=True, text=True)
    assert p.returncode == 0, p.stderr
    return json.loads(p.stdout.splitlines()[-1])


# Labels in scripts Helvetica lacks, drawn with the embedded fonts. Each row
# is rendered by the renderers it names, pdftoppm or mutool draw; pdf.js
# cannot render here (its renderer in node needs the optional canvas
# package, which is not installed), so it judges every row by the text it
# extracts through the embedded fonts, as pdftotext does.
SCRIPTS = [
    ("cyrillic", "\u041a\u043e\u043d\u0444\u0438\u0434\u0435\u043d\u0446\u0438\u0430\u043b\u044c\u043d\u043e",
     ["pdftoppm"]),
    ("greek", "\u0395\u03bc\u03c0\u03b9\u03c3\u03c4\u03b5\u03c5\u03c4\u03b9\u03ba\u03cc", ["mutool"]),
    ("cjk", "\u673a\u5bc6", ["pdftoppm", "mutool"]),
    ("arabic", "\u0633\u0631\u064a", ["mutool"]),
    ("combining", "Cafe\u0301 q\u0301", ["pdftoppm"]),
    ("mixed", "Secret \u0633\u0631\u064a \u062c\u062f\u0627", ["pdftoppm"]),
]
RENDERERS = {"pdftoppm": render, "mutool": render_mutool}


@pytest.mark.parametrize("name,text,renderers", SCRIPTS, ids=[r[0] for r in SCRIPTS])
def test_label_in_any_script(label, tmp_path, name, text, renderers):
    inp = tmp_path / "in.pdf"
    make_pdf(inp, [{"content": b""}, {"content": b""}])
    status, receipt, out = label(inp, policy(text))
    assert status == 0
    assert receipt.get("warnings", []) == []
    with pikepdf.open(out) as pdf:
        forms = [p.obj.Resources.XObject.Fm0 for p in pdf.pages]
        # One form, one set of embedded fonts, shared by both pages.
        assert forms[0].objgen == forms[1].objgen
        width = float(forms[0].BBox[2])
        fonts = forms[0].Resources.Font
        assert len(fonts.keys()) >= 1
        for font in (fonts[key] for key in fonts.keys()):
            assert font.Subtype == "/Type0" and font.Encoding == "/Identity-H"
            cid = font.DescendantFonts[0]
            assert cid.Subtype == "/CIDFontType2"
            assert "/FontFile2" in cid.FontDescriptor
            assert "/ToUnicode" in font
    for renderer in renderers:
        box = stamp_box(RENDERERS[renderer](out, 1))
        assert box is not None, renderer
        left, bottom, right, top = box
        # Glyph ink within the footer band (20 points up, 13.872 high, give
        # or take a pixel), centred, about as wide as the laid-out line.
        assert 20 - 2 <= bottom and top <= 20 + 13.872 + 2, (renderer, box)
        assert top - bottom >= 5, (renderer, box)
        assert abs((left + right) / 2 - LETTER[2] / 2) <= 3, (renderer, box)
        assert width * 0.7 <= right - left <= width + 3, (renderer, box, width)
    got = subprocess.run(["pdftotext", "-f", "1", "-l", "1", str(out), "-"], capture_output=True,
                         text=True).stdout
    # pdftotext marks right-to-left text with embedding controls.
    got = "".join(c for c in got if c not in "\u202a\u202b\u202c\u202d\u202e")
    assert unicodedata.normalize("NFC", text) in unicodedata.normalize("NFC", got), got
    # pdf.js puts a line's right-to-left and left-to-right runs in its own
    # order: every word must be there.
    got = unicodedata.normalize("NFC", pdfjs_text(out, 1)).split()
    assert sorted(unicodedata.normalize("NFC", text).split()) == sorted(got), got


def test_ascii_label_keeps_its_helvetica_content(label, tmp_path):
    # The whole output is pinned byte for byte by the toolkit's own test
    # (StampFileTest.HelveticaLabelsAreByteForByteStable); here the engine's
    # form for an ASCII label is exactly the Helvetica one.
    inp = tmp_path / "in.pdf"
    make_pdf(inp, [{"content": b""}])
    status, receipt, out = label(inp, policy("Confidential"))
    assert status == 0
    with pikepdf.open(out) as pdf:
        form = pdf.pages[0].obj.Resources.XObject.Fm0
        assert form.read_bytes() == (b"BT\n/F1 12 Tf\n0.5 0.5 0.5 RG\n0.5 0.5 0.5 rg\n0 Tw\n0 Tr\n"
                                     b"1 0 0 1 0 3 Tm\n(Confidential) Tj\nET\n")
        font = form.Resources.Font.F1
        assert {key: str(font[key]) for key in font.keys()} == {
            "/Type": "/Font", "/Subtype": "/Type1", "/BaseFont": "/Helvetica",
            "/Encoding": "/WinAnsiEncoding"}
        assert not any(isinstance(o, pikepdf.Dictionary) and "/FontFile2" in o
                       for o in pdf.objects)


def test_characters_no_font_has_are_blanks_with_w011(label, tmp_path):
    inp = tmp_path / "in.pdf"
    make_pdf(inp, [{"content": b""}])
    # An Egyptian hieroglyph and a private-use character: neither font has them.
    status, receipt, out = label(inp, policy("Ankh \U000132f9 \ue000 \u03a3"))
    assert status == 0
    assert receipt["warnings"] == [{"code": "W011", "message":
                                    "Label characters could not be drawn (U+E000, U+132F9)"}]
    got = subprocess.run(["pdftotext", str(out), "-"], capture_output=True, text=True).stdout
    assert "Ankh" in got and "\u03a3" in got
    assert stamp_box(render(out, 1)) is not None


def test_page_numbers_differ_per_page(label, tmp_path):
    inp = tmp_path / "in.pdf"
    make_pdf(inp, [{"content": b""}] * 3)
    status, _, out = label(inp, policy("Page %p of %P"))
    assert status == 0
    text = subprocess.run(["pdftotext", str(out), "-"], capture_output=True,
                          text=True).stdout.split("\f")
    for n in (1, 2, 3):
        assert text[n - 1].strip() == f"Page {n} of 3"


@pytest.mark.parametrize("page_range,message", [
    ("1,3", 'invalid integer "1,3"'),
    ("!", 'page selection "!" negates nothing'),
])
def test_malformed_selection_fails_with_e005(label, tmp_path, page_range, message):
    inp = tmp_path / "in.pdf"
    make_pdf(inp, [{}, {}, {}])
    before = inp.read_bytes()
    status, r, out = label(inp, policy("x", pages="range", page_range=page_range))
    assert status == 4
    assert r["ok"] is False and r["error"]["code"] == "E005"
    assert r["error"]["message"] == message
    assert not out.exists()
    assert inp.read_bytes() == before


def test_second_run_adds_a_second_stamp(label, tmp_path):
    inp = tmp_path / "in.pdf"
    make_pdf(inp, [{}])
    status, _, once = label(inp, policy("First"))
    assert status == 0
    status, _, twice = label(once, policy("Second", "header"))
    assert status == 0
    with pikepdf.open(twice) as pdf:
        resources = pdf.pages[0].obj.Resources
        assert sorted(resources.XObject.keys()) == ["/Fm0", "/Fm1"]
        assert sorted(resources.ExtGState.keys()) == ["/GS0", "/GS1"]
    text = subprocess.run(["pdftotext", str(twice), "-"], capture_output=True, text=True).stdout
    assert "First" in text and "Second" in text
