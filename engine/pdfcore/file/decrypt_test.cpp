/*
 * Checks both halves of the decryption code. The parameter tests parse small dictionaries from
 * text and compare the fields or the exact error message. The value tests create a real handler
 * for each crypt method, encrypt known text with it, and expect DecryptValue to give that text
 * back in the form the object model holds.
 */
#include "engine/pdfcore/file/decrypt.h"

#include <gtest/gtest.h>

#include "engine/base/clock.h"
#include "engine/base/text.h"
#include "engine/pdfcore/syntax/parser.h"
#include "engine/pdfcore/syntax/strings.h"
#include "engine/pdfcore/unsupported.h"

namespace brisven::pdfcore {
namespace {

// Stands in for the resolver by returning its argument, so the dictionaries in these tests must
// hold direct values.
const Object& Same(const Object& v) { return v; }

// Returns a copy, which outlives the parsed object. The parse result is not checked, so the text
// must be a valid dictionary.
Dict ParseDict(std::string_view text) { return *syntax::ParseDirect(text, 0)->AsDict(); }

TEST(ReadEncryptionParamsTest, Fields) {
  // /O holds an escaped parenthesis and /U is written in hex (75 31 is "u1"), so both string forms
  // are covered along with their decoding.
  Dict d = ParseDict(
      "<</Filter /Standard /V 4 /R 4 /Length 128 /P 4294967292 /O (o\\)) /U <7531>"
      " /EncryptMetadata false /StmF /StdCF /StrF /Identity /EFF /StdCF"
      " /CF <</StdCF <</CFM /AESV2 /Length 16 /AuthEvent /EFOpen>> /Other <</CFM /None>>>>>>");
  auto p = ReadEncryptionParams(d, Same);
  ASSERT_TRUE(p) << p.error().text();
  EXPECT_EQ(p->filter, "Standard");
  EXPECT_FALSE(p->sub_filter);
  EXPECT_EQ(p->V, 4);
  EXPECT_EQ(p->R, 4);
  EXPECT_EQ(p->length_bits, 128);
  EXPECT_EQ(p->P, -4);  // the unsigned 32-bit form read as signed
  EXPECT_EQ(p->O, "o)");
  EXPECT_EQ(p->U, "u1");
  EXPECT_FALSE(p->encrypt_metadata);
  EXPECT_EQ(p->stm_f, "StdCF");
  EXPECT_EQ(p->str_f, "Identity");
  EXPECT_EQ(p->ef_f, "StdCF");
  ASSERT_EQ(p->crypt_filters.size(), 2u);
  EXPECT_EQ(p->crypt_filters["StdCF"].method, CryptMethod::AESV2);
  EXPECT_EQ(p->crypt_filters["StdCF"].length_bytes, 16);
  EXPECT_EQ(p->crypt_filters["StdCF"].auth_event, "EFOpen");
  EXPECT_EQ(p->crypt_filters["Other"].method, CryptMethod::Identity);
}

TEST(ReadEncryptionParamsTest, DefaultsAndErrors) {
  // The empty /O and /U must pass as present; /V, /Length and the crypt filter entries are left
  // out to show their defaults.
  auto p = ReadEncryptionParams(ParseDict("<</Filter /Standard /R 2 /O () /U () /P -4>>"), Same);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->V, 0);
  EXPECT_EQ(p->length_bits, 40);
  EXPECT_TRUE(p->encrypt_metadata);
  EXPECT_EQ(p->stm_f, "Identity");

