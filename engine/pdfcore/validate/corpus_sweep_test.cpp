// Opens every file of the third-party corpus the way the product does, each
// in a forked child with a time limit, and holds the results against what
// independent readers reported for the same files (the corpus manifest).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/pdfcore/file/pages.h"
#include "engine/pdfcore/validate/validate.h"

namespace brisven::pdfcore {
namespace {

// Wall-clock seconds one file may take, sanitizers included.
constexpr unsigned kSecondsPerFile = 30;
// Peak memory one file may add to the process, sanitizers included.
constexpr long kMaxExtraKilobytes = 768 * 1024;

// Files that qpdf --check accepts and this reader refuses, with the reason.
// All are fuzzer output or hand-broken files outside the valid, damaged and
// encrypted groups; docs/pdfcore-reader.md explains each.
const std::map<std::string, std::string> kKnownRefusals = {
    {"hostile/qpdf-bad-direct-root.pdf", "trailer dictionary is not readable syntax"},
    {"hostile/qpdf-fuzz-15316.pdf", "catalog has a dictionary key that is not a name"},
    {"hostile/qpdf-fuzz-16214.pdf", "catalog has a dictionary key that is not a name"},
    {"hostile/qpdf-fuzz-16301.pdf", "catalog has a dictionary key that is not a name"},
    {"hostile/qpdf-fuzz-23599.pdf", "catalog has a dictionary key that is not a name"},
    {"hostile/qpdf-fuzz-440747125.pdf", "catalog has a dictionary key that is not a name"},
    {"hostile/qpdf-fuzz-65773.pdf", "43 bytes: a trailer whose key is not a name, no objects"},
    {"hostile/qpdf-issue-143.pdf", "no readable object is a catalog"},
};

// Encrypted files whose outcome differs from the manifest's empty-password
// column, with the reason.
const std::map<std::string, std::string> kPasswordExceptions = {
    {"encrypted/pdfjs-issue19484_1.pdf", "opens with the empty password, as in pdf.js and poppler"},
    {"encrypted/pdfjs-issue19484_2.pdf", "opens with the empty password, as in pdf.js and poppler"},
    {"encrypted/pdfminer-aes-256.pdf", "no reader opens it with the empty password"},
    {"encrypted/pdfminer-aes-256-m.pdf", "no reader opens it with the empty password"},
};

// Valid files whose page count differs from poppler's, with the reason.
const std::map<std::string, std::string> kPageCountExceptions = {
    {"valid/pdfium-unsupported_feature.pdf", "/Count says 3, the tree holds one page"},
};

struct Row {
  std::string file, group, qpdf_check, pages, empty_pw_opens;
};

std::vector<Row> ReadManifest(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  std::vector<std::string> header;
  {
    std::stringstream ss(line);
    for (std::string f; std::getline(ss, f, '\t');) header.push_back(f);
  }
  auto col = [&](const std::string& name) {
    for (size_t i = 0; i < header.size(); ++i) {
      if (header[i] == name) return i;
    }
    return header.size();
  };
  const size_t file = col("file"), group = col("group"), qpdf = col("qpdf_check"),
               pages = col("pages"), empty = col("empty_pw_opens");
  std::vector<Row> rows;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    for (std::string v; std::getline(ss, v, '\t');) f.push_back(v);
    if (f.empty()) continue;
    f.resize(header.size());  // empty last fields are not split out
    rows.push_back({f[file], f[group], f[qpdf], f[pages], f[empty]});
  }
  return rows;
}

struct Outcome {
  bool opened = false;
  bool crashed = false;  // killed by a signal, the time limit's included
  int signal = 0;
  size_t pages = 0;
  std::string error;
  long peak_kb = 0;
};

Outcome OpenInChild(const std::string& path) {
  int fds[2];
  if (pipe(fds) != 0) {
    Outcome failed;
    failed.crashed = true;
    return failed;
  }
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    alarm(kSecondsPerFile);
    std::string report;
    auto doc = OpenDocument(path);
    if (doc) {
      auto pages = CollectPages(**doc);
      report = "ok " + std::to_string(pages ? pages->size() : 0);
    } else {
      report = "error " + doc.error().text();
    }
    ssize_t unused = write(fds[1], report.data(), report.size());
    (void)unused;
    _exit(0);
  }
  close(fds[1]);
  std::string report;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
    report.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  Outcome out;
  out.peak_kb = usage.ru_maxrss;
  if (WIFSIGNALED(status)) {
    out.crashed = true;
    out.signal = WTERMSIG(status);
  } else if (report.rfind("ok ", 0) == 0) {
    out.opened = true;
    out.pages = std::strtoul(report.c_str() + 3, nullptr, 10);
  } else if (report.rfind("error ", 0) == 0) {
    out.error = report.substr(6);
  } else {
    out.crashed = true;
  }
  return out;
}

long OwnPeakKilobytes() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST(CorpusSweepTest, EveryFileOpensOrFailsCleanly) {
  const char* source = std::getenv("BRISVEN_SOURCE_DIR");
  const std::string corpus = std::string(source ? source : ".") + "/../shared/corpus";
  const std::vector<Row> rows = ReadManifest(corpus + "/MANIFEST.tsv");
  if (rows.empty()) GTEST_SKIP() << "no corpus at " << corpus;

  struct Tally {
    int files = 0, opened = 0, accepted = 0, accepted_opened = 0;
  };
  std::map<std::string, Tally> tally;
  const long baseline = OwnPeakKilobytes();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    const Outcome out = OpenInChild(corpus + "/" + row.file);
    ASSERT_FALSE(out.crashed) << "signal " << out.signal;
    EXPECT_LE(out.peak_kb - baseline, kMaxExtraKilobytes);
    if (!out.opened) {
      EXPECT_FALSE(out.error.empty());
    }

    const bool accepted = row.qpdf_check == "ok" || row.qpdf_check == "warnings";
    Tally& t = tally[row.group];
    ++t.files;
    t.opened += out.opened;
    t.accepted += accepted;
    t.accepted_opened += accepted && out.opened;

    if (accepted && !kKnownRefusals.count(row.file)) {
      EXPECT_TRUE(out.opened) << out.error;
    }
    if (row.group == "encrypted" && !kPasswordExceptions.count(row.file)) {
      EXPECT_EQ(out.opened, row.empty_pw_opens == "yes") << out.error;
    }
    if (row.qpdf_check == "error(password)" && !out.opened) {
      // The wrong-password error must not read as an unsupported feature.
      EXPECT_EQ(out.error.find("unsupported"), std::string::npos) << out.error;
      EXPECT_EQ(out.error.find("feature"), std::string::npos) << out.error;
    }
    if (row.group == "valid" && row.pages != "-" && !kPageCountExceptions.count(row.file)) {
      EXPECT_EQ(std::to_string(out.pages), row.pages);
    }
  }
  for (const auto& [group, t] : tally) {
    std::printf("%-10s opened %3d of %3d files; of the %3d qpdf accepts: %3d (%.1f%%)\n",
                group.c_str(), t.opened, t.files, t.accepted, t.accepted_opened,
                t.accepted ? 100.0 * t.accepted_opened / t.accepted : 100.0);
  }
}

}  // namespace
}  // namespace brisven::pdfcore
