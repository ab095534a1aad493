// Encoders for tests: the data each decoder reads, made from plain bytes, so
// that fixtures are generated at test time instead of stored.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace brisven::pdfcore::filter::testing {

inline std::string AsciiHexEncode(std::string_view data) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : data) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out + ">";
}

inline std::string Ascii85Encode(std::string_view data) {
  std::string out;
  for (size_t i = 0; i < data.size(); i += 4) {
    const size_t n = std::min<size_t>(4, data.size() - i);
    uint32_t value = 0;
    for (size_t k = 0; k < 4; ++k) {
      value = value << 8 | (k < n ? static_cast<unsigned char>(data[i + k]) : 0u);
    }
    if (value == 0 && n == 4) {
      out += 'z';
      continue;
    }
    char group[5];
    for (int k = 4; k >= 0; --k) {
      group[k] = static_cast<char>('!' + value % 85);
      value /= 85;
    }
    out.append(group, n + 1);
  }
  return out + "~>";
}

// Runs of three or more equal bytes as repeats, the rest as literal runs.
inline std::string RunLengthEncode(std::string_view data) {
  std::string out;
  size_t i = 0;
  while (i < data.size()) {
    size_t same = 1;
    while (i + same < data.size() && same < 128 && data[i + same] == data[i]) ++same;
    if (same >= 3) {
      out += static_cast<char>(257 - same);
      out += data[i];
      i += same;
      continue;
    }
    size_t literal = 0;
    while (i + literal < data.size() && literal < 128 &&
           !(i + literal + 2 < data.size() && data[i + literal] == data[i + literal + 1] &&
             data[i + literal] == data[i + literal + 2])) {
      ++literal;
    }
    out += static_cast<char>(literal - 1);
    out.append(data.substr(i, literal));
    i += literal;
  }
  return out + static_cast<char>(128);
}

// Codes of 9 to 12 bits, a clear code first and whenever the table fills.
inline std::string LzwEncode(std::string_view data, bool early_change = true) {
  std::string out;
  uint32_t buffer = 0;
  int bits = 0;
  int width = 9;
  auto put = [&](int code) {
    buffer = buffer << width | static_cast<uint32_t>(code);
    bits += width;
    while (bits >= 8) {
      bits -= 8;
      out += static_cast<char>(buffer >> bits);
    }
  };
  std::map<std::string, int> table;
  int next = 258;
  bool fresh = true;  // no code since the last clear
  auto clear = [&] {
    put(256);
    table.clear();
    for (int c = 0; c < 256; ++c) table[std::string(1, static_cast<char>(c))] = c;
    next = 258;
    width = 9;
    fresh = true;
  };
  // A decoder makes an entry for every code but the first after a clear, the
  // last one included, and widens its codes as the table grows.
  auto grow = [&] {
    ++next;
    if (next + (early_change ? 1 : 0) - 1 >= (1 << width) && width < 12) ++width;
  };
  clear();
  std::string w;
  for (char c : data) {
    std::string wc = w + c;
    if (table.count(wc)) {
      w = wc;
      continue;
    }
    put(table[w]);
    fresh = false;
    table[wc] = next;
    grow();
    if (next == 4096) clear();
    w = std::string(1, c);
  }
  if (!w.empty()) {
    put(table[w]);
    if (!fresh) grow();
  }
  put(257);
  if (bits > 0) out += static_cast<char>(buffer << (8 - bits));
  return out;
}

// PNG "Up" rows (predictor 12) of `columns` bytes.
inline std::string PngUpPredict(std::string_view data, size_t columns) {
  std::string out;
  std::string prev(columns, '\0');
  for (size_t i = 0; i < data.size(); i += columns) {
    std::string row(data.substr(i, columns));
    out += '\2';
    for (size_t k = 0; k < row.size(); ++k) out += static_cast<char>(row[k] - prev[k]);
    row.resize(columns, '\0');
    prev = row;
  }
  return out;
}

}  // namespace brisven::pdfcore::filter::testing
