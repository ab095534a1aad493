/*
 * Checks one PDF file and reports a verdict. VerifyFile maps the file, finds where its revisions
 * end, picks the one taken as secured, reads the evidence entries from its information dictionary
 * and has Judge compare them with freshly computed digests. When later revisions follow, the same
 * entries are judged against the latest one and the differences are listed. A receipt that agrees
 * can raise the verdict to intact; one that disagrees overrides it. Failures carry a VerifyFailure
 * with the exit status, and one Budget is shared by the whole run.
 */
#include "engine/pkg/pdf/verify.h"

#include <algorithm>
#include <chrono>
#include <set>

#include "engine/base/crypto.h"
#include "engine/base/file.h"
#include "engine/base/interrupt.h"
#include "engine/base/text.h"
#include "engine/pdfcore/file/pages.h"
#include "engine/pdfcore/file/revisions.h"
#include "engine/pdfcore/ops/verify_digest.h"
#include "engine/pdfcore/syntax/strings.h"
#include "engine/pdfcore/validate/validate.h"
#include "engine/pkg/pdf/processor.h"
#include "engine/pkg/pdf/properties.h"

namespace brisven::pdf {
namespace {

using pdfcore::Document;
using pdfcore::Kind;
using pdfcore::Object;
using pdfcore::Ref;

constexpr int kExitUnreadable = 3;
constexpr int kExitBudget = 6;

// The status travels as a payload beside the text, so code further up can find it without parsing
// the message; DigestsOf uses it to recognise an error that already has its status.
base::Error Failure(int status, std::string text) {
  return base::Error::WithPayload(base::Error(std::move(text)), VerifyFailure{status});
}

// The status is attached after wrapping, so it belongs to the outermost error whatever the cause
// was.
base::Error Failure(int status, const std::string& context, const base::Error& cause) {
  return base::Error::WithPayload(base::Wrapf(context, cause).error(), VerifyFailure{status});
}

// at() throws std::out_of_range for a verdict missing from the table, so a new verdict string in
// Judge or VerifyFile needs a row here.
int ExitStatusOf(const std::string& verdict) {
  static const std::map<std::string, int> kStatus = {
      {"intact", 0},       {"consistent", 0},    {"modified", 10},         {"metadata_changed", 11},
      {"unprotected", 12}, {"unverifiable", 13}, {"receipt_mismatch", 14},
  };
  return kStatus.at(verdict);
}

// A text string as UTF-8: UTF-16BE after a byte-order mark, otherwise its
// bytes as Latin-1 (which PDFDocEncoding agrees with for what the engine
// writes). Unpaired surrogates become U+FFFD.
std::string TextOf(const Object& v) {
  // Anything but a string yields empty text, so an engine entry of another type stays in the map
  // with an empty value.
  if (v.kind() != Kind::String && v.kind() != Kind::HexString) return {};
  const std::string bytes = pdfcore::syntax::StringBytes(v.bytes(), v.kind() == Kind::HexString);
  std::string out;
  if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF') {
    // The bound i + 1 drops an odd last byte instead of reading past the end.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
      char32_t u =
          (static_cast<unsigned char>(bytes[i]) << 8) | static_cast<unsigned char>(bytes[i + 1]);
      if (u >= 0xD800 && u < 0xDC00 && i + 3 < bytes.size()) {
        const char32_t lo = (static_cast<unsigned char>(bytes[i + 2]) << 8) |
                            static_cast<unsigned char>(bytes[i + 3]);
        if (lo >= 0xDC00 && lo < 0xE000) {
          // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. The
          // extra step of 2 skips the low half, which the loop would otherwise read again as a
          // lone surrogate.
          u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
          i += 2;
        }
      }
      // A joined pair is at least 0x10000 by now, so only a surrogate without its partner falls in
      // this range.
      if (u >= 0xD800 && u < 0xE000) u = 0xFFFD;
      base::AppendUtf8(out, u);
    }
    return out;
  }
  // The unsigned type keeps bytes from 0x80 up positive: 0xE9 becomes U+00E9.
  for (unsigned char c : bytes) base::AppendUtf8(out, c);
  return out;
}

