#pragma once

// A sealed box is AES-GCM without associated data, laid out as nonce (12 bytes), cipher text and
// tag (16 bytes). The key length (16, 24 or 32 bytes) picks AES-128, -192 or -256.

#include <QByteArray>
#include <QString>

#include <optional>

class QIODevice;

namespace Platform {

enum class SealedBoxError {
    invalidKey, // not 16, 24 or 32 bytes
    tooShort, // shorter than nonce and tag
    authenticationFailed, // wrong key, or a byte changed
    readFailed,
    writeFailed,
};

inline constexpr qint64 sealedBoxNonceSize = 12;
inline constexpr qint64 sealedBoxTagSize = 16;

// The key from its Base64 text: only canonical Base64 of a valid key length is accepted.
std::optional<QByteArray> sealedBoxKeyFromBase64(const QString& text);

// Seals with a fresh random nonce (or `nonce` when given: tests only). Empty on a bad key.
QByteArray sealBox(const QByteArray& key, const QByteArray& plain, const QByteArray& nonce = {});

struct SealedBoxResult
{
    std::optional<SealedBoxError> error;
    QByteArray plain;
};
SealedBoxResult openBox(const QByteArray& key, const QByteArray& sealed);

// Streams `sealedSize` bytes from `in` to `out` in chunks. The plain text written before the tag
// is checked is unverified: the caller keeps `out` staged and uses it only when this answers
// no error.
std::optional<SealedBoxError> openBoxStreaming(const QByteArray& key, QIODevice& in, qint64 sealedSize, QIODevice& out);

} // namespace Platform
