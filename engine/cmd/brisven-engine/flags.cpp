/*
 * Turns command-line arguments into flag values and normalizes paths by their text alone.
 * WalkFlags holds the syntax and knows no flag names: it asks one callback what a name is and
 * hands the value to another. ParseSecureFlags supplies both callbacks for one command, and
 * missingFlags then tells which paths are still empty, a check the parser leaves to its caller.
 */
#include "engine/cmd/brisven-engine/flags.h"

#include "engine/base/text.h"

namespace brisven::cmd {

using base::Fail;

// Trimming is only for the test; the value is stored as given, so " x=1 " keeps its spaces.
base::Status engineOptValues::Set(const std::string& value) {
  if (base::TrimSpace(value).empty()) return Fail("engine-opt must be non-empty");
  values.push_back(value);
  return {};
}

std::string engineOptValues::String() const {
  std::string out;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ",";
    out += values[i];
  }
  return out;
}

base::Result<bool> WalkFlags(
    const std::vector<std::string>& args, const std::function<FlagKind(const std::string&)>& kind,
    const std::function<base::Status(const std::string& name, const std::string& value,
                                     bool has_value)>& set) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // The length test makes a lone "-" a non-flag, which ends the walk without an error.
    if (arg.size() < 2 || arg[0] != '-') break;  // first non-flag ends the flags
    size_t dashes = 1;
    if (arg[1] == '-') {
      if (arg.size() == 2) break;  // "--" ends the flags
      dashes = 2;
    }
    std::string name = arg.substr(dashes);
    // Catches a third dash, as in "---in", and a missing name, as in "-=x".
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return Fail("bad flag syntax: " + arg);
    }
    std::string value;
    bool has_value = false;
    // Only the first "=" splits, so "engine-opt=y=2" gives the value "y=2". An empty value, as in
    // "-receipt=", still counts as given and does not consume the next argument.
    if (size_t eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      has_value = true;
    }
    const FlagKind k = kind(name);
    if (k == FlagKind::Help) return true;
    if (k == FlagKind::Unknown) return Fail("flag provided but not defined: -" + name);
    if (k == FlagKind::Valued && !has_value) {
      // The next argument is taken whatever it looks like: in "--in --out b.pdf" the input becomes
      // "--out", and b.pdf then ends the walk.
      if (i + 1 >= args.size()) return Fail("flag needs an argument: -" + name);
      value = args[++i];
      has_value = true;
    }
    if (auto st = set(name, value, has_value); !st) return std::unexpected(st.error());
  }
  return false;
}

base::Result<SecureFlags> ParseSecureFlags(const std::vector<std::string>& args) {
  SecureFlags flags;
  auto kind = [](const std::string& name) {
    if (name == "in" || name == "out" || name == "policy" || name == "receipt" ||
        name == "engine-opt") {
      return FlagKind::Valued;
    }
    return name == "h" || name == "help" ? FlagKind::Help : FlagKind::Unknown;
  };
  auto set = [&flags](const std::string& name, const std::string& value, bool) -> base::Status {
    if (name == "in") {
      flags.in = value;
    } else if (name == "out") {
      flags.out = value;
    } else if (name == "policy") {
      flags.policy = value;
    } else if (name == "receipt") {
      // Only engine-opt can get here, because kind rejects names outside the five before set is
      // called.
      flags.receipt = value;
    } else if (auto st = flags.engineOpts.Set(value); !st) {
      return Fail("invalid value " + base::QuoteForMessage(value) + " for flag -" + name + ": " +
                  st.error().text());
    }
    return {};
  };
  auto help = WalkFlags(args, kind, set);
  if (!help) return std::unexpected(help.error());
  flags.helpRequested = *help;
  return flags;
}

// A flag given an empty value counts as missing, just like one never given.
std::vector<std::string> missingFlags(const SecureFlags& flags) {
  std::vector<std::string> missing;
  if (flags.in.empty()) missing.push_back("--in");
  if (flags.out.empty()) missing.push_back("--out");
  if (flags.policy.empty()) missing.push_back("--policy");
  if (flags.receipt.empty()) missing.push_back("--receipt");
  return missing;
}

// Symbolic links are not consulted, so "a/link/.." becomes "a" wherever the link leads.
std::string CleanPath(const std::string& path) {
  if (path.empty()) return ".";
  const bool rooted = path[0] == '/';
  std::vector<std::string> parts;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    std::string elem = path.substr(pos, next - pos);
    pos = next + 1;
    if (elem.empty() || elem == ".") continue;
    if (elem == "..") {
      // A ".." cancels the last real element. With none left it is kept in a relative path and
      // dropped at the root: "a/../.." gives "..", "/../x" gives "/x".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back("..");
      }
      continue;
    }
    parts.push_back(std::move(elem));
  }
  std::string out = rooted ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += "/";
    out += parts[i];
  }
  return out.empty() ? "." : out;
}

}  // namespace brisven::cmd
