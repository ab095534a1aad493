// Encrypting the strings and stream data of indirect objects as they are
// written, with a document's security handler.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/clock.h"
#include "engine/base/error.h"
#include "engine/pdfcore/object.h"
#include "engine/pdfcore/security/standard_security.h"

namespace brisven::pdfcore::write {

// The signature dictionaries whose /Contents stays in the clear, by the
// object that holds them: the entry paths to each from the object's value
// (an empty path: the value itself). See FindSignatures.
using ClearSignatures = std::map<Ref, std::vector<std::vector<std::string>>>;

class ObjectEncryptor {
 public:
  ObjectEncryptor(const SecurityHandler& handler, base::RandomSource& random,
                  ClearSignatures signatures = {})
      : handler_(handler), random_(random), signatures_(std::move(signatures)) {}

  // A copy of `value` with every string in it (at any depth, stream
  // dictionaries included) encrypted for object `ref`. Literal strings are
  // held as written, so they are unescaped to their bytes first and the
  // ciphertext is held escaped again; hex strings stay hex. Only the
  // /Contents of the signature dictionaries given is left as it is. No
  // copy (nullopt) when `value` holds no string: encryption leaves it as
  // it is.
  base::Result<std::optional<Object>> EncryptStrings(Ref ref, const Object& value) const;

  // Whether `value` holds a string at any depth (a stream: in its
  // dictionary), which is all that encryption changes in a value.
  static bool HoldsString(const Object& value);
  // Refuses an object that cannot be written encrypted (its generation
  // does not fit the key); every object written is checked, strings or not.
  static base::Status CheckObject(Ref ref);

  // Whether object `ref` holds a signature whose /Contents stays clear:
  // such an object must not go into an (encrypted) object stream.
  bool HoldsClearSignature(Ref ref) const { return signatures_.count(ref) != 0; }

  // Whether a stream's data is encrypted: not when its own /Crypt filter is
  // the identity, and not for metadata when the handler leaves metadata in
  // the clear. (Reading makes the same exemptions, so what was clear stays
  // clear.)
  bool EncryptsStreamData(const Dict& stream_dict) const;

  // The encryption of a stream's data, fed to it in pieces.
  base::Result<DataEncryption> StartStreamData(Ref ref) const;

 private:
  const SecurityHandler& handler_;
  base::RandomSource& random_;
  ClearSignatures signatures_;
};

}  // namespace brisven::pdfcore::write
