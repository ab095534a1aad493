/*
 * Builds the record of one run and renders it as JSON with a fixed member order and two-space
 * indentation. The factory functions share one helper that stamps the time from the clock they are
 * given, so a fixed clock gives repeatable bytes. Callers then add warnings, ids and hashes to the
 * plain fields, and serializing reads them without changing them. Saving serializes first and only
 * then goes to the disk. Identifiers draw on the random source passed in, so a seeded source
 * repeats them.
 */
#include "engine/pkg/receipt/receipt.h"

#include <array>
#include <cstdio>

#include "engine/base/file_replacement.h"
#include "engine/base/text.h"

namespace brisven::receipt {
namespace {

// Pads with zeros to at least width and never cuts a longer value: Pad(7, 2) gives "07", Pad(1, 9)
// gives "000000001". The buffer holds any int64_t at the widths used here, 2, 4 and 9.
std::string Pad(int64_t v, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*lld", width, static_cast<long long>(v));
  return buf;
}

std::string CivilPrefix(const base::CivilTime& c) {
  return Pad(c.year, 4) + "-" + Pad(c.month, 2) + "-" + Pad(c.day, 2) + "T" + Pad(c.hour, 2) + ":" +
         Pad(c.minute, 2) + ":" + Pad(c.second, 2);
}

// Writes members in order with the receipt's fixed layout.
class JsonWriter {
 public:
  void Open(char bracket) {
    out_.push_back(bracket);
    first_.push_back(true);
  }
  void Close(char bracket) {
    // The flag is read before the pop, and the pop comes before Indent, so the closing bracket
    // lines up with the line that opened it. A container without members skips the line break and
    // prints as [] or {}.
    const bool empty = first_.back();
    first_.pop_back();
    if (!empty) {
      out_.push_back('\n');
      Indent();
    }
    out_.push_back(bracket);
  }
  // Starts a member (key may be empty for an array element).
  void Member(std::string_view key) {
    // The comma is written ahead of the next member rather than after the last one, so no trailing
    // comma can appear.
    if (!first_.back()) out_.push_back(',');
    first_.back() = false;
    out_.push_back('\n');
    Indent();
    if (!key.empty()) {
      out_ += JsonString(key);
      out_ += ": ";
    }
  }
  void Raw(std::string_view text) { out_ += text; }
  void String(std::string_view s) { out_ += JsonString(s); }
  std::string Take() { return std::move(out_); }

 private:
  void Indent() { out_.append(2 * first_.size(), ' '); }
  std::string out_;
  // One flag per open bracket, true until its first member is written. The size doubles as the
  // nesting depth for Indent, so each Open needs a matching Close, and Member must be called
  // inside an open bracket.
  std::vector<bool> first_;
};

Receipt MakeReceipt(bool ok, std::string engine_version, std::string policy_version,
                    const base::Clock& clock) {
  Receipt r;
  r.OK = ok;
  r.EngineVersion = std::move(engine_version);
  r.PolicyVersion = std::move(policy_version);
  r.Timestamp = clock.Now();
  return r;
}

}  // namespace

// Walks the text one code point at a time and adds the surrounding quotes itself, so callers pass
// raw text.
std::string JsonString(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  while (!s.empty()) {
    auto r = base::DecodeUtf8(s);
    if (!r) {
      out += "\\ufffd";
      // Only one byte is dropped after a failed decode, so reading resumes at the next byte and
      // two bad bytes in a row give two replacement escapes.
      s.remove_prefix(1);
      continue;
    }
    const char32_t c = r->rune;
    // One escape a line: the table reads as the JSON rules it follows.
    // clang-format off
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      // JSON allows these three characters raw; the escapes keep them from being read as markup
      // when a receipt is embedded in HTML. The two separators below get the same treatment
      // because older JavaScript takes them as line ends.
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      case '&': out += "\\u0026"; break;
      case 0x2028: out += "\\u2028"; break;
      case 0x2029: out += "\\u2029"; break;
      // clang-format on
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.append(s.substr(0, r->size));
        }
    }
    s.remove_prefix(r->size);
  }
  out.push_back('"');
  return out;
}

std::string FormatReceiptTimestamp(base::TimePoint t) {
  const base::CivilTime c = base::ToCivil(t, 0);
  std::string out = CivilPrefix(c);
  if (c.nanos != 0) {
    // All nine digits are needed before trimming, since leading zeros carry the scale: 500000000
    // becomes ".5", while 1 becomes ".000000001". A whole second skips this block and gets no dot.
    std::string frac = Pad(c.nanos, 9);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    out += "." + frac;
  }
  return out + "Z";
}

