#include "Dictation/EditCapture/Journal/capture_storage.h"

#include "Foundation/paths.h"

#include <QCryptographicHash>

namespace vorela {

std::optional<QString> sha256HexDigest(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString captureStorageDirectory()
{
    return fdn::paths::appDataDirectory() + QStringLiteral("/CaptureV2");
}

} // namespace vorela
