/*
 * Checks how a label becomes lines: placeholder rules, local time, line breaks, the choice of
 * fonts and the length limit. Fixed clocks make the expected times exact, and the first three
 * tests call the single steps before the last two run the whole interpretation.
 */
#include "engine/pdfcore/ops/stamp_text.h"

#include <gtest/gtest.h>

#include "engine/pdfcore/limits.h"
#include "engine/pdfcore/toolkit_version.h"

namespace brisven::pdfcore {
namespace {

// 2026-03-01 13:05:59 UTC, shown one hour east of Greenwich.
const base::FixedClock kClock(base::FromCivilUtc(2026, 3, 1, 13, 5, 59), 3600);

TEST(ExpandPlaceholdersTest, PercentRules) {
  struct Case {
    std::string in, want;
  };
  const std::string v = kToolkitVersion;
  // In \"%%%P\" the second and third percent signs are each written out and still introduce what
  // follows, so P becomes the page count and the result is \"%%3\".
  const Case cases[] = {
      {"plain", "plain"},
      {"50%", "50"},
      {"100%% sure", "100% sure"},
      {"%x%", "x"},
      {"%%%", "%%"},
      {"%\xc3\xa9", "\xc3\xa9"},
      {"Page %p of %P", "Page 2 of 3"},
      {"%%p", "%2"},
      {"%%%P", "%%3"},
      {"%t", "2026-03-01 14:05"},
      {"v%v", "v" + v},
      {"%pp", "2p"},
  };
  for (const auto& c : cases) {
    // Page 2 of 3, so that mixing up %p and %P would show.
    ExpandedText got = ExpandPlaceholders(c.in, {2, 3, kClock});
    EXPECT_EQ(got.text, c.want) << c.in;
  }
}

TEST(ExpandPlaceholdersTest, TimeIsLocal) {
  // One hour east moves 23:30 into the next year; five hours west moves 00:05 back to the last day
  // of February.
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
  // Raw strings keep the backslash and the n as two characters, which is the break being tested.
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
  auto got = InterpretStampText("Caf\xc3\xa9 \xe2\x82\xac\\n%p/%P \xe6\x97\xa5\xe6\x9c\xac",
                                {1, 3, kClock});
  ASSERT_TRUE(got);
  // The accented e and the euro sign have single-byte codes, E9 and 80. The last two characters
  // have none and become one blank each, after the space already there.
  EXPECT_EQ(got->lines, (std::vector<std::string>{"Caf\xe9 \x80", "1/3   "}));
  // Two characters would be blanks: the lines go to the embedded fonts as
  // given.
  EXPECT_TRUE(got->embedded_fonts);
  EXPECT_EQ(got->utf8_lines,
            (std::vector<std::string>{"Caf\xc3\xa9 \xe2\x82\xac", "1/3 \xe6\x97\xa5\xe6\x9c\xac"}));

  auto plain = InterpretStampText("Caf\xc3\xa9 %p", {2, 3, kClock});
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->embedded_fonts);
  EXPECT_TRUE(plain->utf8_lines.empty());
  EXPECT_FALSE(StampTextNeedsEmbeddedFonts("Caf\xc3\xa9 %p of %P, %t"));
  EXPECT_TRUE(StampTextNeedsEmbeddedFonts("%p \xce\xa3"));
}

TEST(InterpretStampTextTest, RefusesALabelTooLongForAFooter) {
  const std::string most(limits::kMaxStampTextCharacters, 'x');
  EXPECT_TRUE(InterpretStampText(most, {7, 9, kClock}));
  // Characters, not bytes: 4096 two-byte characters still fit.
  std::string accented;
  for (size_t i = 0; i < limits::kMaxStampTextCharacters; ++i) accented += "\xc3\xa9";
  EXPECT_TRUE(InterpretStampText(accented, {7, 9, kClock}));
  const std::string want =
      "text stamp: the label on page 7 is longer than 4096 characters once its placeholders are "
      "filled in";
  // The first two labels reach 4097 characters only at their very end, the second through two page
  // numbers of one digit. The other two pass the limit early: each \"%p%P%t\" gives 1 + 1 + 16
  // characters, so expansion stops after 228 of the 100000 repeats.
  for (const std::string& text :
       {most + "y", most.substr(1) + "%p%p", std::string(100000, 'z'), [] {
          std::string t;
          for (int i = 0; i < 100000; ++i) t += "%p%P%t";
          return t;
        }()}) {
    auto got = InterpretStampText(text, {7, 9, kClock});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text(), want);
  }
}

}  // namespace
}  // namespace brisven::pdfcore
