#pragma once

// Error texts name the address they failed on without its query, fragment or user info: those
// can carry keys and tokens, and error texts end up in logs.

#include <QRegularExpression>
#include <QString>
#include <QUrl>

namespace fdn::detail {

inline QString urlForMessages(const QUrl& url)
{
    return url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
}

// Also for texts Qt writes, which quote the whole address.
inline QString withoutUrlSecrets(const QString& text)
{
    static const QRegularExpression address(QStringLiteral(R"(\b((?:https?|wss?)://)(?:[^\s/@]*@)?([^\s?#]*)[?#]\S*)"));
    QString cleaned = text;
    cleaned.replace(address, QStringLiteral("\\1\\2"));
    return cleaned;
}

} // namespace fdn::detail
