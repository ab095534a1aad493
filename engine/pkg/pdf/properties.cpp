#include "engine/pkg/pdf/properties.h"

#include "engine/pdfcore/write/config.h"

namespace brisven::pdf {

base::Status addMetadata(const std::string& path, const pdfcore::PropertySet& properties,
                         const pdfcore::DerivedProperties& derived) {
  // Later stages (tamper detection above all) read this file again; a
  // classic table without object streams leaves every object resolved.
  pdfcore::WriteConfig config = pdfcore::DefaultWriteConfig();
  config.object_streams = false;
  if (auto st = pdfcore::AddProperties(path, path, properties, config, base::SystemClock(),
                                       base::SystemRandom(), derived);
      !st) {
    return base::Wrapf("failed to add metadata properties", st.error());
  }
  return {};
}

}  // namespace brisven::pdf