// Null when the trailer's Info does not resolve to a dictionary; callers must test for it.
const pdfcore::Dict* InfoOf(Document& doc) {
  return doc.Resolve(doc.trailer().Get("Info")).AsDict();
}

// The engine's entries, keyed without their prefix.
std::map<std::string, std::string> EngineEntries(Document& doc) {
  std::map<std::string, std::string> out;
  const pdfcore::Dict* info = InfoOf(doc);
  if (info == nullptr) return out;
  for (const pdfcore::DictEntry& e : *info) {
    // "Brisven_VerifyDigest" is stored as "VerifyDigest", the form Judge and CheckReceipt look up.
    // Other keys are passed over.
    if (!e.name().starts_with(kEnginePropertyPrefix)) continue;
    out[std::string(e.name().substr(kEnginePropertyPrefix.size()))] = TextOf(doc.Resolve(e.value));
  }
  return out;
}

// V 5 settles the profile by itself. Otherwise the method of the stream filter decides; if that
// filter is not listed, V up to 3 counts as RC4 and a higher V as Identity. RC4 is "legacy" only
// at 128 bits, so 40-bit RC4 ends up as "other".
std::string CryptoProfileOf(const pdfcore::SecurityHandler& h) {
  const pdfcore::EncryptionParams& p = h.params();
  if (p.V == 5) return "strong";
  auto filter = p.crypt_filters.find(p.stm_f);
  const pdfcore::CryptMethod method = filter != p.crypt_filters.end() ? filter->second.method
                                      : p.V <= 3                      ? pdfcore::CryptMethod::RC4
                                                 : pdfcore::CryptMethod::Identity;
  if (method == pdfcore::CryptMethod::AESV2) return "compat";
  if (method == pdfcore::CryptMethod::RC4 && p.length_bits == 128) return "legacy";
  return "other";
}

// A revision before the last exists only as a prefix of the file, so its bytes are copied into a
// string of their own; the whole file is opened by its path.
base::Result<std::unique_ptr<Document>> OpenRevision(const VerifyRequest& req,
                                                     std::string_view data, bool whole_file) {
  auto doc = whole_file ? pdfcore::OpenDocument(req.path, req.password)
                        : pdfcore::OpenDocumentBytes(std::string(data), req.password);
  if (!doc) return base::Fail(Failure(kExitUnreadable, "cannot read the document", doc.error()));
  // The engine writes exact cross-reference data; a file whose data had to
  // be rebuilt was damaged or cut short after it was secured.
  if ((*doc)->xref_rebuilt()) {
    return base::Fail(Failure(kExitUnreadable,
                              "cannot read the document: its cross-reference data does not match "
                              "the file (damaged or cut short)"));
  }
  return doc;
}

// The budgets of a check, as `secure` applies them to a run, and the
// signals that stop it.
class Budget {
 public:
  explicit Budget(const VerifyRequest& req) : max_memory_mb_(req.max_memory_mb) {
    if (req.timeout_ms > 0) {
      // The deadline is fixed at construction, so time spent before the first Check counts too.
      // The steady clock keeps a change of the system time from moving it.
      deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(req.timeout_ms);
    }
  }

  base::Status Check() const {
    // Signals are looked at first, so an interrupted run reports the signal even if its deadline
    // has also passed. SIGINT, number 2, gives status 130.
    if (auto st = base::CheckInterrupted(); !st) {
      const int signal = st.error().Find<base::Interrupted>()->signal;
      return base::Fail(Failure(128 + signal, st.error().text()));
    }
    if (deadline_ && std::chrono::steady_clock::now() >= *deadline_) {
      return base::Fail(Failure(kExitBudget, "processing timeout exceeded"));
    }
    if (max_memory_mb_ > 0) {
      // The division rounds down, so with a limit of 512 the check fails once a full 513 MB are in
      // use.
      const uint64_t used_mb = HeapInUseBytes() / (1024 * 1024);
      if (used_mb > max_memory_mb_) {
        return base::Fail(Failure(kExitBudget, "memory limit exceeded: " + std::to_string(used_mb) +
                                                   " MB (limit: " + std::to_string(max_memory_mb_) +
                                                   " MB)"));
      }
    }
    return {};
  }

