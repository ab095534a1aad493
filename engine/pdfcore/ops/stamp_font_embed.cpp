/*
 * Collects the glyphs that stamp forms use and writes each font involved into the document as a
 * compressed TrueType subset. Resources runs while forms are built: it reserves an object for each
 * new font and merges the block's glyphs into used_. Finish runs after the last form, when the
 * glyph sets are complete; for each entry it subsets the program, builds the CMap and widths, and
 * stores the Type0 dictionary in the reserved object. A glyph recorded after Finish would be
 * missing from the embedded program.
 */
#include "engine/pdfcore/ops/stamp_font_embed.h"

#include <hb-ot.h>
#include <hb-subset.h>
#include <hb.h>

#include <cmath>

#include "engine/pdfcore/ops/content_number.h"
#include "engine/pdfcore/write/deflate.h"

namespace brisven::pdfcore {
namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

// Writes the low 16 bits as four digits, high digit first, so 0x1F gives 001F. Higher bits are
// dropped.
std::string Hex4(uint32_t v) {
  std::string s;
  for (int shift = 12; shift >= 0; shift -= 4) s.push_back(kDigits[(v >> shift) & 0xF]);
  return s;
}

std::string Utf16BeHex(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) {
    // Code points from U+10000 up need a surrogate pair. U+1D400 less 0x10000 is 0xD400: shifted
    // right by ten it is 0x35, giving D835, and its low ten bits are 0, giving DC00.
    if (c >= 0x10000) {
      out += Hex4(0xD800 + ((c - 0x10000) >> 10));
      out += Hex4(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += Hex4(c);
    }
  }
  return out;
}

Object Name(const char* n) { return Object::Name(n); }
Object Number(double v) { return ContentNumberObject(v); }

Dict DictOf(std::initializer_list<std::pair<const char*, Object>> entries) {
  Dict d;
  for (const auto& [key, value] : entries) d.Set(key, value);
  return d;
}

// The font's PostScript name, letters, digits and hyphens only.
std::string PostScriptName(const StampFont& font) {
  char buf[128];
  unsigned size = sizeof buf;
  // HarfBuzz cuts the name to fit buf and ends it with a zero byte. A font without this name
  // leaves an empty string, which becomes "Embedded" below.
  hb_ot_name_get_utf8(font.face, HB_OT_NAME_ID_POSTSCRIPT_NAME, HB_LANGUAGE_INVALID, &size, buf);
  std::string name;
  for (const char* p = buf; *p != '\0'; ++p) {
    const char c = *p;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')
      name.push_back(c);
  }
  return name.empty() ? "Embedded" : name;
}

int16_t ReadInt16(const char* p) {
  // The bytes go through uint8_t because char may be signed, and a sign-extended low byte would
  // overwrite the high one. FF 38 gives 0xFF38, which is -200.
  return static_cast<int16_t>((static_cast<uint8_t>(p[0]) << 8) | static_cast<uint8_t>(p[1]));
}

// The font's bounding box from its header table, in font units.
std::array<int16_t, 4> HeaderBox(const StampFont& font) {
  std::array<int16_t, 4> box{0, 0, 0, 0};
  hb_blob_t* head = hb_face_reference_table(font.face, HB_TAG('h', 'e', 'a', 'd'));
  unsigned len = 0;
  const char* data = hb_blob_get_data(head, &len);
  // The four box values fill bytes 36 to 43 of the table. A missing or shorter table leaves the
  // box all zeros.
  if (len >= 44) {
    for (int i = 0; i < 4; ++i) box[static_cast<size_t>(i)] = ReadInt16(data + 36 + 2 * i);
  }
  hb_blob_destroy(head);
  return box;
}

// /W: runs of consecutive glyph ids, each with its widths.
Array GlyphWidths(const StampFont& font, const GlyphTexts& glyphs) {
  Array w;
  Array run;
  // No glyph id equals -1, so the first glyph always opens a run.
  int64_t next = -1;
  for (const auto& [gid, text] : glyphs) {
    const double width =
        GlyphWidthThousandths(hb_font_get_glyph_h_advance(font.font, gid) / double(font.upem));
    // The map yields ids in ascending order, so a gap shows as an id other than the expected one.
    // Glyphs 0, 36 and 37 give [0 [w0] 36 [w36 w37]].
    if (static_cast<int64_t>(gid) != next) {
      if (!run.empty()) w.push_back(Object::MakeArray(std::move(run)));
      run = Array();
      w.push_back(Object::Integer(gid));
    }
    run.push_back(Number(width));
    next = static_cast<int64_t>(gid) + 1;
  }
  if (!run.empty()) w.push_back(Object::MakeArray(std::move(run)));
  return w;
}

// Takes the data uncompressed and sets Filter itself; the caller's dictionary supplies any other
// entries.
base::Result<Ref> AddFlateStream(Document& doc, const std::string& data, Dict dict) {
  auto packed = write::Deflate(data);
  if (!packed) return base::Fail(packed.error());
  dict.Set("Filter", Name("FlateDecode"));
  return doc.Add(Object::Stream(std::move(dict), SharedBytes::Own(std::move(*packed))));
}

}  // namespace

