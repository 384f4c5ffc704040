#include "OnlineServices/ProductAnalytics/segment_analytics_p.h"

#include "Foundation/json.h"
#include "Foundation/private_files.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace Platform::detail {

std::optional<QJsonObject> readObjectFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    return fdn::files::makePrivateFolder(QFileInfo(path).absolutePath()) && fdn::files::writePrivateFile(path, bytes);
}

std::optional<QJsonObject> readSettingsAnswer(const fdn::HttpResponse& response, qint64 maxBytes, QString& failure)
{
    if (!response.isSuccess()) {
        failure = QStringLiteral("status %1").arg(response.status);
        return std::nullopt;
    }
    if (response.body.size() > maxBytes) {
        failure = QStringLiteral("answer over %1 bytes").arg(maxBytes);
        return std::nullopt;
    }
    const std::optional<QJsonValue> parsed = fdn::parseJson(response.body);
    if (!parsed || !parsed->isObject()) {
        failure = QStringLiteral("not a JSON object");
        return std::nullopt;
    }
    return parsed->toObject();
}

fdn::Duration retryDelay(const SegmentLimits& limits, int failures, const QByteArray& retryAfter)
{
    fdn::Duration delay = limits.firstRetryDelay;
    for (int i = 1; i < failures && delay < limits.maxRetryDelay; ++i)
        delay *= 2;
    bool ok = false;
    const qint64 seconds = retryAfter.trimmed().toLongLong(&ok);
    if (ok && seconds > 0) {
        // Compared in seconds first: a far value would overflow the clock's nanoseconds.
        const qint64 longest = std::chrono::duration_cast<std::chrono::seconds>(limits.maxRetryDelay).count();
        delay = std::max<fdn::Duration>(
            delay, seconds > longest ? limits.maxRetryDelay : fdn::Duration(std::chrono::seconds(seconds)));
    }
    return std::min(delay, limits.maxRetryDelay);
}

std::deque<QueuedMessage> readQueueFile(const QByteArray& bytes)
{
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    std::deque<QueuedMessage> loaded;
    for (const QJsonValue& element : document.array()) {
        const QJsonObject object = element.toObject();
        const QString messageId = object.value(QStringLiteral("messageId")).toString();
        if (messageId.isEmpty())
            continue;
        loaded.push_back(QueuedMessage{messageId, QJsonDocument(object).toJson(QJsonDocument::Compact)});
    }
    return loaded;
}

QByteArray queueFileBytes(const std::deque<QueuedMessage>& queue)
{
    QByteArray bytes = "[";
    for (const QueuedMessage& message : queue) {
        if (bytes.size() > 1)
            bytes += ',';
        bytes += message.json;
    }
    bytes += ']';
    return bytes;
}

} // namespace Platform::detail
