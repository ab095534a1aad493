/*
 * Pins down the flag syntax, the exact error texts and the path cleaning through the public
 * functions alone, with no files touched. The flag tests feed argument lists to ParseSecureFlags
 * and check the fields or the message that come back; the path test compares a table of inputs
 * with their cleaned forms.
 */
#include "engine/cmd/brisven-engine/flags.h"

#include <gtest/gtest.h>

namespace brisven::cmd {
namespace {

// Mixes both dash styles and both value forms in one call. The second --in replaces the first,
// whereas engine-opt values add up and keep their spaces.
TEST(FlagsTest, Syntax) {
  auto f =
      ParseSecureFlags({"-in", "a.pdf", "--out=b.pdf", "--policy", "p.json",
                        "-receipt=", "--engine-opt", " x=1 ", "-engine-opt=y=2", "--in", "c.pdf"});
  ASSERT_TRUE(f);
  EXPECT_EQ(f->in, "c.pdf");
  EXPECT_EQ(f->out, "b.pdf");
  EXPECT_EQ(f->policy, "p.json");
  EXPECT_EQ(f->receipt, "");
  EXPECT_EQ(f->engineOpts.String(), " x=1 ,y=2");
  EXPECT_EQ(missingFlags(*f), std::vector<std::string>{"--receipt"});
}

// Parsing succeeds in these cases although flags are missing, since what follows the stopping
// point is ignored rather than rejected.
TEST(FlagsTest, StopsAtNonFlagAndDoubleDash) {
  auto f = ParseSecureFlags({"--in", "a.pdf", "extra", "--out", "b.pdf"});
  ASSERT_TRUE(f);
  EXPECT_EQ(missingFlags(*f), (std::vector<std::string>{"--out", "--policy", "--receipt"}));
  f = ParseSecureFlags({"--in", "a", "--", "--out", "b"});
  ASSERT_TRUE(f);
  EXPECT_EQ(f->out, "");
  // The unknown --bogus would be an error if the lone "-" had not ended the walk.
  f = ParseSecureFlags({"--in", "a", "-", "--bogus"});
  ASSERT_TRUE(f);
  // A flag-like argument is still consumed as the value of --in, which leaves --out unset.
  f = ParseSecureFlags({"--in", "--out", "b.pdf"});
  ASSERT_TRUE(f);
  EXPECT_EQ(f->in, "--out");
  EXPECT_EQ(f->out, "");
}

TEST(FlagsTest, HelpAndErrors) {
  for (const char* h : {"-h", "--h", "-help", "--help", "-help=1"}) {
    // The trailing --bogus proves that help stops the walk before later arguments are judged.
    auto f = ParseSecureFlags({"--in", "a.pdf", h, "--bogus"});
    ASSERT_TRUE(f) << h;
    EXPECT_TRUE(f->helpRequested) << h;
  }
  struct Case {
    std::vector<std::string> args;
    std::string want;
  };
  // The first case is the reverse of the help test: an unknown flag ahead of -h wins. Messages
  // show one dash however many were typed, except for bad syntax, which quotes the argument whole.
  const Case cases[] = {
      {{"--bogus", "-h"}, "flag provided but not defined: -bogus"},
      {{"-Bogus=3"}, "flag provided but not defined: -Bogus"},
      {{"-IN", "x"}, "flag provided but not defined: -IN"},
      {{"---in"}, "bad flag syntax: ---in"},
      {{"-=x"}, "bad flag syntax: -=x"},
      {{"--in"}, "flag needs an argument: -in"},
      {{"--engine-opt", ""},
       R"(invalid value "" for flag -engine-opt: engine-opt must be non-empty)"},
      {{"--engine-opt=  "},
       R"(invalid value "  " for flag -engine-opt: engine-opt must be non-empty)"},
      {{"--engine-opt", "\t"},
       R"(invalid value "\t" for flag -engine-opt: engine-opt must be non-empty)"},
  };
  for (const auto& c : cases) {
    auto f = ParseSecureFlags(c.args);
    ASSERT_FALSE(f) << c.want;
    EXPECT_EQ(f.error().text(), c.want);
  }
}

// Covers doubled slashes, leading ".." with and without a root, and a drive-like prefix treated as
// an ordinary element.
TEST(CleanPathTest, PosixRules) {
  const std::pair<const char*, const char*> cases[] = {
      {"out//sub/./x.pdf", "out/sub/x.pdf"},
      {"/a/../b/", "/b"},
      {"/../x", "/x"},
      {"../../x", "../../x"},
      {"a/../..", ".."},
      {"./", "."},
      {"a/b/..", "a"},
      {"///", "/"},
      {"C:/docs/../in.pdf", "C:/in.pdf"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(CleanPath(in), want) << in;
}

}  // namespace
}  // namespace brisven::cmd