std::string ToUnicodeCMap(const GlyphTexts& glyphs) {
  std::string s =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  // Holds pointers to the strings inside glyphs, which stays unchanged while they are in use.
  std::vector<std::pair<uint32_t, const std::u32string*>> mapped;
  for (const auto& [gid, text] : glyphs) {
    // Glyphs without text, such as .notdef or the later glyphs of a cluster, get no mapping. They
    // are left out before the blocks are cut because each block states its exact count.
    if (!text.empty()) mapped.emplace_back(gid, &text);
  }
  // At most 100 mappings to a block.
  for (size_t i = 0; i < mapped.size(); i += 100) {
    // With 250 mappings the blocks hold 100, 100 and 50.
    const size_t end = std::min(mapped.size(), i + 100);
    s += std::to_string(end - i) + " beginbfchar\n";
    for (size_t j = i; j < end; ++j) {
      s += "<" + Hex4(mapped[j].first) + "> <" + Utf16BeHex(*mapped[j].second) + ">\n";
    }
    s += "endbfchar\n";
  }
  s += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  return s;
}

std::string SubsetTag(const GlyphTexts& glyphs) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  // Only the ids are hashed, in the map's ascending order, so the same glyph set gives the same
  // tag whatever order the glyphs were met in and whatever their text.
  for (const auto& entry : glyphs) {
    for (int shift = 0; shift < 32; shift += 8) {
      h ^= (entry.first >> shift) & 0xFF;
      h *= 1099511628211ull;
    }
  }
  std::string tag;
  // Each letter is the remainder by 26, with 0 as A, and the division moves on to the next one.
  for (int i = 0; i < 6; ++i, h /= 26) tag.push_back(static_cast<char>('A' + h % 26));
  return tag;
}

base::Result<std::string> SubsetFontProgram(const StampFont& font, const GlyphTexts& glyphs) {
  hb_subset_input_t* input = hb_subset_input_create_or_fail();
  if (input == nullptr) return base::Fail("text stamp: out of memory subsetting a font");
  hb_set_t* keep = hb_subset_input_glyph_set(input);
  for (const auto& entry : glyphs) hb_set_add(keep, entry.first);
  // Both sets belong to the input and are freed with it. Layout tables can go because the glyphs
  // were already shaped and positioned from the full font.
  hb_set_t* drop = hb_subset_input_set(input, HB_SUBSET_SETS_DROP_TABLE_TAG);
  for (hb_tag_t tag :
       {HB_TAG('G', 'S', 'U', 'B'), HB_TAG('G', 'P', 'O', 'S'), HB_TAG('G', 'D', 'E', 'F'),
        HB_TAG('k', 'e', 'r', 'n'), HB_TAG('M', 'A', 'T', 'H'), HB_TAG('F', 'F', 'T', 'M'),
        HB_TAG('v', 'h', 'e', 'a'), HB_TAG('v', 'm', 't', 'x')}) {
    hb_set_add(drop, tag);
  }
  // Page content and /W use the original glyph ids, so the subset must not renumber them;
  // CIDToGIDMap Identity in Finish relies on this too.
  hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_RETAIN_GIDS | HB_SUBSET_FLAGS_NO_HINTING);
  hb_face_t* subset = hb_subset_or_fail(font.face, input);
  // Released before the result is tested, so the failure path does not leak it.
  hb_subset_input_destroy(input);
  if (subset == nullptr) {
    return base::Fail("text stamp: font file " + font.file.path + " cannot be subset");
  }
  hb_blob_t* blob = hb_face_reference_blob(subset);
  unsigned len = 0;
  const char* data = hb_blob_get_data(blob, &len);
  // Copies the bytes, since data points into the blob destroyed next. The empty literal stands in
  // for a null pointer.
  std::string program(data != nullptr ? data : "", len);
  hb_blob_destroy(blob);
  hb_face_destroy(subset);
  if (program.empty()) {
    return base::Fail("text stamp: font file " + font.file.path + " cannot be subset");
  }
  return program;
}

