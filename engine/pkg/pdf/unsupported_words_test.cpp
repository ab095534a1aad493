/*
 * Runs one table of error texts through SaysUnsupported with both word sets and compares each
 * answer with its expected pair.
 */
#include "engine/pkg/pdf/unsupported_words.h"

#include <gtest/gtest.h>

namespace brisven::pdf {
namespace {

TEST(SaysUnsupportedTest, WordsAnywhereCaseSensitive) {
  struct Case {
    const char* text;
    bool unsupported;
    bool unsupported_or_feature;
  };
  // The path rows pin that a file name counts: "/in/feature.pdf" matches the wider set only.
  // "Unsupported hash algorithm" and "Feature" match neither set, since the search does not fold
  // case.
  const Case cases[] = {
      {"unsupported filter /DCTDecode", true, true},
      {"unsupported feature for PDF 1.6: portable collections (/Collection) (PDF 1.7)", true, true},
      {"cannot open \"/in/feature.pdf\": No such file or directory", false, true},
      {"cannot open \"/in/unsupported.pdf\": No such file or directory", true, true},
      {"invalid encryption dictionary: /O is missing", false, false},
      {"Unsupported hash algorithm", false, false},
      {"Feature", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SaysUnsupported(c.text, UnsupportedWords::kUnsupported), c.unsupported);
    EXPECT_EQ(SaysUnsupported(c.text, UnsupportedWords::kUnsupportedOrFeature),
              c.unsupported_or_feature);
  }
}

}  // namespace
}  // namespace brisven::pdf
