// The `secure` command's flag syntax: one or two dashes, -name=value or
// -name value, "--" and the first non-flag end the flags.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/base/error.h"

namespace brisven::cmd {

// The repeatable --engine-opt flag.
struct engineOptValues {
  std::vector<std::string> values;
  base::Status Set(const std::string& value);
  std::string String() const;
};

struct SecureFlags {
  std::string in, out, policy, receipt;
  engineOptValues engineOpts;
  bool helpRequested = false;
};

// What a command knows a flag name as.
enum class FlagKind { Unknown, Valued, Switch, Help };

// Walks `args` by the syntax every command shares: one or two dashes,
// -name=value or -name value, "--" and the first non-flag end the flags.
// `kind` names each flag's kind; `set` receives each known flag in order with
// its value (a Switch has one only when written with "="). Stops at the
// first error, or at a help request, for which it returns true.
base::Result<bool> WalkFlags(
    const std::vector<std::string>& args, const std::function<FlagKind(const std::string&)>& kind,
    const std::function<base::Status(const std::string& name, const std::string& value,
                                     bool has_value)>& set);

// Parses `args`; stops at the first error. A help request stops parsing
// with helpRequested set.
base::Result<SecureFlags> ParseSecureFlags(const std::vector<std::string>& args);

// Names of the empty path flags, in the order --in, --out, --policy, --receipt.
std::vector<std::string> missingFlags(const SecureFlags& flags);

// Lexical cleaning by the host's (POSIX) rules.
std::string CleanPath(const std::string& path);

}  // namespace brisven::cmd
