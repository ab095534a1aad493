/*
 * Drives FileReplacement against real files in a scratch directory: bytes go to a temporary beside
 * the target, and Commit either renames it over the target or fails and leaves the target as it
 * was. The cases mostly follow one order: plant files, Create, write, Commit, then compare the
 * target's bytes and the directory listing, where a leftover temporary would show. Later cases
 * bring in what a replacement works with: the held lock that must follow the path, the records
 * RemoveTemporariesNow acts on, and reading a file back in pieces.
 */
#include "engine/base/file_replacement.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/base/crypto.h"
#include "engine/base/file.h"
#include "engine/base/file_reader.h"
#include "engine/base/file_testing.h"
#include "engine/base/held_lock.h"
#include "engine/base/temporaries.h"
#include "engine/base/text.h"

namespace brisven::base {
namespace {

namespace fs = std::filesystem;

// Gives each test a directory of its own, named by process id and test name, so that runs side by
// side do not share files.
class FileReplacementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("replace-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what a crashed run with the same process id may have left, since tests compare the
    // full listing.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const char* name) const { return (dir_ / name).string(); }
  // directory_iterator gives no fixed order, so the names are sorted before they are compared.
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Permission bits only. It uses EXPECT because a fatal gtest ASSERT returns void and cannot
  // stand in a function with a result.
  static mode_t ModeOf(const std::string& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 0777;
  }

  fs::path dir_;
};

TEST_F(FileReplacementTest, CommitReplacesTheTargetWithEverythingWritten) {
  const std::string target = Path("doc.pdf");
  ASSERT_TRUE(WriteWholeFile(target, "old", 0644));
  auto out = FileReplacement::Create(target, {});
  ASSERT_TRUE(out) << out.error().text();
  // Pieces below, across and above the buffer size.
  std::string expected;
  for (size_t n : {size_t{10}, size_t{700'000}, size_t{3'000'000}, size_t{5}}) {
    // Neighbouring pieces get different letters, so a lost, repeated or swapped one shows: the
    // sizes before them are 0, 10, 700,010 and 3,700,010, giving 'a', 'k', 'm' and 'c'.
    std::string piece(n, static_cast<char>('a' + expected.size() % 26));
    out->Write(piece);
    expected += piece;
    // The offset counts bytes accepted so far, whether or not they have reached the file.
    EXPECT_EQ(out->offset(), expected.size());
  }
  // Room for three bytes is asked for and two are reported made; just those two may land in the
  // file, which ends up 3,700,017 bytes long.
  out->WriteInPlace(3, [](char* p) {
    p[0] = 'e';
    p[1] = 'n';
    return size_t{2};
  });
  expected += "en";
  ASSERT_TRUE(out->Commit());
  EXPECT_EQ(*ReadWholeFile(target), expected);
  EXPECT_EQ(Listing(), std::vector<std::string>{"doc.pdf"});
}

TEST_F(FileReplacementTest, DigestIsOfTheBytesCommittedFromWhenItStarted) {
  auto sha256 = [](std::string_view bytes) { return HexLower(Sha256Digest(bytes)); };
  const std::string target = Path("doc.pdf");
  auto out = FileReplacement::Create(target, {});
  ASSERT_TRUE(out);
  // Still in the buffer when the digest starts: not digested.
  out->Write("before");
  out->StartDigest();
  std::string digested;
  auto write = [&](std::string piece) {
    out->Write(piece);
    digested += piece;
  };
  // Small writes across a flush, one larger than the buffer that goes
  // straight to the file, and bytes made in place.
  for (int i = 0; i < 5000; ++i) write("obj " + std::to_string(i) + " 0 R\n");
  write(std::string(FileReplacement::kBufferBytes - 3, 'x'));
  write(std::string(2 * FileReplacement::kBufferBytes + 7, 'y'));
  for (int i = 0; i < 3; ++i) {
    // Each call fills one byte less than it reserved, so the digest and the file must both go by
    // the returned count.
    out->WriteInPlace(FileReplacement::kBufferBytes / 2, [&](char* p) {
      const size_t n = FileReplacement::kBufferBytes / 2 - 1;
      std::fill(p, p + n, static_cast<char>('0' + i));
      digested.append(n, static_cast<char>('0' + i));
      return n;
    });
  }
  write("%%EOF\n");
  EXPECT_FALSE(out->digest()) << "offered before the commit";
  ASSERT_TRUE(out->Commit());
  const std::string on_disk = *ReadWholeFile(target);
  // Asserted first, so that a digest mismatch on the next line cannot be blamed on wrong bytes in
  // the file.
  ASSERT_EQ(on_disk, "before" + digested);
  EXPECT_EQ(out->digest(), sha256(digested));

  // From the first byte it is the file's own digest; the same bytes in
  // larger calls to the kernel too.
  auto whole = FileReplacement::Create(target, {});
  ASSERT_TRUE(whole);
  whole->WriteInLargePieces();
  whole->StartDigest();
  whole->Write(on_disk.substr(0, 100));
  // Cut at 100 bytes: how the bytes are split between calls must not alter the digest.
  whole->Write(on_disk.substr(100));
  ASSERT_TRUE(whole->Commit());
  EXPECT_EQ(*ReadWholeFile(target), on_disk);
  EXPECT_EQ(whole->digest(), sha256(on_disk));

  // The digest moves with the replacement.
  auto first = FileReplacement::Create(target, {});
  ASSERT_TRUE(first);
  first->StartDigest();
  first->Write("moved ");
  // Moved midway, with a digest begun and a first piece written; both must go along for the digest
  // below to match.
  FileReplacement moved(std::move(*first));
  moved.Write("along");
  ASSERT_TRUE(moved.Commit());
  EXPECT_EQ(moved.digest(), sha256("moved along"));

  // Not asked, nothing is digested.
  auto plain = FileReplacement::Create(target, {});
  ASSERT_TRUE(plain);
  plain->Write("plain");
  ASSERT_TRUE(plain->Commit());
  EXPECT_FALSE(plain->digest());
}

TEST_F(FileReplacementTest, NoDigestWhenTheReplacementFails) {
  // Renaming over a directory fails after every byte was written.
  fs::create_directories(Path("is-a-dir/inner"));
  auto failed = FileReplacement::Create(Path("is-a-dir"), {});
  ASSERT_TRUE(failed);
  failed->StartDigest();
  failed->Write(std::string(FileReplacement::kBufferBytes + 1, 'd'));
  ASSERT_FALSE(failed->Commit());
  EXPECT_FALSE(failed->digest());
  // A second Commit does not offer one either.
  ASSERT_FALSE(failed->Commit());
  EXPECT_FALSE(failed->digest());

  // Abandoned: written but never committed.
  auto abandoned = FileReplacement::Create(Path("doc.pdf"), {});
  ASSERT_TRUE(abandoned);
  abandoned->StartDigest();
  abandoned->Write("half a document");
  EXPECT_FALSE(abandoned->digest());
}

TEST_F(FileReplacementTest, TemporariesHaveUniqueNamesBesideTheTarget) {
  const std::string target = Path("doc.pdf");
  // What earlier versions used as their fixed temporary name is left alone.
  ASSERT_TRUE(WriteWholeFile(target + ".tmp", "someone's file", 0600));
  auto a = FileReplacement::Create(target, {});
  auto b = FileReplacement::Create(target, {});
  // Both are alive at once for the same target, so the second cannot reuse the first one's name.
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->temp_path(), b->temp_path());
  for (const std::string& p : {a->temp_path(), b->temp_path()}) {
    // A starts-with test. Being in the target's directory keeps both names on one file system,
    // which rename(2) needs.
    EXPECT_EQ(p.rfind(target + ".", 0), 0u) << p;
    EXPECT_NE(p, target + ".tmp");
  }
  a->Write("a");
  ASSERT_TRUE(a->Commit());
  EXPECT_EQ(*ReadWholeFile(target + ".tmp"), "someone's file");
}

TEST_F(FileReplacementTest, ModeIsGivenOrKeptFromTheFileReplaced) {
  struct Case {
    const char* name;
    int existing;  // -1: no file there yet
    // The mode to use, and whether the mode of a file already there takes its place. With 0664
    // there, {0600, true} gives 0664 and {0600, false} gives 0600.
    ReplacementMode mode;
    mode_t want;
  } cases[] = {
      {"new-private", -1, {0600, false}, 0600},   {"new-shared", -1, {0644, true}, 0644},
      {"kept-private", 0600, {0644, true}, 0600}, {"kept-group", 0664, {0600, true}, 0664},
      {"not-kept", 0664, {0600, false}, 0600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = Path(c.name);
    if (c.existing >= 0) {
      ASSERT_TRUE(WriteWholeFile(target, "x", 0600));
      // chmod sets the mode exactly, whereas the mode given to open is cut by the umask: 0664
      // under 022 would become 0644.
      ASSERT_EQ(::chmod(target.c_str(), static_cast<mode_t>(c.existing)), 0);
    }
    auto out = FileReplacement::Create(target, c.mode);
    ASSERT_TRUE(out);
    // The temporary needs its final mode already at this point; a wider one would let others read
    // private contents while they are being written.
    EXPECT_EQ(ModeOf(out->temp_path()), c.want) << "while writing";
    ASSERT_TRUE(out->Commit());
    EXPECT_EQ(ModeOf(target), c.want);
  }
}

TEST_F(FileReplacementTest, LinkAtTheTargetIsReplacedNotFollowed) {
  const std::string target = Path("doc.pdf");
  const std::string victim = Path("victim");
  ASSERT_TRUE(WriteWholeFile(victim, "keep me", 0644));
  ASSERT_EQ(::symlink(victim.c_str(), target.c_str()), 0);
  auto out = FileReplacement::Create(target, {});
  ASSERT_TRUE(out);
  out->Write("new");
  // rename(2) acts on the link itself, not on the file it points to, so the victim keeps its
  // bytes.
  ASSERT_TRUE(out->Commit());
  EXPECT_EQ(*ReadWholeFile(victim), "keep me");
  // symlink_status looks at the name itself; status would follow a surviving link to the victim
  // and still report a regular file.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
  EXPECT_EQ(*ReadWholeFile(target), "new");
}

TEST_F(FileReplacementTest, EveryFailureLeavesTheTargetAndNoTemporary) {
  const std::string target = Path("doc.pdf");
  ASSERT_TRUE(WriteWholeFile(target, "original", 0644));
  {
    // The scope ends without a Commit, so the destructor has to remove the temporary.
    auto abandoned = FileReplacement::Create(target, {});
    ASSERT_TRUE(abandoned);
    abandoned->Write("half a document");
  }
  EXPECT_EQ(*ReadWholeFile(target), "original");

  auto missing_dir = FileReplacement::Create(Path("no-such-dir/doc.pdf"), {});
  ASSERT_FALSE(missing_dir);
  EXPECT_EQ(missing_dir.error().text(),
            "create " + Path("no-such-dir/doc.pdf") + ": no such file or directory");

  // Renaming over a directory fails after everything was written.
  fs::create_directories(Path("is-a-dir/inner"));
  auto over_dir = FileReplacement::Create(Path("is-a-dir"), {});
  ASSERT_TRUE(over_dir);
  over_dir->Write("data");
  auto st = over_dir->Commit();
  ASSERT_FALSE(st);
  // A starts-with test again: the text after the prefix is the reason for the failure and is not
  // pinned down here.
  EXPECT_EQ(st.error().text().rfind("replace " + Path("is-a-dir") + ": ", 0), 0u)
      << st.error().text();
  // over_dir is still alive here, so its failed Commit, not its destructor, must have removed the
  // temporary.
  EXPECT_EQ(Listing(), (std::vector<std::string>{"doc.pdf", "is-a-dir"}));
}

TEST_F(FileReplacementTest, ReplacingALockedFileKeepsItsPathLocked) {
  const std::string target = Path("work");
  const int fd = ::open(target.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  auto lock = HeldLock::Take(fd, target);
  ASSERT_TRUE(lock);
  // A flock(2) lock belongs to the open file, not to the process, so a second open here conflicts
  // with the held lock just as another process would. Closing the descriptor gives up the lock if
  // it did get one.
  auto lockable = [&] {
    const int other = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(other, 0);
    const bool free = ::flock(other, LOCK_EX | LOCK_NB) == 0;
    ::close(other);
    return free;
  };
  EXPECT_FALSE(lockable());
  // Take owns this descriptor and closes it when the lock is refused, so nothing is left to close
  // here.
  auto again = HeldLock::Take(::open(target.c_str(), O_RDONLY | O_CLOEXEC), target);
  ASSERT_FALSE(again);
  EXPECT_NE(again.error().Find<LockHeldElsewhere>(), nullptr);

  // Twice: the file a first replacement put in place is replaced in turn,
  // and each file replaced is gone, not left under the temporary's name.
  for (const std::string text : {"rewritten", "and again"}) {
    auto out = FileReplacement::Create(target, {});
    ASSERT_TRUE(out);
    out->Write(text);
    ASSERT_TRUE(out->Commit());
    EXPECT_FALSE(lockable());
    struct stat by_path {
    }, by_lock{};
    ASSERT_EQ(::stat(target.c_str(), &by_path), 0);
    ASSERT_EQ(::fstat(lock->fd(), &by_lock), 0);
    // The path and the lock must lead to the same inode; a lock left on the replaced file would no
    // longer guard what the path opens.
    EXPECT_EQ(by_path.st_ino, by_lock.st_ino);
    EXPECT_EQ(ReadWholeFile(target).value_or(""), text);
    EXPECT_EQ(Listing(), std::vector<std::string>{"work"});
  }
}

TEST_F(FileReplacementTest, TheWrittenBytesStayMappedAfterLaterReplacements) {
  const std::string target = Path("work");
  const std::string big(FileReplacement::kBufferBytes + 17, 'b');
  auto out = FileReplacement::Create(target, {});
  ASSERT_TRUE(out);
  out->Write("first ");
  out->Write(big);
  // Mapped before the commit. The rename keeps the inode, and when a later replacement takes over
  // the name, the mapping still keeps the old file's data alive.
  auto mapped = out->MapWritten();
  ASSERT_TRUE(mapped) << mapped.error().text();
  ASSERT_TRUE(out->Commit());
  auto later = FileReplacement::Create(target, {});
  ASSERT_TRUE(later);
  later->Write("second");
  ASSERT_TRUE(later->Commit());
  EXPECT_EQ(ReadWholeFile(target).value_or(""), "second");
  EXPECT_EQ(mapped->data(), "first " + big);
  EXPECT_FALSE(out->MapWritten());  // finished
}

TEST_F(FileReplacementTest, HolesReadAsZerosUntilFilledAndCountInTheSize) {
  const std::string target = Path("work");
  auto out = FileReplacement::Create(target, {});
  ASSERT_TRUE(out);
  // Device and inode of the temporary. A rename keeps them, so the committed file must show the
  // same pair below.
  auto id = out->Identity();
  ASSERT_TRUE(id) << id.error().text();
  out->Write("head");
  out->LeaveHole(100'000);
  out->Write("tail");
  out->LeaveHole(3);  // the file ends in one
  // 4 + 100,000 + 4 + 3 bytes: holes move the offset just as written bytes do.
  EXPECT_EQ(out->offset(), 100'011u);
  auto mapped = out->MapWritten();
  ASSERT_TRUE(mapped) << mapped.error().text();
  EXPECT_EQ(mapped->data(), "head" + std::string(100'000, '\0') + "tail" + std::string(3, '\0'));
  ASSERT_TRUE(out->Commit());
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(std::pair(st.st_dev, st.st_ino), *id);
  // No write follows the last hole, so the file's length must have been extended to cover it.
  EXPECT_EQ(st.st_size, 100'011);
  const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // Offset 4 is right after "head", so this fills the first hole exactly and leaves "tail" and the
  // last hole alone.
  ASSERT_EQ(WriteAllAt(fd, std::string(100'000, 'h'), 4), 0);
  ::close(fd);
  EXPECT_EQ(ReadWholeFile(target).value_or(""),
            "head" + std::string(100'000, 'h') + "tail" + std::string(3, '\0'));
}

TEST_F(FileReplacementTest, NoHoleInADigestedFile) {
  const std::string target = Path("doc.pdf");
  ASSERT_TRUE(WriteWholeFile(target, "old", 0644));
  auto out = FileReplacement::Create(target, {});
  ASSERT_TRUE(out);
  out->StartDigest();
  out->Write("head");
  // The call itself hands nothing back to check; the refusal shows at Commit, which keeps the old
  // file and offers no digest.
  out->LeaveHole(10);
  EXPECT_FALSE(out->Commit());
  EXPECT_FALSE(out->digest());
  EXPECT_EQ(ReadWholeFile(target).value_or(""), "old");
}

TEST_F(FileReplacementTest, ALockedFileReplacedOrRemovedBehindItsBackIsNotOverwritten) {
  for (const bool removed : {false, true}) {
    SCOPED_TRACE(removed ? "removed" : "replaced");
    const std::string target = Path("work");
    // O_EXCL needs the name to be free, which is why the "replaced" pass unlinks its file at the
    // end.
    const int fd = ::open(target.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // The lock's slot records this path and this inode. The steps below part the two, and Commit
    // must then refuse to rename over the path.
    auto lock = HeldLock::Take(fd, target);
    ASSERT_TRUE(lock);
    if (removed) {
      ASSERT_EQ(::unlink(target.c_str()), 0);
    } else {
      ASSERT_TRUE(WriteWholeFile(Path("theirs"), "another run's file", 0600));
      ASSERT_EQ(::rename(Path("theirs").c_str(), target.c_str()), 0);
    }
    auto out = FileReplacement::Create(target, {});
    ASSERT_TRUE(out);
    out->Write("rewritten");
    auto st = out->Commit();
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text(),
              "replace " + target + ": the locked file at this path was replaced or removed");
    if (removed) {
      // The refused commit must not bring the removed name back, nor leave its temporary.
      EXPECT_EQ(Listing(), std::vector<std::string>{});
    } else {
      EXPECT_EQ(Listing(), std::vector<std::string>{"work"});
      auto kept = ReadWholeFile(target);
      ASSERT_TRUE(kept);
      EXPECT_EQ(*kept, "another run's file");
      ::unlink(target.c_str());
    }
  }
}

TEST_F(FileReplacementTest, RemoveTemporariesNowUnlinksWhatIsInFlight) {
  auto a = FileReplacement::Create(Path("a.pdf"), {});
  auto b = FileReplacement::Create(Path("b.pdf"), {});
  ASSERT_TRUE(a && b);
  const std::string recorded = Path("recorded");
  ASSERT_TRUE(WriteWholeFile(recorded, "x", 0600));
  // The slot stays in scope, so the record is still in force when RemoveTemporariesNow runs.
  auto slot = RegisterTemporary(recorded);
  ASSERT_TRUE(slot);
  // Two temporaries plus the recorded file; neither target exists yet.
  ASSERT_EQ(Listing().size(), 3u);
  RemoveTemporariesNow();
  EXPECT_EQ(Listing(), std::vector<std::string>{});
  // Nothing is recorded twice: a second call finds nothing to do.
  ASSERT_TRUE(WriteWholeFile(recorded, "x", 0600));
  RemoveTemporariesNow();
  // The file was made again under the same path while its slot is still held, yet it survives,
  // since the first call used up the record.
  EXPECT_EQ(Listing(), std::vector<std::string>{"recorded"});
}

TEST_F(FileReplacementTest, TemporaryRecordsAreBounded) {
  std::vector<FileReplacement> held;
  std::string error;
  // One round more than the limit, so that the last Create is the one that must be refused.
  for (size_t i = 0; i <= kMaxTemporaries; ++i) {
    auto r = FileReplacement::Create(Path("t.pdf"), {});
    if (!r) {
      error = r.error().text();
      break;
    }
    held.push_back(std::move(*r));
  }
  EXPECT_EQ(held.size(), kMaxTemporaries);
  EXPECT_NE(error.find("too many temporary files"), std::string::npos) << error;
  // The replacements held still own their temporaries; the refused Create must not have added a
  // file.
  EXPECT_EQ(Listing().size(), kMaxTemporaries);
}

TEST_F(FileReplacementTest, ReadThroughStopsAtTheKnownSizeAndNoticesAShorterFile) {
  const std::string path = Path("data");
  // Takes at least four pieces, as none may exceed kReadPieceBytes, and ends off a piece boundary.
  std::string bytes(3 * kReadPieceBytes + 17, 'q');
  ASSERT_TRUE(WriteWholeFile(path, bytes, 0600));
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  std::string got;
  auto collect = [&](std::string_view piece) -> Status {
    EXPECT_LE(piece.size(), kReadPieceBytes);
    got.append(piece);
    return {};
  };
  // Five bytes short of the end: the size given, not the end of the file, must stop the reading.
  ASSERT_TRUE(ReadThrough(fd, path, bytes.size() - 5, collect));
  EXPECT_EQ(got, bytes.substr(0, bytes.size() - 5));
  got.clear();
  // The descriptor was read before, yet this call must start at the first byte again. Asked for
  // one byte too many, it hands over all the bytes there are before it fails.
  auto st = ReadThrough(fd, path, bytes.size() + 1, collect);
  ::close(fd);
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().Find<FileEndedEarly>(), nullptr) << st.error().text();
  EXPECT_EQ(got, bytes);
}

}  // namespace
}  // namespace brisven::base