 private:
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  uint64_t max_memory_mb_;
};

// The budget runs as a callback inside the digest computation, so a signal, the deadline or the
// memory limit can end a long walk partway.
base::Result<pdfcore::VerifyDigests> DigestsOf(Document& doc, const Budget& budget) {
  auto d =
      pdfcore::ComputeVerifyDigests(doc, kEnginePropertyPrefix, [&] { return budget.Check(); });
  if (d) return d;
  // The budget's own errors carry their status already.
  if (d.error().Find<VerifyFailure>() != nullptr) return base::Fail(d.error());
  // Past the walk's decoding limit it is a budget; otherwise the document
  // has no indirect catalog, which no file the engine wrote lacks.
  const int status = d.error().Find<pdfcore::VerifyDecodeLimitExceeded>() != nullptr
                         ? kExitBudget
                         : kExitUnreadable;
  return base::Fail(Failure(status, "cannot compute the verification digests", d.error()));
}

// Covers the two outcomes a bool can express; "skipped" entries are pushed onto the list directly.
void AddCheck(VerifyReport& r, std::string name, bool pass, std::string detail = {}) {
  r.checks.push_back({std::move(name), pass ? "pass" : "fail", std::move(detail)});
}

// The verdict of a document against the evidence of the secured revision.
base::Result<std::string> Judge(VerifyReport& r, const std::map<std::string, std::string>& evidence,
                                Document& doc, const Budget& budget) {
  // Callers may pass r.entries itself as the evidence, so this function must not change r.entries.
  // Either of the two keys is enough to count as tamper detection.
  const bool tamper = evidence.contains("TamperDetection") || evidence.contains("ContentHash");
  if (!tamper) {
    r.checks.push_back({"tamper_entries", "fail", "no tamper-detection entries"});
    if (evidence.contains("DocumentID") || evidence.contains("CopyID")) {
      r.notes.push_back(
          "the provenance entries are present but the tamper-detection entries are not: they "
          "were removed, or the document was secured without tamper detection");
    }
    return "unprotected";
  }
  r.checks.push_back({"tamper_entries", "pass", ""});
  auto document = evidence.find("VerifyDigest");
  auto metadata = evidence.find("MetadataDigest");
  // Both digests must be present and start with the known version; one missing or of another
  // version leaves nothing comparable, and the result is "unverifiable" rather than "modified".
  if (document == evidence.end() || metadata == evidence.end() ||
      !document->second.starts_with(kVerifyDigestVersion) ||
      !metadata->second.starts_with(kVerifyDigestVersion)) {
    r.checks.push_back({"verify_digest", "skipped", "no Brisven_VerifyDigest of a known version"});
    r.notes.push_back(
        "the document carries tamper-detection entries without a verification digest (secured "
        "before it existed); its content hash describes the document before those entries were "
        "added and before encryption, so it cannot be recomputed from this file");
    return "unverifiable";
  }
  r.checks.push_back({"content_hash", "skipped",
                      "describes the document before its tamper-detection entries and "
                      "encryption; the verification digest stands in for it"});
  // The document may be a later revision than the one the evidence was read from; that is how
  // appended changes show up as a mismatch.
  auto digests = DigestsOf(doc, budget);
  if (!digests) return base::Fail(digests.error());
  // The stored values carry the version as a prefix and the computed ones do not, so it is cut off
  // before comparing.
  const size_t version = std::string_view(kVerifyDigestVersion).size();
  const bool document_ok = digests->document == document->second.substr(version);
  const bool metadata_ok = digests->metadata == metadata->second.substr(version);
  AddCheck(r, "verify_digest", document_ok);
  AddCheck(r, "metadata_digest", metadata_ok);
  // Both checks are recorded before the first return, so the report shows the metadata result even
  // for a modified document. A document mismatch outranks a metadata one: "metadata_changed"
  // implies that the document digest matched.
  if (!document_ok) return "modified";
  if (!metadata_ok) return "metadata_changed";
  return "consistent";
}

