#include "engine/pkg/pdf/properties.h"

#include "engine/pdfcore/write/config.h"

namespace brisven::pdf {

base::Status addMetadata(WorkingDocument& working, const pdfcore::PropertySet& properties,
                         const pdfcore::DerivedProperties& derived) {
  // Later stages (tamper detection above all) see this file's model; a
  // classic table without object streams leaves every object resolved.
  pdfcore::WriteConfig config = pdfcore::DefaultWriteConfig();
  config.object_streams = false;
  auto doc = working.TakeForRewrite();
  if (!doc) return base::Wrapf("failed to add metadata properties", doc.error());
  auto settled = pdfcore::AddPropertiesTo(**doc, working.FileSize(), working.path(), properties,
                                          working.Deferring(config), working.clock(),
                                          working.random(), derived);
  if (!settled) return base::Wrapf("failed to add metadata properties", settled.error());
  working.Rewritten();
  if (*settled) working.Keep(*std::move(doc));
  return {};
}

}  // namespace brisven::pdf
