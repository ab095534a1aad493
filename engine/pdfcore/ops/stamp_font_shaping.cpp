#include "engine/pdfcore/ops/stamp_font_shaping.h"

#include <fribidi.h>
#include <hb.h>

#include <algorithm>
#include <map>

#include "engine/base/text.h"

namespace brisven::pdfcore {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

std::u32string DecodeLine(std::string_view utf8) {
  std::u32string out;
  while (!utf8.empty()) {
    std::optional<base::DecodedRune> r = base::DecodeUtf8(utf8);
    if (!r) {
      out.push_back(kReplacement);
      utf8.remove_prefix(1);
      continue;
    }
    out.push_back(r->rune);
    utf8.remove_prefix(r->size);
  }
  return out;
}

// Characters that belong to the one before them: marks, joiners and
// variation selectors stay in that character's font when it has them.
bool Clings(char32_t c) {
  switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), c)) {
    case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
      return true;
    default:
      return c == 0x200C || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) ||
             (c >= 0xE0100 && c <= 0xE01EF);
  }
}

// Characters shown as nothing (joiners, direction marks, variation
// selectors, ...): shaping hides them whether a font has them or not.
bool DefaultIgnorable(char32_t c) {
  return c == 0x00AD || c == 0x034F || c == 0x061C || (c >= 0x115F && c <= 0x1160) ||
         (c >= 0x17B4 && c <= 0x17B5) || (c >= 0x180B && c <= 0x180F) ||
         (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x206F) || c == 0x3164 || (c >= 0xFE00 && c <= 0xFE0F) ||
         c == 0xFEFF || c == 0xFFA0 || (c >= 0x1BCA0 && c <= 0x1BCA3) ||
         (c >= 0x1D173 && c <= 0x1D17A) || (c >= 0xE0000 && c <= 0xE0FFF);
}

struct Run {
  size_t start = 0, end = 0;
  size_t font = 0;
  FriBidiLevel level = 0;
  hb_script_t script = HB_SCRIPT_COMMON;
};

// Unicode's rule L2: from the highest level down to the lowest odd one,
// every stretch of runs at that level or above is reversed.
void OrderForDisplay(std::vector<Run>& runs) {
  if (runs.empty()) return;
  int highest = 0, lowest_odd = 127;
  for (const Run& r : runs) {
    highest = std::max<int>(highest, r.level);
    if (r.level % 2 == 1) lowest_odd = std::min<int>(lowest_odd, r.level);
  }
  for (int level = highest; level >= lowest_odd && level > 0; --level) {
    for (size_t i = 0; i < runs.size();) {
      if (runs[i].level < level) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < runs.size() && runs[j].level >= level) ++j;
      std::reverse(runs.begin() + static_cast<std::ptrdiff_t>(i),
                   runs.begin() + static_cast<std::ptrdiff_t>(j));
      i = j;
    }
  }
}

}  // namespace