std::string GetTimestamp(const base::Clock& clock) {
  return CivilPrefix(base::ToCivil(clock.Now(), 0)) + "Z";
}

std::string generateUUID(base::RandomSource& random) {
  std::array<uint8_t, 16> b{};
  random.Fill(b);
  // Sets the version 4 and variant bits of RFC 4122 and leaves the other 122 bits random. A byte 6
  // of 0xff becomes 0x4f, and a byte 8 of 0xff becomes 0xbf, so the digit that opens the fourth
  // group is 8, 9, a or b.
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
  const std::string hex = base::HexLower(std::string_view(reinterpret_cast<char*>(b.data()), 16));
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20, 12);
}

std::string GenerateDocumentID(base::RandomSource& random) { return "doc-" + generateUUID(random); }
std::string GenerateCopyID(base::RandomSource& random) { return "copy-" + generateUUID(random); }

Receipt NewSuccess(std::string engine_version, std::string policy_version,
                   const base::Clock& clock) {
  return MakeReceipt(true, std::move(engine_version), std::move(policy_version), clock);
}

Receipt NewError(std::string engine_version, std::string policy_version, std::string code,
                 std::string message, const base::Clock& clock) {
  return NewErrorWithDetails(std::move(engine_version), std::move(policy_version), std::move(code),
                             std::move(message), std::nullopt, clock);
}

Receipt NewErrorWithDetails(std::string engine_version, std::string policy_version,
                            std::string code, std::string message,
                            std::optional<DetailsMap> details, const base::Clock& clock) {
  Receipt r = MakeReceipt(false, std::move(engine_version), std::move(policy_version), clock);
  r.Error = receipt::Error{std::move(code), std::move(message), std::move(details)};
  return r;
}

void Receipt::AddWarning(std::string code, std::string message) {
  Warnings.push_back(Warning{std::move(code), std::move(message)});
}

void Receipt::SetContentHash(std::string hash) { InputContentHash = std::move(hash); }

base::Result<std::string> Receipt::ToJSON() const {
  JsonWriter w;
  w.Open('{');
  w.Member("ok");
  w.Raw(OK ? "true" : "false");
  w.Member("engine_version");
  w.String(EngineVersion);
  w.Member("policy_version");
  w.String(PolicyVersion);
  w.Member("warnings");
  w.Open('[');
  for (const Warning& warning : Warnings) {
    w.Member("");
    w.Open('{');
    w.Member("code");
    w.String(warning.Code);
    w.Member("message");
    w.String(warning.Message);
    w.Close('}');
  }
  w.Close(']');
  w.Member("error");
  if (!Error) {
    w.Raw("null");
  } else {
    w.Open('{');
    w.Member("code");
    w.String(Error->Code);
    w.Member("message");
    w.String(Error->Message);
    // A missing map and an empty one give the same output: no details member at all.
    if (Error->Details && !Error->Details->empty()) {
      w.Member("details");
      w.Open('{');
      for (const auto& [key, value] : *Error->Details) {
        w.Member(key);
        w.String(value);
      }
      w.Close('}');
    }
    w.Close('}');
  }
  // The order of this table is the order in the output. Pointers avoid copying the strings, and an
  // empty string counts as unset and is skipped, unlike policy_version, which is written even when
  // empty.
  const std::pair<const char*, const std::string*> optional_texts[] = {
      {"document_id", &DocumentID},
      {"copy_id", &CopyID},
      {"input_sha256", &InputSHA256},
      {"output_sha256", &OutputSHA256},
      {"input_content_hash", &InputContentHash},
  };
  for (const auto& [key, value] : optional_texts) {
    if (value->empty()) continue;
    w.Member(key);
    w.String(*value);
  }
  w.Member("timestamp");
  w.String(FormatReceiptTimestamp(Timestamp));
  w.Close('}');
  return w.Take();
}

base::Status Receipt::Save(const std::string& path) const {
  auto json = ToJSON();
  // A serialization error returns before the replacement file is created, so a receipt already at
  // the path stays as it was.
  if (!json) return base::Wrapf("failed to marshal receipt", json.error());
  // Through a file beside it and a rename: a full disk or a signal never
  // leaves a torn receipt, and a link planted at the path is replaced, not
  // written through. An existing receipt keeps its permission bits.
  auto file = base::FileReplacement::Create(path, {.mode = 0600, .keep_existing_mode = true});
  if (!file) return base::Wrapf("failed to write receipt file", file.error());
  file->Write(*json);
  if (auto st = file->Commit(); !st) return base::Wrapf("failed to write receipt file", st.error());
  return {};
}

}  // namespace brisven::receipt
