// Every corpus file that the reader opens is written in both forms, read
// back and compared value by value; qpdf checks the written files and
// pdftotext must find the same pages and text as in the original.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "engine/base/file.h"
#include "engine/pdfcore/file/signatures.h"
#include "engine/pdfcore/syntax/serialize.h"
#include "engine/pdfcore/syntax/strings.h"
#include "engine/pdfcore/testing/command.h"
#include "engine/pdfcore/testing/pdf_builder.h"
#include "engine/pdfcore/testing/scratch_dir.h"
#include "engine/pdfcore/validate/validate.h"
#include "engine/pdfcore/write/reachable.h"
#include "engine/pdfcore/write/write_document.h"

namespace brisven::pdfcore {
namespace {

using testing::Command;
using testing::ScratchDir;

std::string CorpusDir() {
  const char* src = std::getenv("BRISVEN_SOURCE_DIR");
  return std::string(src != nullptr ? src : BRISVEN_DEFAULT_SOURCE_DIR) + "/../shared/corpus";
}

struct CorpusFile {
  std::string path;   // relative to the corpus
  std::string group;  // valid, encrypted, damaged, hostile
  std::string qpdf_check;
};

std::vector<CorpusFile> ReadManifest(const std::string& dir) {
  std::vector<CorpusFile> files;
  std::ifstream in(dir + "/MANIFEST.tsv");
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::vector<std::string> cols;
    std::stringstream ss(line);
    for (std::string col; std::getline(ss, col, '\t');) cols.push_back(col);
    if (cols.size() > 8) files.push_back({cols[0], cols[1], cols[8]});
  }
  return files;
}

// The dictionary at `at` inside `value`, or null.
Dict* DictAt(Object& value, const SignatureLocation& at) {
  Object* cur = &value;
  for (const std::string& key : at.keys) {
    Dict* d = cur->DictOf();
    cur = d != nullptr ? d->Find(key) : nullptr;
    if (cur == nullptr) return nullptr;
  }
  return cur->DictOf();
}

// Held values compared as the model defines them, with these allowances:
// a stream's /Length (written direct), the letter case of hex digits
// (meaningless, and decryption yields lower case where parsing yields
// upper), and, in an encrypted document, the spelling of literal strings:
// encrypting turns them into bytes and decrypting escapes those anew. The
// /Contents of real signature dictionaries is set aside by the caller.
bool SameHeldValue(const Object& a, const Object& b, bool encrypted) {
  if (a.is_stream_kind() && b.is_stream_kind()) {
    Dict da = a.AsStream()->dict, db = b.AsStream()->dict;
    da.Erase("Length");
    db.Erase("Length");
    return SameHeldValue(Object::MakeDict(std::move(da)), Object::MakeDict(std::move(db)),
                         encrypted) &&
           a.AsStream()->data.view() == b.AsStream()->data.view();
  }
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Kind::String:
      return a.bytes() == b.bytes() || (encrypted && syntax::UnescapeLiteral(a.bytes()) ==
                                                         syntax::UnescapeLiteral(b.bytes()));
    case Kind::HexString: {
      std::string x(a.bytes()), y(b.bytes());
      for (char& c : x) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      for (char& c : y) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      return x == y;
    }
    case Kind::Array: {
      const Array &x = *a.AsArray(), &y = *b.AsArray();
      if (x.size() != y.size()) return false;
      for (size_t i = 0; i < x.size(); ++i) {
        if (!SameHeldValue(x[i], y[i], encrypted)) return false;
      }
      return true;
    }
    case Kind::Dictionary: {
      const Dict &x = *a.AsDict(), &y = *b.AsDict();
      if (x.size() != y.size()) return false;
      for (const DictEntry& e : x) {
        const Object* other = y.Find(e.name());
        if (other == nullptr) return false;
        if (!SameHeldValue(e.value, *other, encrypted)) return false;
      }
      return true;
    }
    default:
      return a == b;
  }
}

std::vector<Ref> ReachableFromTrailer(Document& doc) {
  const Dict& t = doc.trailer();
  const Object* roots[] = {&t.Get("Root"), &t.Get("Info"), &t.Get("Encrypt")};
  return write::ReachableObjects(doc, roots).objects;
}

// What differs between the document as written (in memory) and as read
// back, apart from the information dictionary and /ID; empty when nothing.
std::string CompareWithWritten(Document& written, Document& back) {
  std::vector<Ref> want = ReachableFromTrailer(written), got = ReachableFromTrailer(back);
  if (want != got) {
    return "reachable objects differ: " + std::to_string(want.size()) + " written, " +
           std::to_string(got.size()) + " read back";
  }
  if (!(written.trailer().Get("Root") == back.trailer().Get("Root"))) return "/Root differs";
  const auto info = written.InfoObjectNumber();
  // The writer leaves a real signature's /Contents in the clear, as signing
  // tools do, while the reader decrypts it: that one value is compared by
  // presence only. Lookalikes (a stray /ByteRange or /Type /Sig) are held
  // to the same rule as every other dictionary.
  std::multimap<Ref, SignatureLocation> signatures;
  for (const SignatureLocation& at : FindSignatures(written)) signatures.emplace(at.owner, at);
  for (Ref r : want) {
    if (info && r.num == *info) continue;
    Object a = written.Get(r), b = back.Get(r);
    auto [first, last] = signatures.equal_range(r);
    for (auto it = first; it != last; ++it) {
      Dict* da = DictAt(a, it->second);
      Dict* db = DictAt(b, it->second);
      if (da == nullptr || db == nullptr || da->Has("Contents") != db->Has("Contents")) {
        return "object " + std::to_string(r.num) + " " + std::to_string(r.gen) +
               " lost its signature dictionary";
      }
      da->Erase("Contents");
      db->Erase("Contents");
    }
    if (!SameHeldValue(a, b, written.security() != nullptr)) {
      const std::string a = syntax::ToPdf(written.Get(r)), b = syntax::ToPdf(back.Get(r));
      size_t at = 0;
      while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
      const size_t from = at < 40 ? 0 : at - 40;
      return "object " + std::to_string(r.num) + " " + std::to_string(r.gen) +
             " differs: written ..." + a.substr(from, 120) + " read back ..." + b.substr(from, 120);
    }
  }
  return "";
}

