#pragma once

// How the object storage client reads the service's answer to an upload: internal to the
// module, shared with its fuzz target.

#include "OnlineServices/ObjectStorage/object_storage_client.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace Platform::ObjectStorage {

// Why the upload of `objectPath` failed, given the answer's HTTP status and body; none when
// the service describes the stored object.
std::optional<ObjectStorageError> uploadAnswerError(int status, const QByteArray& body, const QString& objectPath);

} // namespace Platform::ObjectStorage
