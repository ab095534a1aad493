// The page tree: the pages in document order and the attributes they
// inherit.
#pragma once

#include <string_view>
#include <vector>

#include "engine/base/error.h"
#include "engine/pdfcore/file/document.h"

namespace brisven::pdfcore {

// The pages in document order. A node with /Kids is an inner node whatever
// its /Type says, a node without them a page; a missing tree and kids that
// refer to nothing hold no pages. Errors: a node that is not a dictionary
// (a stream's dictionary will do), a kid given directly instead of by
// reference, a node that is its own ancestor, a tree deeper than the limit.
base::Result<std::vector<Ref>> CollectPages(Document& doc);

// A page's own value for `key`, or the nearest ancestor's (for the
// inheritable /Resources, /MediaBox, /CropBox, /Rotate); absent when none
// has it.
const Object& InheritedAttribute(Document& doc, Ref page, std::string_view key);

}  // namespace brisven::pdfcore
