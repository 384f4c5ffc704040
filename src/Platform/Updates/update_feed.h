#pragma once
// The update feed: an RSS channel whose items each announce one build (its build number, the
// version users see, a critical flag and one enclosure with its length and Ed25519 signature).
// The feed comes from the network: every field is checked, sizes are bounded, and an item that
// lacks any required field is left out rather than guessed at.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <vector>

namespace Platform::Updates {

// The namespace of the feed's own elements and attributes.
inline constexpr char feedNamespace[] = "https://vorela.app/xml/update-feed/1";

struct UpdateItem
{
    QString displayVersion;
    QString version; // the build number compared with the running build's
    bool critical = false;
    QUrl url;
    qint64 length = 0;
    QByteArray signature; // 64 raw bytes
    QStringList releaseNotes;

    friend bool operator==(const UpdateItem&, const UpdateItem&) = default;
};

struct FeedLimits
{
    qint64 maxBytes = 4 * 1024 * 1024;
    int maxItems = 5000;
};

struct ParsedFeed
{
    std::vector<UpdateItem> items;
    // Set when the document is not a feed at all (not XML, truncated, too big, no channel).
    std::optional<QString> error;
};

ParsedFeed parseUpdateFeed(const QByteArray& document, const FeedLimits& limits = {});

// Dotted build numbers compare part by part as numbers ("1.10" > "1.9"); missing parts count as
// 0; a part that is not a number (text, empty, too large) ranks below every number and compares
// with other such parts as text.
int compareBuildNumbers(const QString& a, const QString& b);

// The newest item whose build is newer than `currentBuild` and not `skippedBuild`.
std::optional<UpdateItem> newestUpdate(const std::vector<UpdateItem>& items, const QString& currentBuild,
                                       const QString& skippedBuild = {});

// https anywhere, or http to a loopback host.
bool isAllowedUpdateURL(const QUrl& url);
bool isLoopbackURL(const QUrl& url);

} // namespace Platform::Updates