// Objects the appended updates redefine or add, and the pages they touch.
void DescribeUpdates(VerifyReport& r, Document& secured, Document& latest) {
  // Numbers of added and redefined objects, kept as a set for the page lookups further down.
  std::set<uint32_t> changed;
  for (size_t i = 0; i < latest.entry_count(); ++i) {
    const pdfcore::EntryView e = latest.EntryAt(i);
    // Object 0 heads the free list of the cross-reference table and is no real object.
    if (e.num == 0) continue;
    const Ref ref{e.num, e.gen};
    bool existed = false;
    bool same = false;
    // The second Visit runs inside the first so that both objects are at hand for the comparison.
    // If either callback is not reached, its flag stays false.
    secured.Visit(ref, [&](const Object& before) {
      existed = !before.is_absent();
      if (existed) latest.Visit(ref, [&](const Object& after) { same = before == after; });
    });
    // An entry that is free now and had no object before leaves nothing to report.
    if (!existed && e.free) continue;
    if (!existed) {
      r.added_objects.push_back(e.num);
    } else if (!same) {
      r.redefined_objects.push_back(e.num);
    } else {
      continue;
    }
    changed.insert(e.num);
  }
  // The page list is an extra: if the pages cannot be collected, the object lists stay and
  // pages_touched remains empty, without failing the check.
  auto pages = pdfcore::CollectPages(latest);
  if (!pages) return;
  // Looks at the value's own reference or at the direct items of an array, and no deeper. With
  // object 13 changed, [12 0 R 13 0 R] is touched.
  auto touches = [&](const Object& v) {
    if (auto ref = v.AsRef()) return changed.contains(ref->num);
    if (const pdfcore::Array* items = v.AsArray()) {
      return std::any_of(items->begin(), items->end(), [&](const Object& item) {
        auto ref = item.AsRef();
        return ref && changed.contains(ref->num);
      });
    }
    return false;
  };
  for (size_t i = 0; i < pages->size(); ++i) {
    const Ref page = (*pages)[i];
    const pdfcore::Dict* dict = latest.Get(page).DictOf();
    bool touched = changed.contains(page.num);
    if (dict != nullptr) {
      for (const char* key : {"Contents", "Annots", "Resources"}) {
        const Object& v = dict->Get(key);
        // Both forms are needed: the raw value shows that the referenced object itself changed,
        // while the resolved one reaches the items of an array stored as its own object, which may
        // be unchanged while a member is not.
        touched = touched || touches(v) || touches(latest.Resolve(v));
      }
    }
    if (touched) r.pages_touched.push_back(i + 1);
  }
}

// Pairs the two values of each key in one map. A key found on one side only is compared with a
// default Object, and the result comes out sorted by key.
std::vector<std::string> ChangedInfoKeys(Document& before, Document& after) {
  std::map<std::string, std::pair<Object, Object>> values;
  if (const pdfcore::Dict* info = InfoOf(before)) {
    for (const pdfcore::DictEntry& e : *info)
      values[std::string(e.name())].first = before.Resolve(e.value);
  }
  if (const pdfcore::Dict* info = InfoOf(after)) {
    for (const pdfcore::DictEntry& e : *info)
      values[std::string(e.name())].second = after.Resolve(e.value);
  }
  std::vector<std::string> changed;
  for (const auto& [key, pair] : values) {
    if (!key.starts_with(kEnginePropertyPrefix) && !(pair.first == pair.second))
      changed.push_back(key);
  }
  return changed;
}