  struct Case {
    const char* dict;
    const char* error;
  };
  // Each of the first five cases drops one required entry and keeps the others, so the message can
  // name only that one.
  const Case cases[] = {
      {"<</R 2 /O () /U () /P 0>>", "invalid encryption dictionary: /Filter is missing"},
      {"<</Filter /Standard /O () /U () /P 0>>", "invalid encryption dictionary: /R is missing"},
      {"<</Filter /Standard /R 2 /U () /P 0>>", "invalid encryption dictionary: /O is missing"},
      {"<</Filter /Standard /R 2 /O () /P 0>>", "invalid encryption dictionary: /U is missing"},
      {"<</Filter /Standard /R 2 /O () /U ()>>", "invalid encryption dictionary: /P is missing"},
      {"<</Filter /Standard /R 4 /O () /U () /P 0 /CF <</X <</CFM /Foo>>>>>>",
       "unsupported crypt filter method /Foo"},
  };
  for (const auto& c : cases) {
    auto r = ReadEncryptionParams(ParseDict(c.dict), Same);
    ASSERT_FALSE(r) << c.dict;
    EXPECT_EQ(r.error().text(), c.error);
    // The error type must agree with the message: only the unknown crypt method carries
    // Unsupported, while a missing entry is a plain error.
    EXPECT_EQ(r.error().Find<Unsupported>() != nullptr,
              std::string_view(c.error).starts_with("unsupported"));
  }
}

class DecryptValueTest : public ::testing::TestWithParam<CryptMethod> {
 protected:
  void SetUp() override {
    NewEncryptionRequest request;
    request.method = GetParam();
    request.owner_password = "owner";
    auto h = SecurityHandler::Create(request, "0123456789abcdef", random_);
    ASSERT_TRUE(h) << h.error().text();
    handler_ = std::make_unique<SecurityHandler>(std::move(*h));
  }
  // The fixed seed makes runs repeatable. SetUp and the test body draw from this one generator in
  // turn.
  base::SeededRandom random_{7};
  std::unique_ptr<SecurityHandler> handler_;
};

TEST_P(DecryptValueTest, StringsAndStreamsAreHeldDecrypted) {
  // The same number and generation are passed to the encrypt calls below. With RC4 and AESV2 the
  // key depends on them, so a mismatch would not decrypt.
  const Ref ref{12, 0};
  // Parentheses, a backslash, a line feed and a tab each need escaping, so the expected title
  // shows that the plain bytes were escaped again.
  const std::string title = "Hi (there)\\\n\t";
  const std::string subject = "\x01\xff";
  Dict info;
  info.Set("Title",
           Object::String(syntax::EscapeLiteral(handler_->EncryptString(12, 0, title, random_))));
  info.Set("Subject",
           Object::HexString(base::HexLower(handler_->EncryptString(12, 0, subject, random_))));
  info.Set("List", Object::MakeArray({Object::String(syntax::EscapeLiteral(
                       handler_->EncryptString(12, 0, "in array", random_)))}));
  // An indirect length, which decryption must replace: the ciphertext can be longer than the 18
  // plain bytes.
  info.Set("Length", Object::Reference({99, 0}));
  const std::string cipher = handler_->EncryptStream(12, 0, "0 g 0 0 10 10 re f", random_);
  Object stream = Object::Stream(info, SharedBytes::Own(cipher));

  DecryptValue(*handler_, ref, stream);
  const Dict& d = stream.AsStream()->dict;
  EXPECT_EQ(d.Get("Title").bytes(), "Hi \\(there\\)\\\\\\n\\t");
  EXPECT_EQ(d.Get("Subject").bytes(), "01ff");  // lower-case digits of the plain bytes
  EXPECT_EQ(d.Get("List").AsArray()->front().bytes(), "in array");
  EXPECT_EQ(stream.AsStream()->data.view(), "0 g 0 0 10 10 re f");
  EXPECT_EQ(d.Get("Length").AsInteger(), 18);  // a direct count replaces the reference
}

TEST_P(DecryptValueTest, IdentityCryptFilterStreamKeepsItsBytes) {
  Dict d = ParseDict(
      "<</Filter [/Crypt /FlateDecode] /DecodeParms [<</Name /Identity>> null]"
      " /Length 3>>");
  // The data is neither ciphertext nor Flate data. It stays "abc" because the first filter names
  // /Identity and DecryptValue runs no stream filters.
  Object stream = Object::Stream(d, SharedBytes::Own("abc"));
  DecryptValue(*handler_, {3, 0}, stream);
  EXPECT_EQ(stream.AsStream()->data.view(), "abc");
  EXPECT_EQ(stream.AsStream()->dict.Get("Length").AsInteger(), 3);
}

// Runs each TEST_P body once per method.
INSTANTIATE_TEST_SUITE_P(Methods, DecryptValueTest,
                         ::testing::Values(CryptMethod::RC4, CryptMethod::AESV2,
                                           CryptMethod::AESV3));

}  // namespace
}  // namespace brisven::pdfcore
