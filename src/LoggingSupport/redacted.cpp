#include "LoggingSupport/redacted.h"

#include <QCryptographicHash>

namespace LoggingSupport {

QString shortDigest(const QString& text)
{
    const QByteArray digest = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("sha256:") + QString::fromLatin1(digest.left(8).toHex());
}

} // namespace LoggingSupport