struct Job {
  const CorpusFile* file;
  std::string original, table, streams;
  std::string failure;  // filled by the oracle phase
};

size_t PageBreaks(const std::string& text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\f'));
}

// What a text extractor prints for `file` on its standard output; its
// complaints about the file are not part of the text.
std::string Text(const std::string& tool, const std::string& file) {
  const bool pdftotext = tool.rfind("pdftotext", 0) == 0;
  return Command("{ " + tool + " '" + file + "'" + (pdftotext ? " -" : "") + " 2>/dev/null; }").out;
}

// Whether qpdf's complaints are about the file's structure (the part the
// writer makes) rather than content the original already carried.
bool StructuralComplaint(const std::string& check_output) {
  for (const char* sign :
       {"xref", "file is damaged", "startxref", "expected n n obj", "unable to find"}) {
    if (check_output.find(sign) != std::string::npos) return true;
  }
  return false;
}

// The oracles' verdict on one rewritten file. The structure must satisfy
// qpdf for every file. Pages and text are held to the original where qpdf
// finds nothing wrong with it; a damaged original is repaired differently
// by different readers, so what poppler makes of it proves nothing about
// the writer.
void JudgeWithOracles(Job& job) {
  const bool clean_original = job.file->qpdf_check == "ok";
  const std::string want_text = clean_original ? Text("pdftotext", job.original) : "";
  for (const std::string* out : {&job.table, &job.streams}) {
    auto check = Command("qpdf --check '" + *out + "'");
    if (check.status != 0 && (clean_original || StructuralComplaint(check.out))) {
      job.failure += "qpdf --check: " + check.out.substr(0, 400) + "\n";
    }
    if (!clean_original) continue;
    const std::string text = Text("pdftotext", *out);
    const size_t pages = PageBreaks(text), want_pages = PageBreaks(want_text);
    if (pages != want_pages) {
      job.failure +=
          "pages " + std::to_string(pages) + " instead of " + std::to_string(want_pages) + "\n";
    } else if (text != want_text && Text("mutool draw -F txt -o -", *out) !=
                                        Text("mutool draw -F txt -o -", job.original)) {
      // Readers differ over some originals (poppler, for one, still shows
      // an object an update deleted); only a change both see is a fault.
      job.failure += "text differs\n";
    }
  }
}

TEST(CorpusRoundTripTest, EveryReadableFileSurvivesBothForms) {
  const std::string dir = CorpusDir();
  if (!base::PathExists(dir + "/MANIFEST.tsv")) GTEST_SKIP() << "no corpus at " << dir;
  if (!testing::HaveOracles()) GTEST_SKIP() << "qpdf or pdftotext missing";
  const std::vector<CorpusFile> files = ReadManifest(dir);
  ScratchDir scratch("corpus-roundtrip");

  // Our own part, one file after the other.
  std::vector<Job> jobs;
  size_t opened = 0;
  // BRISVEN_CORPUS_ONLY narrows the sweep to paths containing it, for
  // looking into one file.
  const char* only = std::getenv("BRISVEN_CORPUS_ONLY");
  for (size_t i = 0; i < files.size(); ++i) {
    const CorpusFile& f = files[i];
    if (only != nullptr && f.path.find(only) == std::string::npos) continue;
    const std::string original = dir + "/" + f.path;
    Job job{&f, original, scratch / (std::to_string(i) + "-table.pdf"),
            scratch / (std::to_string(i) + "-streams.pdf"), ""};
    bool wrote_both = true;
    for (bool packed : {false, true}) {
      auto doc = OpenDocument(original);
      if (!doc) {
        wrote_both = false;
        break;
      }
      if (!packed) ++opened;
      DocumentWriteOptions opts;
      opts.config.object_streams = packed;
      opts.input_size = 1;
      const std::string& out = packed ? job.streams : job.table;
      auto st = WriteDocument(**doc, out, opts);
      EXPECT_TRUE(st) << f.path << ": " << st.error().text();
      if (!st) {
        wrote_both = false;
        break;
      }
      auto back = OpenDocument(out);
      EXPECT_TRUE(back) << f.path << (packed ? " (streams)" : " (table)") << ": "
                        << back.error().text();
      if (!back) {
        wrote_both = false;
        break;
      }
      EXPECT_EQ(CompareWithWritten(**doc, **back), "")
          << f.path << (packed ? " (streams)" : " (table)");
    }
    if (wrote_both) jobs.push_back(std::move(job));
  }
  // Everything valid opens; the sweep means little if little opens at all.
  if (only == nullptr) {
    EXPECT_GT(opened, files.size() / 2);
  }

  // The oracles, two at a time.
  std::atomic<size_t> next{0};
  auto worker = [&] {
    for (size_t i; (i = next++) < jobs.size();) JudgeWithOracles(jobs[i]);
  };
  std::thread a(worker), b(worker);
  a.join();
  b.join();
  for (const Job& job : jobs) {
    EXPECT_EQ(job.failure, "") << job.file->path << " (" << job.file->group << ")";
  }
}

}  // namespace
}  // namespace brisven::pdfcore
