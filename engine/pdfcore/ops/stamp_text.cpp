#include "engine/pdfcore/ops/stamp_text.h"

#include <cstdio>

#include "engine/pdfcore/ops/win_ansi.h"
#include "engine/pdfcore/version.h"

namespace brisven::pdfcore {
namespace {

std::string LocalMinute(const base::Clock& clock) {
  base::TimePoint now = clock.Now();
  base::CivilTime t = base::ToCivil(now, clock.LocalOffsetSeconds(now));
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02d-%02d %02d:%02d", static_cast<long long>(t.year),
                t.month, t.day, t.hour, t.minute);
  return buf;
}

}  // namespace

ExpandedText ExpandPlaceholders(std::string_view text, const PlaceholderValues& values) {
  ExpandedText out;
  out.text.reserve(text.size());
  bool introduced = false;
  for (char c : text) {
    if (!introduced) {
      if (c == '%') {
        introduced = true;
      } else {
        out.text.push_back(c);
      }
      continue;
    }
    switch (c) {
      case 'p':
        out.text += std::to_string(values.page);
        break;
      case 'P':
        out.text += std::to_string(values.page_count);
        break;
      case 't':
        out.text += LocalMinute(values.clock);
        break;
      case 'v':
        out.text += kToolkitVersion;
        break;
      case '%':
        out.text.push_back('%');
        continue;  // still introduces the next character
      default:
        out.text.push_back(c);
        introduced = false;
        continue;
    }
    out.substituted = true;
    introduced = false;
  }
  return out;
}

std::vector<std::string> SplitStampLines(std::string_view text) {
  std::vector<std::string> lines;
  for (;;) {
    size_t brk = text.find("\\n");
    if (brk == std::string_view::npos) break;
    lines.emplace_back(text.substr(0, brk));
    text.remove_prefix(brk + 2);
  }
  if (lines.empty() || !text.empty()) lines.emplace_back(text);
  return lines;
}

StampText InterpretStampText(std::string_view utf8, const PlaceholderValues& values) {
  ExpandedText expanded = ExpandPlaceholders(utf8, values);
  return StampText{SplitStampLines(ToWinAnsi(expanded.text)), expanded.substituted};
}

}  // namespace brisven::pdfcore
