// A run that hands the document from stage to stage in memory must give
// exactly what a run that reads the working file before every stage gives:
// the same output bytes, the same receipt (content hash, identifiers,
// warnings, error) and the same error. Every corpus file is secured both
// ways under policies that cover every stage sequence, with a fixed clock
// and random source so the outputs can be compared byte for byte.
#include "engine/pkg/pdf/working_document.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/base/file.h"
#include "engine/base/text.h"
#include "engine/pkg/pdf/processor.h"
#include "engine/pkg/policy/policy.h"

namespace brisven::pdf {
namespace {

namespace fs = std::filesystem;

std::string SourceDir() {
  const char* src = std::getenv("BRISVEN_SOURCE_DIR");
  return src != nullptr ? src : ".";
}

std::string CorpusDir() {
  if (const char* dir = std::getenv("BRISVEN_CORPUS")) return dir;
  return SourceDir() + "/../shared/corpus";
}

// Every file the manifest lists, relative to the corpus.
std::vector<std::string> CorpusFiles(const std::string& dir) {
  std::vector<std::string> files;
  std::ifstream in(dir + "/MANIFEST.tsv");
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    const std::string path = line.substr(0, line.find('\t'));
    if (!path.empty()) files.push_back(path);
  }
  return files;
}

constexpr const char* kEncryption = R"("encryption": {"enabled": true, "mode": "password",
    "user_password": "open-sesame", "owner_password": "owner-secret", "allow_print": true,
    "crypto_profile": "%s"})";
constexpr const char* kNoEncryption = R"("encryption": {"enabled": false})";
constexpr const char* kAck = R"("ack": {"required": true, "viewer_dependent": true})";
constexpr const char* kVisible = R"("labels": {"mode": "visible", "visible": {
    "text": "CONFIDENTIAL - Page %p of %P", "placement": "footer", "pages": "all"}})";
constexpr const char* kInvisible =
    R"("labels": {"mode": "invisible", "invisible": {"enabled": true}})";
constexpr const char* kProvenance =
    R"("provenance": {"enabled": true, "document_id": "auto", "copy_id": "auto"})";
constexpr const char* kTamper = R"("tamper_detection": {"enabled": true, "hash_alg": "sha256",
    "hash_profile": "%s"})";

std::string Fill(const char* form, const std::string& value) {
  std::string s = form;
  s.replace(s.find("%s"), 2, value);
  return s;
}

struct PolicyCase {
  const char* name;
  std::string json;
};

std::vector<PolicyCase> Policies() {
  auto doc = [](std::initializer_list<std::string> parts) {
    std::string s = R"({"policy_version": "1.0")";
    for (const std::string& p : parts) s += ", " + p;
    return s + "}";
  };
  return {
      {"visible label, all stages, AES-256",
       doc({kAck, kVisible, kProvenance, Fill(kTamper, "objects_only"),
            Fill(kEncryption, "strong")})},
      {"visible label, all stages, plain",
       doc({kAck, kVisible, kProvenance, Fill(kTamper, "objects_only"), kNoEncryption})},
      {"visible label, AES-256", doc({kVisible, Fill(kEncryption, "strong")})},
      {"visible label then tamper detection, plain",
       doc({kVisible, Fill(kTamper, "objects_only"), kNoEncryption})},
      {"invisible label, objects_only, AES-256",
       doc({kAck, kInvisible, kProvenance, Fill(kTamper, "objects_only"),
            Fill(kEncryption, "strong")})},
      {"invisible label, content_streams, plain",
       doc({kAck, kInvisible, kProvenance, Fill(kTamper, "content_streams"), kNoEncryption})},
      {"invisible label, external, AES-128",
       doc({kAck, kInvisible, kProvenance, Fill(kTamper, "external"),
            Fill(kEncryption, "compat")})},
      {"encryption alone, AES-256", doc({Fill(kEncryption, "strong")})},
      {"encryption alone, RC4", doc({Fill(kEncryption, "legacy")})},
      {"tamper detection alone, plain", doc({Fill(kTamper, "objects_only"), kNoEncryption})},
      {"provenance, content_streams, RC4",
       doc({kProvenance, Fill(kTamper, "content_streams"), Fill(kEncryption, "legacy")})},
  };
}

struct RunResult {
  std::string receipt;  // JSON
  std::string error;    // empty without one
  std::optional<std::string> output;
  bool working_left = false;
};

