#pragma once

// What the analytics client reads from outside: the settings answer, the retry delay an upload's
// answer asks for, and the files it keeps between runs (the queue, the identity). Internal to the
// module, shared with its fuzz targets.

#include "Foundation/clock.h"
#include "Foundation/http.h"
#include "OnlineServices/ProductAnalytics/segment_analytics.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <deque>
#include <optional>

namespace Platform::detail {

struct QueuedMessage
{
    QString messageId;
    QByteArray json;
};

struct Identity
{
    QString anonymousId;
    QString userId;
    QJsonObject traits;
    // The program's version and build the last run recorded, for the life-cycle messages.
    std::optional<QString> version;
    std::optional<QString> build;

    QJsonObject toJson() const
    {
        QJsonObject object;
        object.insert(QStringLiteral("anonymousId"), anonymousId);
        if (!userId.isEmpty())
            object.insert(QStringLiteral("userId"), userId);
        object.insert(QStringLiteral("traits"), traits);
        if (version)
            object.insert(QStringLiteral("version"), *version);
        if (build)
            object.insert(QStringLiteral("build"), *build);
        return object;
    }

    static Identity fromJson(const QJsonObject& object)
    {
        Identity identity;
        identity.anonymousId = object.value(QStringLiteral("anonymousId")).toString();
        identity.userId = object.value(QStringLiteral("userId")).toString();
        identity.traits = object.value(QStringLiteral("traits")).toObject();
        if (const QJsonValue version = object.value(QStringLiteral("version")); version.isString())
            identity.version = version.toString();
        if (const QJsonValue build = object.value(QStringLiteral("build")); build.isString())
            identity.build = build.toString();
        return identity;
    }
};

// The settings object of the settings service's answer; nothing, with the reason in `failure`,
// for an error status, an answer over `maxBytes` or one that is no JSON object.
std::optional<QJsonObject> readSettingsAnswer(const fdn::HttpResponse& response, qint64 maxBytes, QString& failure);

// The wait before the next upload after `failures` failed ones in a row; `retryAfter` is a 429
// answer's Retry-After (empty for other failures).
fdn::Duration retryDelay(const SegmentLimits& limits, int failures, const QByteArray& retryAfter);

// The queue file: a JSON array of the messages, oldest first. Reading keeps the objects with a
// message id, each in its compact form.
std::deque<QueuedMessage> readQueueFile(const QByteArray& bytes);
QByteArray queueFileBytes(const std::deque<QueuedMessage>& queue);

// A kept file holding one JSON object; nothing when it is missing or holds anything else.
std::optional<QJsonObject> readObjectFile(const QString& path);
// Written private, in a private folder made when missing.
bool writeFile(const QString& path, const QByteArray& bytes);

} // namespace Platform::detail
