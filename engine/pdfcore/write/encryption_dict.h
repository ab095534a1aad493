// The /Encrypt dictionary written for a new security handler.
#pragma once

#include "engine/pdfcore/object.h"
#include "engine/pdfcore/security/standard_security.h"

namespace brisven::pdfcore::write {

// The dictionary that makes `params` readable again: /Filter, /V, /R,
// /Length, /P, /O and /U, /OE /UE /Perms when present, and for /V 4 and
// above the crypt filters with /StmF and /StrF. /EncryptMetadata is written
// only when it is false, its default being true.
Dict EncryptionDictionary(const EncryptionParams& params);

}  // namespace brisven::pdfcore::write
