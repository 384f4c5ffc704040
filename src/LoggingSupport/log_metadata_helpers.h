// Metadata operations shared by the module's log handlers.
#pragma once

#include "Foundation/log.h"

#include <QString>

#include <map>

namespace LoggingSupport::LogMetadataHelpers {

// Handler metadata, then the provider's, then the call's; a later source wins on equal keys.
fdn::LogMetadata merged(const fdn::LogMetadata& handlerMetadata, const fdn::LogMetadata* explicitMetadata,
                        const fdn::LogMetadataProvider& provider);

// The textual form of one value: lists as ["a", "b"], dictionaries as ["k": "v"], "[:]" when empty.
QString flattenedValue(const fdn::LogMetadataValue& value);
std::map<QString, QString> flattened(const fdn::LogMetadata& metadata);

} // namespace LoggingSupport::LogMetadataHelpers
