/*
 * Checks how IndexObjectStream turns a header into members, and how MemberText and Find then look
 * those members up. The Header helper supplies /N and /First, while the data string holds the
 * number and offset pairs followed by the objects. In the tests that read members, /First equals
 * the byte length of the pairs, so a change to a header string means a change to that argument.
 */
#include "engine/pdfcore/file/object_stream.h"

#include <gtest/gtest.h>

#include "engine/pdfcore/limits.h"

namespace brisven::pdfcore {
namespace {

Dict Header(int64_t n, int64_t first) {
  Dict d;
  d.Set("N", Object::Integer(n));
  d.Set("First", Object::Integer(first));
  return d;
}

TEST(ObjectStreamTest, MemberTextRunsToTheNextOffset) {
  // The pairs take 16 bytes, so offsets 0, 9 and 16 become 16, 25 and 32 in the data.
  std::string data = "11 0 12 9 13 16 <</A 1>>\n(x)\r\n  [1 2]";
  auto index = IndexObjectStream(Header(3, 16), data);
  ASSERT_TRUE(index) << index.error().text();
  ASSERT_EQ(index->members.size(), 3u);
  EXPECT_EQ(index->members[1].num, 12u);
  EXPECT_EQ(index->MemberText(0), "<</A 1>>\n");
  EXPECT_EQ(index->MemberText(1), "(x)\r\n  ");
  EXPECT_EQ(index->MemberText(2), "[1 2]");
  EXPECT_EQ(index->MemberText(3), std::nullopt);
  EXPECT_EQ(index->Find(13, 2), 2u);
  EXPECT_EQ(index->Find(13, 0), 2u);  // a wrong hint is looked past
  EXPECT_EQ(index->Find(14, 0), std::nullopt);
}

TEST(ObjectStreamTest, OffsetsRunningBackwardsGiveNoText) {
  // Member 0 starts at 8 + 6 = 14 and member 1 at 8 + 0 = 8, so only member 1, which runs to the
  // end, has text.
  std::string data = "1 6 2 0 (a)   (b)";
  auto index = IndexObjectStream(Header(2, 8), data);
  ASSERT_TRUE(index);
  EXPECT_EQ(index->MemberText(0), std::nullopt);
  EXPECT_EQ(index->MemberText(1), "(a)   (b)");
}

TEST(ObjectStreamTest, ShortHeaderKeepsWhatItHas) {
  // Object 2 has no offset before byte 6, so its half pair is dropped.
  auto index = IndexObjectStream(Header(5, 6), "1 0 2 (x)");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->members.size(), 1u);
  // An offset past the data ends the header too.
  auto past = IndexObjectStream(Header(2, 9), "1 0 2 99 (x)");
  ASSERT_TRUE(past);
  EXPECT_EQ(past->members.size(), 1u);
}

TEST(ObjectStreamTest, CountAndFirstAreChecked) {
  EXPECT_FALSE(IndexObjectStream(Header(-1, 0), "x"));
  EXPECT_FALSE(IndexObjectStream(Header(limits::kMaxObjectsPerStream + 1, 0), "x"));
  // The limit itself is allowed, and a header that yields no pairs is no error.
  EXPECT_TRUE(IndexObjectStream(Header(limits::kMaxObjectsPerStream, 0), "x"));
  // /First 2 lies past the single byte of data.
  EXPECT_FALSE(IndexObjectStream(Header(1, 2), "x"));
  EXPECT_FALSE(IndexObjectStream(Dict(), "x"));
}

}  // namespace
}  // namespace brisven::pdfcore
