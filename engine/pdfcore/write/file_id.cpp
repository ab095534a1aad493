/*
 * Joins the clock's tick count, the input size and the serialized info values into one text and
 * digests it.
 */
#include "engine/pdfcore/write/file_id.h"

#include "engine/base/crypto.h"
#include "engine/pdfcore/syntax/serialize.h"

namespace brisven::pdfcore::write {

std::string NewFileId(base::TimePoint now, uint64_t input_size, const Dict* info) {
  std::string material = std::to_string(now.time_since_epoch().count());
  // The space keeps 12 and 345 from hashing like 123 and 45.
  material += ' ';
  material += std::to_string(input_size);
  if (info != nullptr) {
    for (const DictEntry& e : *info) {
      material += ' ';
      syntax::Serialize(e.value, material);
    }
  }
  return base::Md5Digest(material);
}

}  // namespace brisven::pdfcore::write
