// What the reader changed to make a damaged document whole, as plain data:
// the caller decides how to report it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace brisven::pdfcore {

struct Repairs {
  // Page-tree entries that referred to nothing readable (a missing or free
  // object, or one that is not a dictionary), dropped from their /Kids.
  size_t dropped_page_entries = 0;
  // The pages the tree listed before the drop: the readable ones and the
  // dropped entries.
  size_t listed_page_entries = 0;
  // The catalog had no usable page tree, and one was built from these page
  // objects (object numbers, ascending); empty when nothing was rebuilt.
  std::vector<uint32_t> page_tree_rebuilt_from;
  // The catalog had no usable page tree and page objects were there, but no
  // tree was built: the cross-reference data had to be rebuilt by scanning
  // a file of several revisions, and a scan cannot tell which of those page
  // objects an update removed (it sees no free entries).
  bool page_tree_left_lost = false;

  bool any() const {
    return dropped_page_entries != 0 || !page_tree_rebuilt_from.empty() || page_tree_left_lost;
  }
};

}  // namespace brisven::pdfcore
