// Object streams: the decoded data of a container and the table of the
// objects it holds.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/error.h"
#include "engine/pdfcore/object.h"

namespace brisven::pdfcore {

struct ObjectStreamIndex {
  std::shared_ptr<const std::string> data;  // decoded
  struct Member {
    uint32_t num;
    size_t offset;  // in `data`: /First plus the header's offset
  };
  std::vector<Member> members;  // in header order

  // The stretch of `data` from member i's offset up to the next member's
  // offset (the end of the data for the last one): its syntax as stored,
  // with the white space after it. nullopt when the header's offsets run
  // backwards.
  std::optional<std::string_view> MemberText(size_t i) const;
  // The header position of object `num`: `hint` when it names that object,
  // else the first position that does.
  std::optional<size_t> Find(uint32_t num, uint32_t hint) const;
};

// Reads /N and /First and the header's number and offset pairs. A header
// that ends early keeps the pairs read so far.
base::Result<ObjectStreamIndex> IndexObjectStream(const Dict& dict, std::string decoded);

}  // namespace brisven::pdfcore