base::Result<ShapedLine> ShapeStampLine(std::string_view utf8, StampFonts& fonts) {
  ShapedLine out;
  const std::u32string logical = DecodeLine(utf8);
  const size_t n = logical.size();
  if (n == 0) return out;

  // Each character's font; one no font has becomes a blank in the first.
  std::u32string text = logical;
  std::vector<size_t> font_of(n, 0);
  for (size_t i = 0; i < n; ++i) {
    const char32_t c = logical[i];
    std::optional<size_t> font;
    if (c != kReplacement) {
      if (i > 0 && Clings(c) && text[i - 1] == logical[i - 1]) {
        auto covers = fonts.Covers(font_of[i - 1], c);
        if (!covers) return base::Fail(covers.error());
        if (*covers) font = font_of[i - 1];
      }
      if (!font) {
        auto first = fonts.FirstCovering(c);
        if (!first) return base::Fail(first.error());
        font = *first;
      }
      if (!font && DefaultIgnorable(c)) font = i > 0 ? font_of[i - 1] : 0;
    }
    if (!font) {
      out.undrawn.push_back(c);
      text[i] = U' ';
      font = 0;
    }
    font_of[i] = *font;
  }
  out.drawn = text;

  // Embedding levels for the line as a paragraph of its own, its direction
  // taken from its first strong character.
  std::vector<FriBidiChar> chars(logical.begin(), logical.end());
  std::vector<FriBidiCharType> types(n);
  std::vector<FriBidiBracketType> brackets(n);
  std::vector<FriBidiLevel> levels(n);
  const auto len = static_cast<FriBidiStrIndex>(n);
  fribidi_get_bidi_types(chars.data(), len, types.data());
  fribidi_get_bracket_types(chars.data(), len, types.data(), brackets.data());
  FriBidiParType direction = FRIBIDI_PAR_ON;
  if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), len, &direction,
                                          levels.data()) == 0) {
    return base::Fail("text stamp: the label's text direction cannot be resolved");
  }
  // Rule L1 (trailing white space back at the paragraph's level); no text
  // is reordered here.
  if (fribidi_reorder_line(FRIBIDI_FLAGS_DEFAULT, types.data(), len, 0, direction, levels.data(),
                           nullptr, nullptr) == 0) {
    return base::Fail("text stamp: the label's text direction cannot be resolved");
  }

  // Runs of one level, font and script; common and inherited characters
  // join the run they are in.
  hb_unicode_funcs_t* ucd = hb_unicode_funcs_get_default();
  std::vector<Run> runs;
  for (size_t i = 0; i < n; ++i) {
    hb_script_t script = hb_unicode_script(ucd, text[i]);
    const bool neutral =
        script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED || script == HB_SCRIPT_UNKNOWN;
    if (!runs.empty()) {
      Run& last = runs.back();
      if (last.level == levels[i] && last.font == font_of[i] &&
          (neutral || last.script == HB_SCRIPT_COMMON || last.script == script)) {
        if (!neutral) last.script = script;
        last.end = i + 1;
        continue;
      }
    }
    runs.push_back({i, i + 1, font_of[i], levels[i], neutral ? HB_SCRIPT_COMMON : script});
  }
  OrderForDisplay(runs);

  hb_buffer_t* buffer = hb_buffer_create();
  for (const Run& run : runs) {
    auto font = fonts.Get(run.font);
    if (!font) {
      hb_buffer_destroy(buffer);
      return base::Fail(font.error());
    }
    hb_buffer_clear_contents(buffer);
    hb_buffer_add_utf32(buffer, reinterpret_cast<const uint32_t*>(text.data()), static_cast<int>(n),
                        static_cast<unsigned>(run.start), static_cast<int>(run.end - run.start));
    hb_buffer_set_direction(buffer, run.level % 2 == 1 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    if (run.script != HB_SCRIPT_COMMON) hb_buffer_set_script(buffer, run.script);
    hb_buffer_set_cluster_level(buffer, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
    hb_buffer_guess_segment_properties(buffer);
    hb_shape((*font)->font, buffer, nullptr, 0);

    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
    // Where each cluster's characters end: at the next cluster's start.
    std::map<uint32_t, uint32_t> cluster_end;
    for (unsigned g = 0; g < count; ++g) cluster_end[info[g].cluster] = 0;
    for (auto it = cluster_end.begin(); it != cluster_end.end(); ++it) {
      auto next = std::next(it);
      it->second = next == cluster_end.end() ? static_cast<uint32_t>(run.end) : next->first;
    }
    const double em = (*font)->upem;
    for (unsigned g = 0; g < count; ++g) {
      ShapedGlyph glyph;
      glyph.font = run.font;
      glyph.gid = info[g].codepoint;
      glyph.advance = pos[g].x_advance / em;
      glyph.x_offset = pos[g].x_offset / em;
      glyph.y_offset = pos[g].y_offset / em;
      glyph.width = hb_font_get_glyph_h_advance((*font)->font, glyph.gid) / em;
      auto end = cluster_end.find(info[g].cluster);
      if (end->second != 0) {
        glyph.text = text.substr(info[g].cluster, end->second - info[g].cluster);
        end->second = 0;  // the cluster's other glyphs stand for nothing more
      }
      out.glyphs.push_back(std::move(glyph));
    }
  }
  hb_buffer_destroy(buffer);
  return out;
}

}  // namespace brisven::pdfcore
