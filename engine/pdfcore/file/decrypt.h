// The reader's side of the standard security handler: the handler's
// parameters from an /Encrypt dictionary, and decryption of the values the
// reader holds.
#pragma once

#include <functional>

#include "engine/base/error.h"
#include "engine/pdfcore/object.h"
#include "engine/pdfcore/security/standard_security.h"

namespace brisven::pdfcore {

// Follows a value that may be a reference to what it refers to.
using ValueResolver = std::function<const Object&(const Object&)>;

// Missing or malformed required entries are errors; unknown filters,
// sub-filters and crypt methods are left to the handler, which names them
// unsupported.
base::Result<EncryptionParams> ReadEncryptionParams(const Dict& encrypt,
                                                    const ValueResolver& resolve);

// Decrypts a value of object `ref` in place, as the model holds encrypted
// documents: a literal string becomes its decrypted bytes re-escaped, a hex
// string the lower-case digits of its decrypted bytes, a stream its
// decrypted bytes with /Length set to their count. Streams exempt from
// encryption keep their bytes: those whose crypt filter is /Identity and,
// when /EncryptMetadata is false, metadata streams. A string that does not
// decrypt is kept as written.
void DecryptValue(const SecurityHandler& handler, Ref ref, Object& value);

}  // namespace brisven::pdfcore