RunResult Secure(const policy::Policy& policy, const std::string& input, const std::string& dir,
                 bool hold) {
  const base::FixedClock clock(base::FromCivilUtc(2026, 3, 14, 15, 9, 26, 535897932), 3600);
  base::SeededRandom random(20260314);
  const std::string out = dir + "/out.pdf";
  Processor p = NewProcessor(policy, input, out);
  p.setSources(clock, random);
  p.setHoldDocument(hold);
  auto [receipt, err] = p.Process();
  RunResult r;
  auto json = receipt.ToJSON();
  r.receipt = json ? *json : "unprintable receipt: " + json.error().text();
  if (err) r.error = err->text();
  if (base::PathExists(out)) {
    auto bytes = base::ReadWholeFile(out);
    r.output = bytes ? *bytes : "unreadable: " + bytes.error().text();
    fs::remove(out);
  }
  r.working_left = base::PathExists(out + kWorkingFileSuffix);
  return r;
}

// Where two outputs first differ, for the failure message.
std::string FirstDifference(const std::string& a, const std::string& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  const size_t from = i < 40 ? 0 : i - 40;
  return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) +
         ", first difference at byte " + std::to_string(i) + ": ..." +
         base::Quote(a.substr(from, 80)) + " vs ..." + base::Quote(b.substr(from, 80));
}

class HeldDocumentRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/held-document-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    fs::create_directory(dir_ + "/held");
    fs::create_directory(dir_ + "/read");
    for (const PolicyCase& c : Policies()) {
      const std::string path = dir_ + "/policy.json";
      std::ofstream(path) << c.json;
      auto loaded = policy::LoadWithOptions(path, nullptr);
      ASSERT_TRUE(loaded) << c.name << ": " << loaded.error().text();
      ASSERT_TRUE(loaded->Result.Valid) << c.name;
      policies_.emplace_back(c.name, loaded->Policy);
    }
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Secures `input` both ways under every policy; the number of runs
  // compared, each failure reported.
  int CompareBothWays(const std::string& input, const std::string& label) {
    int compared = 0;
    for (const auto& [name, policy] : policies_) {
      SCOPED_TRACE(label + " under " + name);
      const RunResult held = Secure(policy, input, dir_ + "/held", true);
      const RunResult read = Secure(policy, input, dir_ + "/read", false);
      EXPECT_EQ(held.receipt, read.receipt);
      EXPECT_EQ(held.error, read.error);
      EXPECT_EQ(held.output.has_value(), read.output.has_value());
      if (held.output && read.output && *held.output != *read.output) {
        ADD_FAILURE() << "outputs differ: " << FirstDifference(*held.output, *read.output);
      }
      EXPECT_FALSE(held.working_left);
      EXPECT_FALSE(read.working_left);
      ++compared;
    }
    return compared;
  }

  std::string dir_;
  std::vector<std::pair<std::string, policy::Policy>> policies_;
};

TEST_F(HeldDocumentRunTest, TheSampleGivesTheSameRunBothWays) {
  const std::string sample = SourceDir() + "/examples/sample.pdf";
  if (!base::PathExists(sample)) GTEST_SKIP() << "no sample at " << sample;
  // Both ways succeed here, so the comparison is of real outputs.
  const RunResult held = Secure(policies_[0].second, sample, dir_ + "/held", true);
  ASSERT_TRUE(held.error.empty()) << held.error;
  ASSERT_TRUE(held.output);
  EXPECT_EQ(CompareBothWays(sample, "sample.pdf"), static_cast<int>(policies_.size()));
}

TEST_F(HeldDocumentRunTest, EveryCorpusFileGivesTheSameRunBothWays) {
  const std::string dir = CorpusDir();
  if (!base::PathExists(dir + "/MANIFEST.tsv")) GTEST_SKIP() << "no corpus at " << dir;
  // BRISVEN_CORPUS_ONLY narrows the sweep to paths containing it.
  const char* only = std::getenv("BRISVEN_CORPUS_ONLY");
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer build looks for memory faults on the held path, not for
  // differences, which the release build sweeps for on every file: every
  // eighth file keeps its run to minutes.
  constexpr size_t kEvery = 8;
#else
  constexpr size_t kEvery = 1;
#endif
  int files = 0;
  int runs = 0;
  size_t seen = 0;
  for (const std::string& file : CorpusFiles(dir)) {
    if (only != nullptr && file.find(only) == std::string::npos) continue;
    if (seen++ % kEvery != 0) continue;
    runs += CompareBothWays(dir + "/" + file, file);
    ++files;
  }
  EXPECT_GT(files, 0);
  std::cout << files << " corpus files x " << policies_.size() << " policies: " << runs
            << " runs compared both ways\n";
}

}  // namespace
}  // namespace brisven::pdf
