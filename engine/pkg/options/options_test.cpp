/*
 * Pins down what Parse and parseBool accept, what they refuse and the exact error texts. The
 * tables each hold a list of option texts with the expected fields or message, and every row calls
 * Parse anew, so no state passes between rows. Changing an error's wording in options.cpp means
 * changing the rows here too.
 */
#include "engine/pkg/options/options.h"

#include <gtest/gtest.h>

namespace brisven::options {
namespace {

TEST(OptionsTest, DefaultsForEmptyList) {
  auto o = Parse({});
  ASSERT_TRUE(o);
  EXPECT_EQ(o->TimeoutMs, 60000);
  EXPECT_EQ(o->MaxInputMB, 200);
  EXPECT_EQ(o->MaxMemoryMB, 512);
  EXPECT_FALSE(o->RejectWeakCrypto);
  EXPECT_EQ(o->StrongRevision, 5);
}

// The first text of a row labels its failures, so each row needs at least one text. In the third
// row 6 is stored first and then replaced by 5, showing that the last text wins.
TEST(OptionsTest, StrongRevisionIsFiveOrSixAndNothingElse) {
  const std::pair<std::vector<std::string>, int64_t> accepted[] = {
      {{"strong_revision=6"}, 6},
      {{" strong_revision = +5 "}, 5},
      {{"strong_revision=6", "strong_revision=5"}, 5},
      {{"STRONG_REVISION=7"}, 5},  // another key, ignored like every unknown one
  };
  for (const auto& [in, want] : accepted) {
    auto o = Parse(in);
    // The streamed o.error() is evaluated only when the assertion fails, which is the one case
    // where o holds an error.
    ASSERT_TRUE(o) << in[0] << ": " << o.error().text();
    EXPECT_EQ(o->StrongRevision, want) << in[0];
  }
  // "-6" is a valid integer outside the two allowed values, while "6.0" is no decimal integer at
  // all. Both end in the same message.
  for (const char* value : {"7", "4", "0", "-6", "six", "6.0", "R6"}) {
    auto o = Parse({std::string("strong_revision=") + value});
    ASSERT_FALSE(o) << value;
    EXPECT_EQ(o.error().text(), std::string("invalid strong_revision value \"") + value + "\"");
  }
}

TEST(OptionsTest, AcceptedValues) {
  struct Case {
    std::vector<std::string> in;
    int64_t timeout, max_input, max_memory;
    bool weak;
  };
  // Each row lists all four fields, so a text that changed a field other than its own would show
  // up. The row with multi-byte characters around timeout_ms=7 shows that trimming covers more
  // than ASCII blanks, and INT64_MAX shows that max_memory_mb has no upper limit below the type's
  // own.
  const Case cases[] = {
      {{"timeout_ms=0"}, 0, 200, 512, false},
      {{"max_input_mb=1"}, 60000, 1, 512, false},
      {{"max_input_mb=+250"}, 60000, 250, 512, false},
      {{" timeout_ms = 500 "}, 500, 200, 512, false},
      {{"\xc2\xa0timeout_ms=7\xe3\x80\x80"}, 7, 200, 512, false},
      {{"timeout_ms=-0"}, 0, 200, 512, false},
      {{"TIMEOUT_MS=5", "color=blue"}, 60000, 200, 512, false},
      {{"timeout_ms=100", "timeout_ms=200"}, 200, 200, 512, false},
      {{"max_memory_mb=9223372036854775807"}, 60000, 200, INT64_MAX, false},
      {{"reject_weak_crypto=YES"}, 60000, 200, 512, true},
      {{"reject_weak_crypto=On"}, 60000, 200, 512, true},
      {{"reject_weak_crypto=TRUE"}, 60000, 200, 512, true},
      {{"reject_weak_crypto=1"}, 60000, 200, 512, true},
      {{"reject_weak_crypto=1", "reject_weak_crypto=off"}, 60000, 200, 512, false},
  };
  for (const auto& c : cases) {
    auto o = Parse(c.in);
    ASSERT_TRUE(o) << c.in[0] << ": " << o.error().text();
    EXPECT_EQ(o->TimeoutMs, c.timeout) << c.in[0];
    EXPECT_EQ(o->MaxInputMB, c.max_input) << c.in[0];
    EXPECT_EQ(o->MaxMemoryMB, c.max_memory) << c.in[0];
    EXPECT_EQ(o->RejectWeakCrypto, c.weak) << c.in[0];
  }
}

TEST(OptionsTest, RefusedValues) {
  struct Case {
    std::vector<std::string> in;
    std::string want;
  };
  // Format errors quote the whole text untrimmed, as in " =5", while value errors quote the
  // trimmed value. "color=" is refused although its key is unknown, because the empty check comes
  // before the key is looked at. In the last row the input is one byte, but the raw string expects
  // four visible characters, so the quoting has to escape it.
  const Case cases[] = {
      {{"timeout_ms=-1"}, R"(invalid timeout_ms value "-1")"},
      {{"timeout_ms=abc"}, R"(invalid timeout_ms value "abc")"},
      {{"timeout_ms=5=6"}, R"(invalid timeout_ms value "5=6")"},
      {{"timeout_ms=1e3"}, R"(invalid timeout_ms value "1e3")"},
      {{"timeout_ms=0x10"}, R"(invalid timeout_ms value "0x10")"},
      {{"timeout_ms=1_000"}, R"(invalid timeout_ms value "1_000")"},
      {{"timeout_ms=99999999999999999999"}, R"(invalid timeout_ms value "99999999999999999999")"},
      {{"max_input_mb=0"}, R"(invalid max_input_mb value "0")"},
      {{"max_memory_mb=0"}, R"(invalid max_memory_mb value "0")"},
      {{"max_memory_mb=-3"}, R"(invalid max_memory_mb value "-3")"},
      {{"timeout_ms"}, R"(invalid engine-opt format "timeout_ms" (expected key=value))"},
      {{"=5"}, R"(invalid engine-opt format "=5" (empty key))"},
      {{" =5"}, R"(invalid engine-opt format " =5" (empty key))"},
      {{"timeout_ms="}, R"(invalid engine-opt format "timeout_ms=" (empty value))"},
      {{"timeout_ms=  "}, R"(invalid engine-opt format "timeout_ms=  " (empty value))"},
      {{"color="}, R"(invalid engine-opt format "color=" (empty value))"},
      {{"reject_weak_crypto=y"}, R"(invalid reject_weak_crypto value "y")"},
      {{"timeout_ms=1", "max_input_mb=x"}, R"(invalid max_input_mb value "x")"},
      {{"timeout_ms=\xff"}, R"(invalid timeout_ms value "\xff")"},
  };
  for (const auto& c : cases) {
    auto o = Parse(c.in);
    // Must stop the test on failure, since reading error() from a result that holds a value is
    // undefined.
    ASSERT_FALSE(o) << c.in[0];
    EXPECT_EQ(o.error().text(), c.want);
  }
}

// Mixed case is accepted, but the error repeats the text as given: "Maybe", not "maybe".
TEST(OptionsTest, ParseBool) {
  EXPECT_EQ(parseBool("off").value(), false);
  EXPECT_EQ(parseBool("No").value(), false);
  EXPECT_EQ(parseBool("yEs").value(), true);
  ASSERT_FALSE(parseBool("Maybe"));
  EXPECT_EQ(parseBool("Maybe").error().text(), "invalid bool: Maybe");
}

}  // namespace
}  // namespace brisven::options
