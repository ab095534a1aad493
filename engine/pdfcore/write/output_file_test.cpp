/*
 * Checks OutputFile against real files: what the destination and its .tmp neighbour hold before
 * and after Commit, which permission bits the temporary carries, and how failures are worded. A
 * test takes an output from Create, writes to it, and then commits it or lets it go out of scope;
 * the result is looked at from outside, with the base file helpers and stat, so that buffering
 * inside the object cannot hide an error.
 */
#include "engine/pdfcore/write/output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "engine/base/file.h"

namespace brisven::pdfcore::write {
namespace {

namespace fs = std::filesystem;

// Gives a test its own empty directory, so that fixed names such as doc.pdf can be used again in
// the next one.
class OutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep concurrent runs and different tests apart.
    dir_ = fs::temp_directory_path() /
           ("outfile-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // An earlier run that died may have had the same process id; its files must not leak in.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const char* name) const { return (dir_ / name).string(); }
  static mode_t ModeOf(const std::string& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 0777;
  }

  fs::path dir_;
};

TEST_F(OutputFileTest, CommitReplacesTheDestinationWithEverythingWritten) {
  const std::string dest = Path("doc.pdf");
  ASSERT_TRUE(base::WriteWholeFile(dest, "old", 0644));
  auto out = OutputFile::Create(dest);
  ASSERT_TRUE(out) << out.error().text();
  // Pieces below, across and above the buffer size.
  std::string expected;
  // The buffer holds 262,144 bytes, so 700,000 and 3,000,000 exceed it, and the last 5 bytes must
  // still land behind them.
  for (size_t n : {size_t{10}, size_t{700'000}, size_t{3'000'000}, size_t{5}}) {
    // The letter follows from the length so far: 0, 10, 700,010 and 3,700,010 give a, k, m and c,
    // so swapped pieces would show.
    std::string piece(n, static_cast<char>('a' + expected.size() % 26));
    out->Write(piece);
    expected += piece;
    EXPECT_EQ(out->offset(), expected.size());
  }
  EXPECT_TRUE(base::PathExists(dest + ".tmp"));
  ASSERT_TRUE(out->Commit());
  EXPECT_EQ(*base::ReadWholeFile(dest), expected);
  EXPECT_FALSE(base::PathExists(dest + ".tmp"));
}

TEST_F(OutputFileTest, AbandonedOutputLeavesTheDestinationAndNoTemporary) {
  const std::string dest = Path("doc.pdf");
  ASSERT_TRUE(base::WriteWholeFile(dest, "original bytes", 0644));
  {
    // The inner scope ends without a Commit, so the destructor has run before the checks.
    auto out = OutputFile::Create(dest);
    ASSERT_TRUE(out);
    out->Write("half a document");
  }
  EXPECT_EQ(*base::ReadWholeFile(dest), "original bytes");
  EXPECT_FALSE(base::PathExists(dest + ".tmp"));
}

TEST_F(OutputFileTest, TemporaryTakesThePermissionsOfTheFileItReplaces) {
  // The mask belongs to the whole process and is fixed here to make the new file's mode known:
  // 0666 & ~022 = 0644.
  const mode_t old_mask = ::umask(022);
  struct Case {
    const char* name;
    int existing;  // -1: no file there yet
    mode_t want;
  } cases[] = {
      {"private.pdf", 0600, 0600},
      {"shared.pdf", 0664, 0664},
      {"new.pdf", -1, 0644},  // 0666 less the mask
  };
  for (const Case& c : cases) {
    const std::string dest = Path(c.name);
    if (c.existing >= 0) {
      ASSERT_TRUE(base::WriteWholeFile(dest, "x", 0600));
      // chmod ignores the mask; 0664 asked for at creation would come out as 0644.
      ASSERT_EQ(::chmod(dest.c_str(), static_cast<mode_t>(c.existing)), 0);
    }
    auto out = OutputFile::Create(dest);
    ASSERT_TRUE(out);
    EXPECT_EQ(ModeOf(out->temp_path()), c.want) << c.name << " while writing";
    ASSERT_TRUE(out->Commit());
    EXPECT_EQ(ModeOf(dest), c.want) << c.name;
  }
  ::umask(old_mask);
}

TEST_F(OutputFileTest, LeftoverTemporaryIsTruncatedAndNarrowed) {
  const std::string dest = Path("doc.pdf");
  ASSERT_TRUE(base::WriteWholeFile(dest, "x", 0600));
  ASSERT_TRUE(base::WriteWholeFile(dest + ".tmp", "stale leftover", 0666));
  ASSERT_EQ(::chmod((dest + ".tmp").c_str(), 0666), 0);
  auto out = OutputFile::Create(dest);
  ASSERT_TRUE(out);
  EXPECT_EQ(ModeOf(out->temp_path()), 0600u);
  out->Write("new");
  ASSERT_TRUE(out->Commit());
  // "new" is shorter than the leftover, whose tail would show if it were not truncated.
  EXPECT_EQ(*base::ReadWholeFile(dest), "new");
}

TEST_F(OutputFileTest, PlantedLinkAtTheTemporaryNameIsNotFollowed) {
  const std::string dest = Path("doc.pdf");
  const std::string victim = Path("victim");
  ASSERT_TRUE(base::WriteWholeFile(victim, "keep me", 0644));
  // Opening through the link would truncate the victim, so Create has to fail instead.
  ASSERT_EQ(::symlink(victim.c_str(), (dest + ".tmp").c_str()), 0);
  auto out = OutputFile::Create(dest);
  ASSERT_FALSE(out);
  EXPECT_NE(out.error().text().find(dest + ".tmp"), std::string::npos) << out.error().text();
  EXPECT_EQ(*base::ReadWholeFile(victim), "keep me");
}

TEST_F(OutputFileTest, FailuresNameTheFile) {
  auto missing_dir = OutputFile::Create(Path("no-such-dir/doc.pdf"));
  ASSERT_FALSE(missing_dir);
  EXPECT_EQ(missing_dir.error().text(),
            "create " + Path("no-such-dir/doc.pdf") + ".tmp: no such file or directory");

  // Renaming over a directory fails after everything was written.
  const std::string dest = Path("is-a-dir");
  // A regular file cannot be renamed over a directory; the inner one also shows that the
  // destination was left alone.
  fs::create_directories(dest + "/inner");
  auto out = OutputFile::Create(dest);
  ASSERT_TRUE(out);
  out->Write("data");
  auto st = out->Commit();
  ASSERT_FALSE(st);
  // rfind from position 0 matches only a prefix, which leaves the system's reason open.
  EXPECT_EQ(st.error().text().rfind("rename " + dest + ".tmp: ", 0), 0u) << st.error().text();
  EXPECT_FALSE(base::PathExists(dest + ".tmp"));
  EXPECT_TRUE(fs::is_directory(dest + "/inner"));
}

}  // namespace
}  // namespace brisven::pdfcore::write
