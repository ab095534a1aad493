/*
 * Exercises SameFile on real files, links and missing names inside a scratch folder that belongs
 * to this process. The fixture fills that folder and makes it the current directory, so a bare
 * name in a table and its absolute form lead to one place. Each test is a table of pairs, and
 * every pair is compared in both orders because the answer must not depend on which path comes
 * first.
 */
#include "engine/base/same_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace brisven::base {
namespace {

namespace fs = std::filesystem;

class SameFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("same-file-" + std::to_string(::getpid()));
    // A folder left by an earlier run under the same process id would make the link calls below
    // fail on existing names.
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "sub");
    std::ofstream(dir_ / "doc.pdf") << "x";
    fs::create_hard_link(dir_ / "doc.pdf", dir_ / "hard.pdf");
    // The link leads to its own folder, so `here/here/new.pdf` still resolves to `new.pdf`.
    fs::create_directory_symlink(".", dir_ / "here");
    fs::create_symlink("missing.pdf", dir_ / "dangling.pdf");
    old_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    // The saved directory is restored first, so the process is not left standing in a deleted
    // folder.
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  std::string Abs(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_, old_;
};

TEST_F(SameFileTest, PathsThatNameOneFile) {
  const struct {
    std::string a, b;
  } cases[] = {
      {"doc.pdf", "doc.pdf"},
      {"doc.pdf", Abs("doc.pdf")},
      {"doc.pdf", "hard.pdf"},
      {"doc.pdf", "here/doc.pdf"},
      // Not made yet: the folder and the name decide.
      {"new.pdf", Abs("new.pdf")},
      {"new.pdf", "here/new.pdf"},
      {"new.pdf", "here/here/new.pdf"},
      {"sub/new.pdf", Abs("here/sub/new.pdf")},
      {"nodir/new.pdf", Abs("nodir/new.pdf")},
      {"nodir/deeper/new.pdf", "here/nodir/deeper/new.pdf"},
      {"missing.pdf", Abs("missing.pdf")},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(SameFile(c.a, c.b)) << c.a << " vs " << c.b;
    EXPECT_TRUE(SameFile(c.b, c.a)) << c.b << " vs " << c.a;
  }
}

TEST_F(SameFileTest, PathsThatNameDifferentFiles) {
  const struct {
    std::string a, b;
  } cases[] = {
      {"doc.pdf", "new.pdf"},
      {"new.pdf", "other.pdf"},
      {"new.pdf", "sub/new.pdf"},
      {"nodir/new.pdf", "new.pdf"},
      {"nodir/new.pdf", "nodir2/new.pdf"},
      {"doc.pdf", "sub"},
      // A dangling link is a file of its own: replacing it never touches its target.
      {"dangling.pdf", "missing.pdf"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(SameFile(c.a, c.b)) << c.a << " vs " << c.b;
    EXPECT_FALSE(SameFile(c.b, c.a)) << c.b << " vs " << c.a;
  }
}

}  // namespace
}  // namespace brisven::base
