#include "OnlineServices/ProductAnalytics/segment_event.h"

#include <array>

namespace Platform {
namespace {

constexpr std::array<const char*, 5> kTypeNames{"track", "identify", "screen", "alias", "group"};

} // namespace

QJsonValue SegmentValue::toJson() const
{
    return std::visit(
        [](const auto& payload) -> QJsonValue {
            using T = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return QJsonValue(QJsonValue::Null);
            else if constexpr (std::is_same_v<T, std::shared_ptr<const Object>>)
                return segmentJsonObject(*payload);
            else
                return QJsonValue(payload);
        },
        m_value);
}

QJsonObject segmentJsonObject(const SegmentProperties& properties)
{
    QJsonObject object;
    for (const auto& [key, value] : properties)
        object.insert(key, value.toJson());
    return object;
}

QString segmentEventTypeName(SegmentEventType type)
{
    return QString::fromLatin1(kTypeNames[static_cast<std::size_t>(type)]);
}

QString segmentTimestampText(const QDateTime& instant)
{
    return instant.toUTC().toString(Qt::ISODateWithMs);
}

QJsonObject SegmentEvent::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("type"), segmentEventTypeName(type));
    object.insert(QStringLiteral("messageId"), messageId);
    object.insert(QStringLiteral("timestamp"), segmentTimestampText(timestamp));
    object.insert(QStringLiteral("anonymousId"), anonymousId);
    if (!userId.isEmpty())
        object.insert(QStringLiteral("userId"), userId);
    switch (type) {
    case SegmentEventType::track:
        object.insert(QStringLiteral("event"), event);
        object.insert(QStringLiteral("properties"), properties);
        break;
    case SegmentEventType::screen:
        object.insert(QStringLiteral("name"), event);
        object.insert(QStringLiteral("properties"), properties);
        break;
    case SegmentEventType::identify:
    case SegmentEventType::group:
        object.insert(QStringLiteral("traits"), traits);
        break;
    case SegmentEventType::alias:
        break;
    }
    object.insert(QStringLiteral("context"), context);
    if (!integrations.isUndefined())
        object.insert(QStringLiteral("integrations"), integrations);
    return object;
}

} // namespace Platform
