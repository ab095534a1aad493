/*
 * Pins down the exact bytes that passwords turn into before hashing: the PDFDocEncoding table, the
 * SASLprep form, the report of its first change, the refusal texts and the candidates tried on
 * opening. Each test walks a table of cases and traces the quoted input, so that a failure names
 * its row. The expected bytes matter more than they may seem, since a changed byte gives different
 * keys for the same password.
 */
#include "engine/pdfcore/security/password.h"

#include <gtest/gtest.h>

#include "engine/base/text.h"
#include "engine/pdfcore/security/pdf_doc_encoding.h"

namespace brisven::pdfcore {
namespace {

TEST(PdfDocEncoding, CodesWhereItDepartsFromLatin1) {
  struct Case {
    const char* utf8;
    const char* want;  // nullptr: not representable
  };
  // The accent row holds the first and last entries of the 0x18..0x1F block, and the euro sign
  // sits at the very end of the upper block, at 0xA0.
  const Case cases[] = {
      {"plain ASCII ~", "plain ASCII ~"},
      {"\t\n\r", "\t\n\r"},
      {"\u00e9\u00fc\u00ff\u00a1", "\xe9\xfc\xff\xa1"},
      {"\u02d8\u02dc", "\x18\x1f"},
      {"\u2022\u2020\u2122\ufb01\u017e", "\x80\x81\x92\x93\x9e"},
      {"\u20ac", "\xa0"},
      {"\u0141\u0131", "\x95\x9a"},
      {"\u00a0", nullptr},  // no-break space: 0xA0 is the euro sign here
      {"\u00ad", nullptr},  // soft hyphen: 0xAD is undefined
      {"\u0080", nullptr},
      {"\u007f", nullptr},
      {"\u0001", nullptr},
      {"\u0436", nullptr},
      {"\U0001F600", nullptr},
      {"\xc3", nullptr},      // truncated UTF-8
      {"\xc0\xaf", nullptr},  // overlong UTF-8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(base::Quote(c.utf8));
    auto got = Utf8ToPdfDoc(c.utf8);
    if (c.want == nullptr) {
      EXPECT_FALSE(got);
    } else {
      ASSERT_TRUE(got);
      EXPECT_EQ(*got, c.want);
    }
  }
  // A NUL needs a view with an explicit length; the table's const char* fields would end at it.
  EXPECT_FALSE(Utf8ToPdfDoc(std::string_view("a\0b", 3)));
}

TEST(PasswordPreparation, SaslPrepMapsNormalisesAndCuts) {
  struct Case {
    std::string in, want;
  };
  // The mid-character case is 128 bytes long, 126 plus two for U+00E9, so the cut at 127 keeps
  // only the lead byte 0xC3. The limit counts bytes, and the result need not be valid UTF-8.
  const Case cases[] = {
      {"Password1", "Password1"},
      {"a\u00a0b\u3000c", "a b c"},          // non-ASCII spaces become spaces
      {"pass\u00adwo\u200drd", "password"},  // mapped to nothing
      {"\uff21\u2168", "AIX"},               // NFKC compatibility forms
      {"e\u0301", "\u00e9"},                 // NFKC composition
      {"\U0001F600", "\U0001F600"},          // unassigned in Unicode 3.2: kept
      {std::string(130, 'x'), std::string(127, 'x')},
      {std::string(126, 'x') + "\u00e9", std::string(126, 'x') + "\xc3"},  // cut mid-character
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(base::Quote(c.in));
    auto got = PrepareAes256Password(c.in, "user");
    // A fatal assertion, because the next line dereferences the result.
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(*got, c.want);
  }
}

TEST(PasswordPreparation, FirstSaslprepChangeGivesCharacterPositionAndKind) {
  using K = SaslprepChange;
  struct Case {
    std::string in;
    size_t character;  // 0: SASLprep leaves the text alone or refuses it
    K kind;
  };
  const Case cases[] = {
      {"Password1", 0, K::Normalised},
      {"\u043f\u0430\u0440\u043e\u043b\u044c", 0, K::Normalised},  // Cyrillic, unchanged
      {"p\u00e4ss", 0, K::Normalised},
      {"", 0, K::Normalised},
      {"bell\a", 0, K::Normalised},  // refused: the writer says so
      {"a\u00a0b", 2, K::MappedToSpace},
      {"\u0436\u3000", 2, K::MappedToSpace},  // counts characters, not bytes
      {"pass\u00adwo\u200drd", 5, K::Removed},
      {"x\ufb01", 2, K::Normalised},   // ligature
      {"\uff21b", 1, K::Normalised},   // full-width letter
      {"ae\u0301", 2, K::Normalised},  // composed with the next character
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(base::Quote(c.in));
    const std::optional<SaslprepChangeAt> got = FirstSaslprepChange(c.in);
    // For these rows the kind column is only a filler and is not compared.
    if (c.character == 0) {
      EXPECT_FALSE(got);
      continue;
    }
    ASSERT_TRUE(got);
    EXPECT_EQ(got->character, c.character);
    EXPECT_EQ(got->kind, c.kind);
  }
}

TEST(PasswordPreparation, RefusalsNameThePasswordAndTheReason) {
  struct Case {
    std::string in;
    bool aes256;
    const char* want;
  };
  // The refused texts cover a control character, a right-to-left letter mixed with a Latin one, a
  // private-use character and an embedded NUL. Their expected texts stop at the colon, so the
  // reason that follows is not pinned.
  const Case cases[] = {
      {"bell\a", true, "owner password is refused by SASLprep: "},
      {"\u05d0a", true, "owner password is refused by SASLprep: "},
      {"priv\ue000", true, "owner password is refused by SASLprep: "},
      {std::string("nul\0x", 5), true, "owner password is refused by SASLprep: "},
      {"\xff", true, "owner password is not valid UTF-8"},
      {"\xff", false, "owner password is not valid UTF-8"},
      {"\u5bc6", false,
       "owner password contains a character that cannot be encoded in PDFDocEncoding for this "
       "cipher profile"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(base::Quote(c.in));
    auto got =
        c.aes256 ? PrepareAes256Password(c.in, "owner") : PrepareLegacyPassword(c.in, "owner");
    ASSERT_FALSE(got);
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(got.error().text().rfind(c.want, 0), 0u) << got.error().text();
  }
}

TEST(PasswordPreparation, OpenTriesPreparedThenRawBytes) {
  struct Case {
    int64_t revision;
    std::string in;
    std::vector<std::string> want;
  };
  // The order in each list counts, as the vectors are compared whole. For revision 4, U+00E9 gives
  // the single byte 0xE9 first and then its two UTF-8 bytes. The 130 letters give one candidate,
  // because the prepared and the raw form are equal once both are cut to 127.
  const Case cases[] = {
      {4, "abc", {"abc"}},           {4, "\u00e9", {"\xe9", "\u00e9"}},
      {4, "\u5bc6", {"\u5bc6"}},     {6, "a\u00a0b", {"a b", "a\u00a0b"}},
      {5, "bell\a", {"bell\a"}},     {6, std::string(130, 'y'), {std::string(127, 'y')}},
      {6, "\xff\xfe", {"\xff\xfe"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(base::Quote(c.in));
    EXPECT_EQ(PasswordCandidates(c.revision, c.in), c.want);
  }
}

}  // namespace
}  // namespace brisven::pdfcore
