#pragma once
// Where failure reports go: the build keys "REPORT_STORAGE_HOST" and "REPORT_STORAGE_BUCKET".
// Either empty (every development build) means reports stay on the machine.

#include "OnlineServices/ObjectStorage/object_storage_client.h"

#include <optional>

namespace vorela {

std::optional<Platform::ObjectStorage::ObjectStorageLocation> configuredReportStorageLocation();

// Tests of the whole program: a loopback storage stand-in, "http://127.0.0.1:<port>/<bucket>",
// in place of the build keys; anything else is refused (false).
bool setReportStorageForTesting(const QUrl& loopbackBucket);

} // namespace vorela