// Reads r.secured_revision, r.revisions and r.entries, so those must be filled in first.
// VerifyFile recognises these checks by their "receipt_" prefix; a check added here without it
// would not count towards agreement.
void CheckReceipt(VerifyReport& r, const ExpectedOutput& expected, bool anchored) {
  AddCheck(r, "receipt_output_sha256", anchored,
           anchored ? "revision " + std::to_string(r.secured_revision) + " of " +
                          std::to_string(r.revisions)
                    : "no revision of the file has the receipt's output_sha256");
  const std::pair<const char*, const std::string*> fields[] = {
      {"DocumentID", &expected.document_id},
      {"CopyID", &expected.copy_id},
      {"ContentHash", &expected.input_content_hash},
  };
  for (const auto& [key, value] : fields) {
    // A field the receipt leaves empty adds no check, whereas one it names but the document lacks
    // fails.
    if (value->empty()) continue;
    auto found = r.entries.find(key);
    AddCheck(r, std::string("receipt_") + key, found != r.entries.end() && found->second == *value);
  }
}

}  // namespace

base::Result<VerifyReport> VerifyFile(const VerifyRequest& req) {
  // Created before any other work so that mapping and scanning use up the timeout as well.
  const Budget budget(req);
  auto mapped = base::MappedFile::Open(req.path);
  if (!mapped) return base::Fail(Failure(kExitUnreadable, "cannot read the input", mapped.error()));
  const std::string_view data = mapped->data();
  if (req.max_input_bytes > 0 && data.size() > req.max_input_bytes) {
    return base::Fail(Failure(kExitUnreadable, "input file exceeds the size limit of " +
                                                   std::to_string(req.max_input_bytes) + " bytes"));
  }
  auto scan = pdfcore::ScanRevisions(data);
  if (!scan) return base::Fail(Failure(kExitUnreadable, "cannot read the document", scan.error()));
  // Must come before the revision choice: the code below indexes scan->ends without testing for an
  // empty list.
  if (scan->ends.empty()) {
    return base::Fail(Failure(kExitUnreadable,
                              "cannot read the document: no end-of-file marker after "
                              "cross-reference data (not a PDF, or cut short)"));
  }
  if (scan->unfinished_update) {
    return base::Fail(Failure(kExitUnreadable,
                              "cannot read the document: an update after its last end-of-file "
                              "marker has no end (the file was cut short)"));
  }

  VerifyReport r;
  r.revisions = scan->ends.size();
  r.trailing_bytes = scan->trailing;
  if (r.trailing_bytes > 0) {
    r.notes.push_back(std::to_string(r.trailing_bytes) +
                      " bytes after the last end-of-file marker are not an update; they change "
                      "no verdict");
  }

  // The engine writes a file of one revision: the first, unless the
  // receipt names another prefix.
  size_t secured = 0;
  bool anchored = false;
  // Hashes every prefix in one pass. With ends at 1000 and 1500, the first round hashes bytes 0 to
  // 999 and the second adds 1000 to 1499, giving the hash of the first 1500 bytes. HexSoFar leaves
  // the state open for more input. The loop stops at the first match, and trailing bytes are not
  // hashed.
  if (req.receipt) {
    base::Sha256 sha;
    size_t from = 0;
    for (size_t i = 0; i < scan->ends.size() && !anchored; ++i) {
      sha.Update(data.substr(from, scan->ends[i] - from));
      from = scan->ends[i];
      if (sha.HexSoFar() == req.receipt->output_sha256) {
        secured = i;
        anchored = true;
      }
    }
  }
  r.secured_revision = secured + 1;
  // The index is zero-based: with three revisions and secured = 1, 2 < 3 means that one update
  // follows.
  const bool updated = secured + 1 < scan->ends.size();

  auto secured_doc = OpenRevision(req, data.substr(0, scan->ends[secured]), !updated);
  if (!secured_doc) return base::Fail(secured_doc.error());
  if (auto st = budget.Check(); !st) return base::Fail(st.error());
  Document& doc = **secured_doc;
  r.entries = EngineEntries(doc);
  r.pdf_version = doc.header_version();
  // Without a security handler, encrypted stays false, the profile empty and the permissions
  // unset.
  if (const pdfcore::SecurityHandler* h = doc.security()) {
    r.encrypted = true;
    r.crypto_profile = CryptoProfileOf(*h);
    r.permissions = h->params().P;
  }
  if (r.pdf_version == "2.0" && !r.entries.empty()) {
    const pdfcore::Dict* info = InfoOf(doc);
    // Besides its own entries, every rewrite sets the dates and the producer.
    const bool only_engine =
        info != nullptr && std::all_of(info->begin(), info->end(), [](const auto& e) {
          return e.name().starts_with(kEnginePropertyPrefix) || e.name() == "CreationDate" ||
                 e.name() == "ModDate" || e.name() == "Producer";
        });
    if (only_engine) {
      r.notes.push_back(
          "PDF 2.0 document whose information dictionary holds only what the engine writes (its "
          "entries, the dates and the producer): the input had no information dictionary, or "
          "none with other entries, and secure created one to hold its entries, as it does for "
          "every version although PDF 2.0 deprecates the dictionary");
    }
  }
  if (req.receipt) CheckReceipt(r, *req.receipt, anchored);
  // One failed field, such as a differing CopyID, makes this false even when the hash has anchored
  // a revision.
  const bool receipt_agrees =
      req.receipt && anchored && std::all_of(r.checks.begin(), r.checks.end(), [](const auto& c) {
        return !c.name.starts_with("receipt_") || c.result == "pass";
      });

  base::Result<std::string> judged;
  if (updated) {
    // The secured revision's own verdict: its bytes are the receipt's
    // output when the receipt anchors it; otherwise its evidence is checked
    // on its own bytes.
    if (receipt_agrees) {
      r.secured_verdict = "intact";
    } else {
      // A separate report keeps this revision's checks and notes from mixing with those of the
      // latest one. Only the digest checks are carried over, renamed, for example to
      // "secured_revision_verify_digest".
      VerifyReport own;
      auto verdict = Judge(own, r.entries, doc, budget);
      if (!verdict) return base::Fail(verdict.error());
      r.secured_verdict = *verdict;
      for (VerifyCheck& c : own.checks) {
        if (c.name.ends_with("_digest")) {
          c.name = "secured_revision_" + c.name;
          r.checks.push_back(std::move(c));
        }
      }
    }
    auto latest = OpenRevision(req, data, true);
    if (!latest) return base::Fail(latest.error());
    if (auto st = budget.Check(); !st) return base::Fail(st.error());
    DescribeUpdates(r, doc, **latest);
    r.changed_info_keys = ChangedInfoKeys(doc, **latest);
    // With three revisions and the first one secured, 3 - 0 - 1 gives 2 updates.
    r.notes.push_back(std::to_string(scan->ends.size() - secured - 1) +
                      " incremental update(s) appended after the secured revision (revision " +
                      std::to_string(r.secured_revision) + ", whose own verdict is " +
                      r.secured_verdict + "); the verdict is that of the latest revision");
    // The evidence still comes from the secured revision, so entries that an update rewrote are
    // not what the latest revision is measured against.
    judged = Judge(r, r.entries, **latest, budget);
  } else {
    judged = Judge(r, r.entries, doc, budget);
  }
  if (!judged) return base::Fail(judged.error());
  std::string verdict = *judged;

  if (req.receipt) {
    // On disagreement the document's own verdict survives only in the note. On agreement, a file
    // without updates is intact whatever its evidence gave, because its revision's bytes match the
    // receipt; with updates, only "consistent" is raised, and "modified" stays.
    if (!receipt_agrees) {
      r.notes.push_back("the document's own evidence gives: " + verdict);
      verdict = "receipt_mismatch";
    } else if (!updated || verdict == "consistent") {
      verdict = "intact";
    }
  }
  // Reached only without a receipt: the block above has turned "consistent" into either "intact"
  // or "receipt_mismatch".
  if (verdict == "consistent") {
    r.notes.push_back(
        "consistent: the document matches the evidence it carries, which rules out accidental and "
        "careless changes only; whoever can edit the file can recompute that evidence, and no "
        "receipt anchors this check (give the securing run's receipt with --expect-receipt)");
  }
  r.verdict = verdict;
  // With updates the secured revision's verdict was set above and must not be overwritten by that
  // of the latest.
  if (!updated) r.secured_verdict = verdict;
  r.exit_status = ExitStatusOf(verdict);
  return r;
}

}  // namespace brisven::pdf
