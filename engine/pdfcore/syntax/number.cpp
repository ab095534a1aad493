/*
 * Turns numeric tokens into integers or doubles and writes doubles back as plain decimal text.
 * ParseNumber first drops a stray zero prefix, then tries the integer form, then the real form,
 * and last the real form with a ".-" mended. ToReal checks the syntax itself and leaves only the
 * rounding to from_chars. FormatReal writes a form that ParseNumber reads as a real again.
 */
#include "engine/pdfcore/syntax/number.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <system_error>

namespace brisven::pdfcore::syntax {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsSign(char c) { return c == '+' || c == '-'; }

bool IsIntegerSyntax(std::string_view t) {
  size_t i = (!t.empty() && IsSign(t[0])) ? 1 : 0;
  if (i == t.size()) return false;
  for (; i < t.size(); ++i) {
    if (!IsDigit(t[i])) return false;
  }
  return true;
}

// `t` has integer syntax. Too large for 64 bits gives nullopt.
std::optional<int64_t> ToInteger(std::string_view t) {
  bool negative = t[0] == '-';
  size_t i = IsSign(t[0]) ? 1 : 0;
  // The negative range reaches one further: 9223372036854775808 fits only with a minus sign.
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  uint64_t v = 0;
  for (; i < t.size(); ++i) {
    uint64_t d = static_cast<uint64_t>(t[i] - '0');
    // Same as asking whether v * 10 + d exceeds limit, but without overflowing. For limit ...807
    // and v = 922337203685477580, d = 7 passes and d = 8 fails.
    if (v > (limit - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  // 2^63 has no positive int64_t to negate, so the minimum is returned directly.
  if (negative) return v == (uint64_t{1} << 63) ? INT64_MIN : -static_cast<int64_t>(v);
  return static_cast<int64_t>(v);
}

// A decimal real: [sign] (digits [point digits] | point digits) [e [sign] digits],
// with a comma allowed for the point.
std::optional<double> ToReal(std::string_view token) {
  // A copy, because a comma is overwritten with a point. Its length never changes, so the views
  // into it stay valid.
  std::string t(token);
  size_t i = 0;
  bool negative = false;
  if (i < t.size() && IsSign(t[i])) negative = t[i++] == '-';
  const size_t mantissa_start = i;
  std::string_view int_part, frac_part;
  size_t run = i;
  while (i < t.size() && IsDigit(t[i])) ++i;
  int_part = std::string_view(t).substr(run, i - run);
  if (i < t.size() && (t[i] == '.' || t[i] == ',')) {
    t[i++] = '.';
    run = i;
    while (i < t.size() && IsDigit(t[i])) ++i;
    frac_part = std::string_view(t).substr(run, i - run);
  }
  if (int_part.empty() && frac_part.empty()) return std::nullopt;
  long long exponent = 0;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    size_t j = i + 1;
    bool exp_negative = false;
    if (j < t.size() && IsSign(t[j])) exp_negative = t[j++] == '-';
    if (j == t.size()) return std::nullopt;
    for (; j < t.size(); ++j) {
      if (!IsDigit(t[j])) return std::nullopt;
      // Stops growing at seven digits, so a long exponent cannot overflow.
      if (exponent < 1'000'000) exponent = exponent * 10 + (t[j] - '0');
    }
    if (exp_negative) exponent = -exponent;
    i = t.size();
  }
  if (i != t.size()) return std::nullopt;

  double v = 0;
  // The sign is left out because from_chars rejects a plus; applying it at the end also gives -0.0
  // its sign. Words such as inf have already been refused for lack of digits.
  auto [ptr, ec] = std::from_chars(t.data() + mantissa_start, t.data() + t.size(), v,
                                   std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // Too large, or so small that it rounds to zero: tell them apart by the
    // decimal magnitude of the first significant digit.
    size_t lead = int_part.find_first_not_of('0');
    long long magnitude = lead != std::string_view::npos
                              ? static_cast<long long>(int_part.size() - lead)
                              : -static_cast<long long>(frac_part.find_first_not_of('0'));
    // For 1e400 the sum is 1 + 400, too large, so the token is refused; for 1e-400 it is 1 - 400,
    // so the value becomes zero.
    if (magnitude + exponent > 0) return std::nullopt;
    v = 0;
  } else if (ec != std::errc() || ptr != t.data() + t.size()) {
    return std::nullopt;
  }
  return negative ? -v : v;
}

}  // namespace

Number ParseNumber(std::string_view t) {
  if (t.size() >= 2 && t[0] == '0' && IsSign(t[1])) {
    t.remove_prefix(1);
  } else if (t.size() >= 3 && t[0] == '0' && t[1] == '.') {
    size_t i = 2;
    while (i < t.size() && t[i] == '0') ++i;
    // 0.00-5 becomes -5, while 0.5 stays as it is. This runs before the ".-" repair, so 0.-5 gives
    // -5 but 4.-5 gives 4.5.
    if (i < t.size() && IsSign(t[i])) t.remove_prefix(i);
  }

  Number n;
  if (IsIntegerSyntax(t)) {
    n.type = Number::Type::Integer;
    if (auto v = ToInteger(t)) {
      n.integer = *v;
    } else {
      n.overflowed = true;
    }
    // Returning here even on overflow keeps a long run of digits from being read as a real.
    return n;
  }
  std::optional<double> r = ToReal(t);
  if (!r) {
    if (size_t at = t.find(".-"); at != std::string_view::npos) {
      // Keeps the point and drops the minus: 4.-5 becomes 4.5. As the point remains, only ToReal
      // need be tried.
      std::string repaired(t.substr(0, at + 1));
      repaired.append(t.substr(at + 2));
      r = ToReal(repaired);
    }
  }
  if (r) {
    n.type = Number::Type::Real;
    n.real = *r;
  }
  return n;
}

std::string FormatReal(double v) {
  if (!std::isfinite(v)) return "0.0";
  // Ample for fixed notation: 5e-324 takes 326 characters.
  char buf[512];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (ec != std::errc()) return "0.0";
  std::string s(buf, ptr);
  // Without the point, 612.0 would read back as an integer, and -0.0 would lose its sign as well.
  if (s.find('.') == std::string::npos) s += ".0";
  return s;
}

}  // namespace brisven::pdfcore::syntax
