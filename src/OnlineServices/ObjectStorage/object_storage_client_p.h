#pragma once

// How the object storage client reads the service's answer to an upload: internal to the
// module, shared with its fuzz target.

#include "OnlineServices/ObjectStorage/object_storage_client.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace Platform::ObjectStorage {

// What the answer to an upload must describe: the object's name and, when given, its bucket and
// its size in bytes.
struct ExpectedObject
{
    QString name;
    QString bucket;
    qint64 size = -1;
};

// Why the upload failed, given the answer's HTTP status and body; none when the service
// describes the stored object.
std::optional<ObjectStorageError> uploadAnswerError(int status, const QByteArray& body, const ExpectedObject& expected);
std::optional<ObjectStorageError> uploadAnswerError(int status, const QByteArray& body, const QString& objectPath);

} // namespace Platform::ObjectStorage
