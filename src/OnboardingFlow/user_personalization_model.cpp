#include "OnboardingFlow/user_personalization_model.h"

#include "Foundation/json.h"

#include <QJsonArray>

#include <algorithm>

namespace OnboardingFlow {
namespace {

using fdn::DecodingError;

const fdn::JsonDecoder decoder;
const fdn::JsonEncoder encoder;

QJsonArray sortedArray(const QSet<QString>& set)
{
    QStringList items(set.begin(), set.end());
    items.sort();
    return QJsonArray::fromStringList(items);
}

template<typename T>
std::optional<T> decodeOptional(const QJsonObject& object, const char* key)
{
    const QString name = QLatin1String(key);
    const auto it = object.constFind(name);
    if (it == object.constEnd() || it->isNull())
        return std::nullopt;
    try {
        return decoder.fromValue<T>(*it);
    } catch (const DecodingError& error) {
        throw error.prependingPath(name);
    }
}

QSet<QString> decodeSet(const QJsonObject& object, const char* key)
{
    const auto list = decodeOptional<QStringList>(object, key);
    if (!list)
        return {};
    return QSet<QString>(list->begin(), list->end());
}

template<typename T>
void mergeOptional(std::optional<T>& into, const std::optional<T>& update)
{
    if (update)
        into = update;
}

void mergeSet(QSet<QString>& into, const QSet<QString>& update)
{
    if (!update.isEmpty())
        into = update;
}

} // namespace

std::optional<QString> onboardingPath(const QSet<QString>& useCases)
{
    const bool dictate = useCases.contains(dictateUseCase);
    const bool listen = useCases.contains(listenUseCase);
    if (dictate && listen)
        return QStringLiteral("both");
    if (dictate)
        return QStringLiteral("dictation");
    if (listen)
        return QStringLiteral("read_out_loud");
    return std::nullopt;
}

std::optional<QString> UserPersonalizationModel::primaryUseCase() const
{
    return onboardingPath(selectedUseCases);
}

UserPersonalizationModel UserPersonalizationModel::merging(const UserPersonalizationModel& update) const
{
    UserPersonalizationModel merged = *this;
    mergeOptional(merged.selectedVoiceID, update.selectedVoiceID);
    mergeOptional(merged.selectedVoiceName, update.selectedVoiceName);
    mergeOptional(merged.selectedSpeedFactor, update.selectedSpeedFactor);
    mergeOptional(merged.userName, update.userName);
    mergeOptional(merged.selectedAge, update.selectedAge);
    mergeOptional(merged.selectedGender, update.selectedGender);
    mergeSet(merged.selectedUseCases, update.selectedUseCases);
    mergeSet(merged.selectedSurveySources, update.selectedSurveySources);
    mergeOptional(merged.selectedWorkPersona, update.selectedWorkPersona);
    mergeSet(merged.selectedTypingContexts, update.selectedTypingContexts);
    mergeOptional(merged.dictationLanguageCodes, update.dictationLanguageCodes);
    mergeOptional(merged.authStatus, update.authStatus);
    mergeOptional(merged.hasCompletedFullOnboarding, update.hasCompletedFullOnboarding);
    mergeOptional(merged.dailyReadingGoalMinutes, update.dailyReadingGoalMinutes);
    mergeOptional(merged.lastCheckpointNodeID, update.lastCheckpointNodeID);
    return merged;
}

QJsonObject UserPersonalizationModel::toJson() const
{
    QJsonObject object;
    const auto put = [&](const char* key, const auto& value) {
        if (value)
            object.insert(QLatin1String(key), encoder.toValue(*value));
    };
    put("selectedVoiceID", selectedVoiceID);
    put("selectedVoiceName", selectedVoiceName);
    put("selectedSpeedFactor", selectedSpeedFactor);
    put("userName", userName);
    put("selectedAge", selectedAge);
    put("selectedGender", selectedGender);
    object.insert(QStringLiteral("selectedUseCases"), sortedArray(selectedUseCases));
    object.insert(QStringLiteral("selectedSurveySources"), sortedArray(selectedSurveySources));
    put("selectedWorkPersona", selectedWorkPersona);
    object.insert(QStringLiteral("selectedTypingContexts"), sortedArray(selectedTypingContexts));
    put("dictationLanguageCodes", dictationLanguageCodes);
    put("authStatus", authStatus);
    put("hasCompletedFullOnboarding", hasCompletedFullOnboarding);
    put("dailyReadingGoalMinutes", dailyReadingGoalMinutes);
    put("lastCheckpointNodeID", lastCheckpointNodeID);
    return object;
}

QByteArray UserPersonalizationModel::toJsonBytes() const
{
    return fdn::JsonWriter().write(toJson());
}

UserPersonalizationModel UserPersonalizationModel::fromJson(const QJsonObject& object)
{
    UserPersonalizationModel model;
    model.selectedVoiceID = decodeOptional<QString>(object, "selectedVoiceID");
    model.selectedVoiceName = decodeOptional<QString>(object, "selectedVoiceName");
    model.selectedSpeedFactor = decodeOptional<float>(object, "selectedSpeedFactor");
    model.userName = decodeOptional<QString>(object, "userName");
    model.selectedAge = decodeOptional<QString>(object, "selectedAge");
    model.selectedGender = decodeOptional<QString>(object, "selectedGender");
    model.selectedUseCases = decodeSet(object, "selectedUseCases");
    model.selectedSurveySources = decodeSet(object, "selectedSurveySources");
    model.selectedWorkPersona = decodeOptional<QString>(object, "selectedWorkPersona");
    model.selectedTypingContexts = decodeSet(object, "selectedTypingContexts");
    model.dictationLanguageCodes = decodeOptional<QStringList>(object, "dictationLanguageCodes");
    model.authStatus = decodeOptional<OnboardingAuthStatus>(object, "authStatus");
    model.hasCompletedFullOnboarding = decodeOptional<bool>(object, "hasCompletedFullOnboarding");
    model.dailyReadingGoalMinutes = decodeOptional<std::int64_t>(object, "dailyReadingGoalMinutes");
    model.lastCheckpointNodeID = decodeOptional<QString>(object, "lastCheckpointNodeID");
    return model;
}

std::optional<UserPersonalizationModel> UserPersonalizationModel::fromJsonBytes(const QByteArray& bytes)
{
    const auto value = fdn::parseJson(bytes);
    if (!value || !value->isObject())
        return std::nullopt;
    try {
        return fromJson(value->toObject());
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

} // namespace OnboardingFlow
