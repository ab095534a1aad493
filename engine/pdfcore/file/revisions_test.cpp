#include "engine/pdfcore/file/revisions.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;

namespace brisven::pdfcore {
namespace {

TEST(RevisionsTest, EndsTrailingBytesAndUpdatesCutShort) {
  const std::string one = "%PDF-1.7\n1 0 obj<<>>endobj\nxref\ntrailer<<>>\nstartxref\n9\n%%EOF\n";
  const std::string two = one + "2 0 obj<<>>endobj\ntrailer<<>>\nstartxref\n40\n%%EOF\r\n";
  struct Case {
    std::string data;
    std::vector<size_t> ends;
    size_t trailing;
    bool unfinished;
  } cases[] = {
      {one, {one.size()}, 0, false},
      {two, {one.size(), two.size()}, 0, false},
      {one + " \n\0"s, {one.size()}, 0, false},
      {one + "garbage\xff", {one.size()}, 8, false},
      {one + "2 0 obj<<>>endobj\nxref", {one.size()}, 19, true},
      {one.substr(0, 30), {}, 0, false},
      // A %%EOF that does not follow startxref and an offset (inside data,
      // in a comment) ends nothing.
      {"%PDF-1.7\n% %%EOF\nstream %%EOF endstream\nstartxref\n9\n%%EOF", {57}, 0, false},
  };
  for (const Case& c : cases) {
    auto scan = ScanRevisions(c.data);
    ASSERT_TRUE(scan) << scan.error().text();
    EXPECT_EQ(scan->ends, c.ends) << c.data;
    if (c.ends.empty()) continue;
    EXPECT_EQ(scan->trailing, c.trailing) << c.data;
    EXPECT_EQ(scan->unfinished_update, c.unfinished) << c.data;
  }
}

TEST(RevisionsTest, MoreRevisionsThanTheReaderFollowsIsAnError) {
  std::string data = "%PDF-1.7\n";
  for (int i = 0; i <= 1024; ++i) data += "startxref\n9\n%%EOF\n";
  auto scan = ScanRevisions(data);
  ASSERT_FALSE(scan);
  EXPECT_EQ(scan.error().text(), "more than 1024 revisions");
}

}  // namespace
}  // namespace brisven::pdfcore
