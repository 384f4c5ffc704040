#pragma once
// The Ed25519 check of a downloaded archive against the build's public key, over the file mapped
// into memory (an archive is never read into the heap whole).

#include <QByteArray>
#include <QString>

#include <optional>

namespace Platform::Updates {

// None when `signature` (64 bytes) signs the file's bytes under `publicKey` (32 bytes); else why not.
std::optional<QString> verifyFileSignature(const QString& path, const QByteArray& publicKey,
                                           const QByteArray& signature);
std::optional<QString> verifySignature(const QByteArray& message, const QByteArray& publicKey,
                                       const QByteArray& signature);

} // namespace Platform::Updates