std::vector<std::pair<std::string, Ref>> EmbeddedStampFonts::Resources(const StampBlock& block) {
  // Keyed by font index, so a font used by many glyphs is listed once and the result is in index
  // order.
  std::map<size_t, Ref> fonts;
  for (const StampLine& line : block.lines) {
    for (const ShapedGlyph& g : line.glyphs) {
      auto [it, fresh] = used_.try_emplace(g.font);
      // The null object only fixes the reference that forms can use now; Finish replaces its
      // value.
      if (fresh) it->second.type0 = doc_.Add(Object::Null());
      std::u32string& text = it->second.glyphs[g.gid];
      // The glyph is recorded even when its text is empty, because it still needs an outline and a
      // width. A later use with text fills the gap, but never replaces text already there.
      if (text.empty()) text = g.text;
      fonts.emplace(g.font, it->second.type0);
    }
  }
  std::vector<std::pair<std::string, Ref>> out;
  for (const auto& [font, ref] : fonts) out.emplace_back(EmbeddedFontResource(font), ref);
  return out;
}

// Stops at the first error, which leaves the fonts not yet reached as null objects in the
// document.
base::Status EmbeddedStampFonts::Finish() {
  for (auto& [index, used] : used_) {
    auto loaded = fonts_.Get(index);
    if (!loaded) return base::Fail(loaded.error());
    const StampFont& font = **loaded;
    // An existing entry keeps its text. A new one is empty, so glyph 0 gets a width but no CMap
    // mapping.
    used.glyphs.try_emplace(0);  // .notdef, which every font program keeps
    auto program = SubsetFontProgram(font, used.glyphs);
    if (!program) return base::Fail(program.error());
    Dict file_dict;
    // This is the length of the program before compression, so it is taken from the data and not
    // from the packed stream.
    file_dict.Set("Length1", Object::Integer(static_cast<int64_t>(program->size())));
    auto file = AddFlateStream(doc_, *program, std::move(file_dict));
    if (!file) return base::Fail(file.error());
    auto to_unicode = AddFlateStream(doc_, ToUnicodeCMap(used.glyphs), Dict());
    if (!to_unicode) return base::Fail(to_unicode.error());

    // PDF font metrics are in thousandths of an em. With 2048 units to the em, a value of 1556
    // becomes 759.77 and is rounded to 760.
    const double scale = 1000.0 / font.upem;
    hb_font_extents_t extents{};
    hb_font_get_h_extents(font.font, &extents);
    hb_position_t cap_height = 0;
    // A font that gives no capital height falls back to its ascender.
    if (!hb_ot_metrics_get_position(font.font, HB_OT_METRICS_TAG_CAP_HEIGHT, &cap_height)) {
      cap_height = extents.ascender;
    }
    const std::array<int16_t, 4> box = HeaderBox(font);
    const std::string name = SubsetTag(used.glyphs) + "+" + PostScriptName(font);
    // The objects are added from the bottom up, since the CID font needs the descriptor's
    // reference and the Type0 font needs the CID font's. All three carry the same tagged name.
    const Ref descriptor = doc_.Add(Object::MakeDict(DictOf({
        {"Type", Name("FontDescriptor")},
        {"FontName", Object::Name(name)},
        {"Flags", Object::Integer(4)},  // symbolic: its glyphs are named by id
        {"FontBBox", Object::MakeArray(
                         {Number(std::round(box[0] * scale)), Number(std::round(box[1] * scale)),
                          Number(std::round(box[2] * scale)), Number(std::round(box[3] * scale))})},
        {"ItalicAngle", Object::Integer(0)},
        {"Ascent", Number(std::round(extents.ascender * scale))},
        {"Descent", Number(std::round(extents.descender * scale))},
        {"CapHeight", Number(std::round(cap_height * scale))},
        {"StemV", Object::Integer(80)},
        {"FontFile2", Object::Reference(*file)},
    })));
    const Ref cid_font = doc_.Add(Object::MakeDict(DictOf({
        {"Type", Name("Font")},
        {"Subtype", Name("CIDFontType2")},
        {"BaseFont", Object::Name(name)},
        {"CIDSystemInfo", Object::MakeDict(DictOf({
                              {"Registry", Object::String("Adobe")},
                              {"Ordering", Object::String("Identity")},
                              {"Supplement", Object::Integer(0)},
                          }))},
        {"FontDescriptor", Object::Reference(descriptor)},
        {"W", Object::MakeArray(GlyphWidths(font, used.glyphs))},
        {"CIDToGIDMap", Name("Identity")},
    })));
    // Fills the object reserved in Resources, so the references that forms already hold now lead
    // to the finished font.
    doc_.Set(used.type0, Object::MakeDict(DictOf({
                             {"Type", Name("Font")},
                             {"Subtype", Name("Type0")},
                             {"BaseFont", Object::Name(name)},
                             {"Encoding", Name("Identity-H")},
                             {"DescendantFonts", Object::MakeArray({Object::Reference(cid_font)})},
                             {"ToUnicode", Object::Reference(*to_unicode)},
                         })));
  }
  return {};
}

}  // namespace brisven::pdfcore
