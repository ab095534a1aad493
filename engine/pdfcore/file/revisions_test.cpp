#include "engine/pdfcore/file/revisions.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;

namespace brisven::pdfcore {
namespace {

// A revision appended to `before`: its objects, then a table and a trailer
// (or, with `stream`, a cross-reference stream) that startxref names.
std::string Append(const std::string& before, const std::string& objects, bool stream = false,
                   const std::string& trailer_extra = "") {
  std::string out = before + objects;
  const size_t section = out.size();
  out += stream ? "9 0 obj<</Type /XRef" + trailer_extra + ">>stream\nxx\nendstream endobj\n"
                : "xref\n0 1\n0000000000 65535 f \ntrailer<<" + trailer_extra + ">>\n";
  return out + "startxref\n" + std::to_string(section) + "\n%%EOF\n";
}

TEST(RevisionsTest, EndsTrailingBytesAndUpdatesCutShort) {
  const std::string one = Append("%PDF-1.7\n", "1 0 obj<<>>endobj\n");
  const std::string two = Append(one, "2 0 obj<<>>endobj\n", false, "/Prev 27");
  const std::string streamed = Append(one, "2 0 obj<<>>endobj\n", true, "/Prev 27");
  // An embedded file stored as it is: its startxref names offsets of its
  // own bytes, not of this file's.
  const std::string embedded = Append("%PDF-1.7\n",
                                      "1 0 obj<</Length 60>>stream\n%PDF-1.4\nxref\ntrailer<<>>\n"
                                      "startxref\n9\n%%EOF\nendstream endobj\n");
  // The first-page trailer of a linearized file: startxref 0, or a /Prev
  // that points ahead to the main table.
  const std::string linearized_zero = Append(
      "%PDF-1.7\n1 0 obj<</Linearized 1>>endobj\nxref\ntrailer<</Prev 400>>\n"
      "startxref\n0\n%%EOF\n",
      "2 0 obj<<>>endobj\n");
  const std::string first_page = "%PDF-1.7\n1 0 obj<</Linearized 1>>endobj\n";
  const std::string linearized_ahead =
      Append(first_page + "xref\ntrailer<</Prev 400>>\nstartxref\n" +
                 std::to_string(first_page.size()) + "\n%%EOF\n",
             "2 0 obj<<>>endobj\n");
  // Its last startxref names the first-page table, whose /Prev names the
  // main table before that startxref.
  const std::string body = first_page + "xref\ntrailer<</Prev 120>>\nstartxref\n0\n%%EOF\n";
  const std::string main_table = body + std::string(120 - body.size(), ' ') + "xref\ntrailer<<>>\n";
  const std::string linearized_last =
      main_table + "startxref\n" + std::to_string(first_page.size()) + "\n%%EOF\n";
  struct Case {
    const char* name;
    std::string data;
    std::vector<size_t> ends;
    size_t trailing;
    bool unfinished;
  } cases[] = {
      {"one revision", one, {one.size()}, 0, false},
      {"an update", two, {one.size(), two.size()}, 0, false},
      {"an update with a cross-reference stream",
       streamed,
       {one.size(), streamed.size()},
       0,
       false},
      {"white space after", one + " \n\0"s, {one.size()}, 0, false},
      {"junk after", one + "garbage\xff", {one.size()}, 8, false},
      {"junk that mentions objects",
       one + "see object 3; no xref here, trailer",
       {one.size()},
       29,
       false},
      {"an update cut short", one + "2 0 obj<<>>endobj\nxref", {one.size()}, 19, true},
      {"a table cut short", one + "% comment\nxref\n0 1", {one.size()}, 14, true},
      {"cut short before any end", one.substr(0, 30), {}, 0, false},
      // A %%EOF that does not follow startxref and an offset (inside data,
      // in a comment) ends nothing.
      {"stray markers",
       Append("%PDF-1.7\n% %%EOF\nstream %%EOF endstream\n", ""),
       {Append("%PDF-1.7\n% %%EOF\nstream %%EOF endstream\n", "").size()},
       0,
       false},
      {"embedded file", embedded, {embedded.size()}, 0, false},
      {"linearized, startxref 0", linearized_zero, {linearized_zero.size()}, 0, false},
      {"linearized, first-page table", linearized_ahead, {linearized_ahead.size()}, 0, false},
      {"linearized, last startxref to the first page",
       linearized_last,
       {linearized_last.size()},
       0,
       false},
      // An offset before the revision it ends (into an earlier one) is not
      // an end of its own.
      {"offset into the revision before",
       one + "2 0 obj<<>>endobj\nstartxref\n27\n%%EOF\n",
       {one.size()},
       31,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto scan = ScanRevisions(c.data);
    ASSERT_TRUE(scan) << scan.error().text();
    EXPECT_EQ(scan->ends, c.ends);
    if (c.ends.empty()) continue;
    EXPECT_EQ(scan->trailing, c.trailing);
    EXPECT_EQ(scan->unfinished_update, c.unfinished);
  }
}

TEST(RevisionsTest, MoreRevisionsThanTheReaderFollowsIsAnError) {
  std::string data = "%PDF-1.7\n";
  for (int i = 0; i <= 1024; ++i) data = Append(data, "");
  auto scan = ScanRevisions(data);
  ASSERT_FALSE(scan);
  EXPECT_EQ(scan.error().text(), "more than 1024 revisions");
}

TEST(RevisionsTest, ManyMarkersNamingOneTableWithoutATrailerEndNothing) {
  // Each candidate end is looked at once: the table's missing trailer is
  // not searched for again through the whole file for every marker.
  std::string data = "%PDF-1.7\nxref\n0 1\n";
  for (int i = 0; i < 20000; ++i) data += "startxref\n9\n%%EOF\n";
  auto scan = ScanRevisions(data);
  ASSERT_TRUE(scan) << scan.error().text();
  EXPECT_TRUE(scan->ends.empty());
}

TEST(RevisionsTest, UpdatesShowInABackwardPrevEvenWhereOffsetsAreWrong) {
  const struct {
    const char* name;
    std::string data;
    bool updates;
  } cases[] = {
      {"an update's trailer", "%PDF-1.7\nxref\ntrailer<</Prev 9>>\n", true},
      {"an update's cross-reference stream", "%PDF-1.7\n5 0 obj<</Type /XRef /Prev 3>>", true},
      {"no /Prev", "%PDF-1.7\nxref\ntrailer<</Size 3>>\n", false},
      {"a linearized first-page trailer names what follows",
       "%PDF-1.7\nxref\ntrailer<</Prev 4000>>\n", false},
      {"an outline item's reference", "%PDF-1.7\n3 0 obj<</Prev 2 0 R /Next 4 0 R>>", false},
      {"another key", "%PDF-1.7\n3 0 obj<</Previous 2>>", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ShowsUpdates(c.data), c.updates) << c.name;
}

}  // namespace
}  // namespace brisven::pdfcore
