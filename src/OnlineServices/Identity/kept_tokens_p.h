#pragma once

// The sign-in secret kept in the secret store: its JSON form, written and read back. Internal to
// the module, shared with its fuzz targets.

#include "OnlineServices/Identity/identity_types.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace Platform {

struct KeptTokens
{
    QString idToken;
    QString refreshToken;
    QDateTime expiresAt;
    // The account's public fields as last known, so that the session can be taken up without the
    // service; nothing in secrets written before they were kept there.
    std::optional<IdentityProfile> profile;
};

// The text at key, nothing when it is missing, not text, or empty.
std::optional<QString> nonEmptyText(const QJsonObject& object, const QString& key);

QByteArray encodeKeptTokens(const QString& uid, const QString& idToken, const QString& refreshToken,
                            const QDateTime& expiresAt, const std::optional<IdentityProfile>& profile = std::nullopt);
// Nothing when the secret is missing, unreadable or another account's.
std::optional<KeptTokens> decodeKeptTokens(const std::optional<QByteArray>& secret, const QString& uid);
// The account a readable secret belongs to.
std::optional<QString> keptTokensUid(const std::optional<QByteArray>& secret);

} // namespace Platform
