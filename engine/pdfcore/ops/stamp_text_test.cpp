#include "engine/pdfcore/ops/stamp_text.h"

#include <gtest/gtest.h>

#include "engine/pdfcore/version.h"

namespace brisven::pdfcore {
namespace {

// 2026-03-01 13:05:59 UTC, shown one hour east of Greenwich.
const base::FixedClock kClock(base::FromCivilUtc(2026, 3, 1, 13, 5, 59), 3600);

TEST(ExpandPlaceholdersTest, PercentRules) {
  struct Case {
    std::string in, want;
    bool substituted;
  };
  const std::string v = kToolkitVersion;
  const Case cases[] = {
      {"plain", "plain", false},
      {"50%", "50", false},
      {"100%% sure", "100% sure", false},
      {"%x%", "x", false},
      {"%%%", "%%", false},
      {"%\xc3\xa9", "\xc3\xa9", false},
      {"Page %p of %P", "Page 2 of 3", true},
      {"%%p", "%2", true},
      {"%%%P", "%%3", true},
      {"%t", "2026-03-01 14:05", true},
      {"v%v", "v" + v, true},
      {"%pp", "2p", true},
  };
  for (const auto& c : cases) {
    ExpandedText got = ExpandPlaceholders(c.in, {2, 3, kClock});
    EXPECT_EQ(got.text, c.want) << c.in;
    EXPECT_EQ(got.substituted, c.substituted) << c.in;
  }
}

TEST(ExpandPlaceholdersTest, TimeIsLocal) {
  base::FixedClock late(base::FromCivilUtc(2026, 12, 31, 23, 30, 0), 3600);
  EXPECT_EQ(ExpandPlaceholders("%t", {1, 1, late}).text, "2027-01-01 00:30");
  base::FixedClock west(base::FromCivilUtc(2026, 3, 1, 0, 5, 0), -5 * 3600);
  EXPECT_EQ(ExpandPlaceholders("%t", {1, 1, west}).text, "2026-02-28 19:05");
}

TEST(SplitStampLinesTest, BreakRules) {
  struct Case {
    std::string in;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"", {""}},
      {"one", {"one"}},
      {R"(a\nb)", {"a", "b"}},
      {R"(\na)", {"", "a"}},
      {R"(a\n)", {"a"}},
      {R"(\n)", {""}},
      {R"(a\n\nb)", {"a", "", "b"}},
      {R"(a\n\n)", {"a", ""}},
      {"a\nb", {"a\nb"}},  // a real line feed is not a break
      {R"(a\b)", {R"(a\b)"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitStampLines(c.in), c.want) << c.in;
}

TEST(InterpretStampTextTest, PlaceholdersThenEncodingThenLines) {
  StampText got = InterpretStampText("Caf\xc3\xa9 \xe2\x82\xac\\n%p/%P \xe6\x97\xa5\xe6\x9c\xac",
                                     {1, 3, kClock});
  EXPECT_TRUE(got.substituted);
  EXPECT_EQ(got.lines, (std::vector<std::string>{"Caf\xe9 \x80", "1/3   "}));
}

}  // namespace
}  // namespace brisven::pdfcore
