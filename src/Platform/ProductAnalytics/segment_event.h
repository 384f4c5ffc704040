#pragma once

// One message of the product-analytics service's tracking protocol, as the client keeps it
// between the caller and the batch upload.

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace Platform {

enum class SegmentEventType { track, identify, screen, alias, group };

// The protocol's "type" text ("track", "identify", ...).
QString segmentEventTypeName(SegmentEventType type);

struct SegmentEvent
{
    SegmentEventType type = SegmentEventType::track;
    QString messageId;
    QDateTime timestamp;
    QString anonymousId;
    // Empty when nobody was identified.
    QString userId;
    // The event name of a track message; the screen name of a screen message.
    QString event;
    QJsonObject properties;
    QJsonObject traits;
    QJsonObject context;
    // As the message carries it: undefined when it has none, and possibly not an object.
    QJsonValue integrations = QJsonValue(QJsonValue::Undefined);

    // The message as the batch endpoint takes it.
    QJsonObject toJson() const;
};

// The wire form of a timestamp: ISO 8601 in UTC with milliseconds ("2025-03-01T09:30:00.123Z").
QString segmentTimestampText(const QDateTime& instant);

} // namespace Platform
