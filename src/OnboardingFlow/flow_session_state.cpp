#include "OnboardingFlow/flow_session_state.h"

#include "Foundation/json.h"

#include <QJsonArray>

namespace OnboardingFlow {

QJsonObject FlowSessionState::toJson() const
{
    QStringList ids(completedNodeIDs.begin(), completedNodeIDs.end());
    ids.sort();
    return {{QStringLiteral("completedNodeIDs"), QJsonArray::fromStringList(ids)}};
}

QByteArray FlowSessionState::toJsonBytes() const
{
    return fdn::JsonWriter().write(toJson());
}

FlowSessionState FlowSessionState::fromJson(const QJsonObject& object)
{
    const QString key = QStringLiteral("completedNodeIDs");
    const auto it = object.constFind(key);
    if (it == object.constEnd())
        throw fdn::DecodingError(fdn::DecodingError::Kind::keyNotFound,
                                 QStringLiteral("No value associated with key \"%1\".").arg(key));
    QStringList ids;
    try {
        ids = fdn::JsonDecoder().fromValue<QStringList>(*it);
    } catch (const fdn::DecodingError& error) {
        throw error.prependingPath(key);
    }
    return {QSet<QString>(ids.begin(), ids.end())};
}

std::optional<FlowSessionState> FlowSessionState::fromJsonBytes(const QByteArray& bytes)
{
    const auto value = fdn::parseJson(bytes);
    if (!value || !value->isObject())
        return std::nullopt;
    try {
        return fromJson(value->toObject());
    } catch (const fdn::DecodingError&) {
        return std::nullopt;
    }
}

} // namespace OnboardingFlow
