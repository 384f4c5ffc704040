#pragma once

// One message of the product-analytics service's tracking protocol, as the client keeps it
// between the caller and the batch upload.

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <memory>
#include <utility>
#include <variant>
#include <vector>

namespace Platform {

// A loosely typed property value as callers hand it over: cheap to make on the caller's thread,
// written as JSON on the client's.
class SegmentValue
{
public:
    using Object = std::vector<std::pair<QString, SegmentValue>>;

    SegmentValue() = default;
    SegmentValue(QString text) : m_value(std::move(text)) {}
    SegmentValue(qint64 number) : m_value(number) {}
    SegmentValue(double number) : m_value(number) {}
    SegmentValue(bool flag) : m_value(flag) {}
    SegmentValue(Object object) : m_value(std::make_shared<const Object>(std::move(object))) {}

    QJsonValue toJson() const;

private:
    std::variant<std::monostate, QString, qint64, double, bool, std::shared_ptr<const Object>> m_value;
};

using SegmentProperties = SegmentValue::Object;

QJsonObject segmentJsonObject(const SegmentProperties& properties);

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
