// The one way this project streams a file: through a size known in advance,
// in pieces, with read-ahead advice for a file read once from start to end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/base/error.h"

namespace brisven::base {

inline constexpr size_t kReadPieceBytes = size_t{256} << 10;

// Payload of the error ReadThrough returns when the file ends before `size`
// bytes: it shrank since its size was taken.
struct FileEndedEarly {};

// Reads bytes [from, size) of `fd` with pread, handing each piece to `take`
// in order; stops at the first error of `take`. Errors name `path`.
Status ReadThrough(int fd, const std::string& path, uint64_t size,
                   const std::function<Status(std::string_view)>& take, uint64_t from = 0);

}  // namespace brisven::base
