// Lenient validation of a document read into the model, and the reader's
// entry point that reads and validates in one go.
#pragma once

#include <memory>
#include <string>

#include "engine/base/error.h"
#include "engine/pdfcore/file/document.h"

namespace brisven::pdfcore {

// Checks the catalog, the page tree and every page, and the information
// dictionary, then walks everything reachable from the trailer's /Root and
// /Info, resolving the compressed objects it reaches. Accepts the common
// deviations of real files. Changes the model in these ways: page objects
// given directly in /Kids become objects of their own; the page tree is
// repaired (see RepairPageTree), which doc.repairs() records; the trailer's
// /Info is dropped when it is the catalog's /Metadata object or not a
// usable information dictionary. A feature newer than the declared version
// gives an error whose text contains "unsupported".
base::Status Validate(Document& doc);

// Reads `path` into the model and validates it.
// `password` opens an encrypted document in the empty password's place.
base::Result<std::unique_ptr<Document>> OpenDocument(const std::string& path,
                                                     std::string_view password = "");
// The same for a caller that goes on to read every object anyway (a
// rewrite, which holds every reachable object while it writes; the content
// hashes, which walk the whole table): validation keeps what it parses
// (Document::KeepVisited) instead of it being parsed a second time. Same
// model, same values, same errors.
base::Result<std::unique_ptr<Document>> OpenDocumentHeld(const std::string& path,
                                                         std::string_view password = "");
base::Result<std::unique_ptr<Document>> OpenDocumentBytes(std::string bytes,
                                                          std::string_view password = "");

}  // namespace brisven::pdfcore
