// The receipt: the JSON record of one run that calling programs read.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/clock.h"
#include "engine/base/error.h"

namespace brisven::receipt {

struct Warning {
  std::string Code;
  std::string Message;
};

using DetailsMap = std::map<std::string, std::string>;  // keys in ascending byte order

struct Error {
  std::string Code;
  std::string Message;
  std::optional<DetailsMap> Details;
};

struct Receipt {
  bool OK = false;
  std::string EngineVersion;
  std::string PolicyVersion;
  std::vector<Warning> Warnings;
  std::optional<receipt::Error> Error;
  std::string DocumentID;
  std::string CopyID;
  std::string InputSHA256;
  std::string OutputSHA256;
  std::string InputContentHash;
  base::TimePoint Timestamp;

  void AddWarning(std::string code, std::string message);
  void SetContentHash(std::string hash);
  base::Result<std::string> ToJSON() const;
  base::Status Save(const std::string& path) const;
};

Receipt NewSuccess(std::string engine_version, std::string policy_version,
                   const base::Clock& clock = base::SystemClock());
Receipt NewError(std::string engine_version, std::string policy_version, std::string code,
                 std::string message, const base::Clock& clock = base::SystemClock());
Receipt NewErrorWithDetails(std::string engine_version, std::string policy_version,
                            std::string code, std::string message,
                            std::optional<DetailsMap> details,
                            const base::Clock& clock = base::SystemClock());

// Current UTC time as YYYY-MM-DDTHH:MM:SSZ (fraction dropped).
std::string GetTimestamp(const base::Clock& clock = base::SystemClock());

std::string GenerateDocumentID(base::RandomSource& random = base::SystemRandom());
std::string GenerateCopyID(base::RandomSource& random = base::SystemRandom());
std::string generateUUID(base::RandomSource& random = base::SystemRandom());

// RFC 3339 with the nanosecond fraction, trailing zeros removed.
std::string FormatReceiptTimestamp(base::TimePoint t);

// A JSON string literal with the receipt's escaping rules.
std::string JsonString(std::string_view s);

}  // namespace brisven::receipt
