// The signature dictionaries of a document: what a signed file's verifiers
// read, and what a rewrite invalidates.
#pragma once

#include <compare>
#include <string>
#include <vector>

#include "engine/pdfcore/file/document.h"

namespace brisven::pdfcore {

// Where a signature dictionary sits: in object `owner`, reached from its
// value through the dictionary entries `keys` (none: the object is the
// signature dictionary itself).
struct SignatureLocation {
  Ref owner;
  std::vector<std::string> keys;
  friend auto operator<=>(const SignatureLocation&, const SignatureLocation&) = default;
};

// The document's signature dictionaries, in ascending order: the /V of a
// form field whose /FT, its own or inherited through /Parent, is /Sig
// (timestamp dictionaries included), and every value of the catalog's
// /Perms (certification and usage-rights signatures). Only a dictionary
// with both /ByteRange and /Contents counts: anything else cannot be a
// signature a verifier would check.
//
// Fields are found in the catalog's /AcroForm /Fields tree (down /Kids) and
// from the pages' widget annotations (up /Parent), since signing tools and
// damaged files leave fields out of /Fields. Fields and signatures that sit
// directly inside an array cannot be located and are left out; so is
// everything past the field tree depth limit.
std::vector<SignatureLocation> FindSignatures(Document& doc);

}  // namespace brisven::pdfcore
