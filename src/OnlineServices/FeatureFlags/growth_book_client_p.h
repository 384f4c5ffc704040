#pragma once

// How the feature-flags client reads and writes the answer it keeps between runs: internal to
// the module, shared with its fuzz target.

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace Platform {

struct KeptFeatures
{
    QJsonObject features;
    QDateTime fetchedAt;
};

// The features kept in `file` for `clientKey`; none when the file is another key's, not a kept
// answer, or its answer is refused.
std::optional<KeptFeatures> readKeptFeatures(const QByteArray& file, const QString& clientKey,
                                             const QString& decryptionKey);

// The file that keeps `body`, fetched at `savedAt` for `clientKey`.
QByteArray keptFeaturesFile(const QString& clientKey, const QDateTime& savedAt, const QByteArray& body);

} // namespace Platform
