#include "OnboardingFlow/onboarding_progress_persistence.h"

#include "Foundation/user_defaults.h"

namespace OnboardingFlow {

void UserDefaultsOnboardingProgressPersistence::saveData(const QString& key, const QByteArray& data)
{
    m_defaults.set(key, QString::fromLatin1(data.toBase64()));
}

std::optional<QByteArray> UserDefaultsOnboardingProgressPersistence::loadData(const QString& key) const
{
    const auto value = m_defaults.persistedObject(key);
    if (!value || !value->isString())
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(value->toString().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

void UserDefaultsOnboardingProgressPersistence::savePersonalization(const UserPersonalizationModel& personalization)
{
    saveData(progressKey, personalization.toJsonBytes());
}

std::optional<UserPersonalizationModel> UserDefaultsOnboardingProgressPersistence::loadPersonalization()
{
    const auto data = loadData(progressKey);
    if (!data)
        return std::nullopt;
    return UserPersonalizationModel::fromJsonBytes(*data);
}

void UserDefaultsOnboardingProgressPersistence::saveLockedFlowGraph(const QByteArray& data)
{
    saveData(flowGraphKey, data);
}

std::optional<QByteArray> UserDefaultsOnboardingProgressPersistence::loadLockedFlowGraph()
{
    return loadData(flowGraphKey);
}

void UserDefaultsOnboardingProgressPersistence::saveSessionState(const FlowSessionState& state)
{
    saveData(sessionStateKey, state.toJsonBytes());
}

std::optional<FlowSessionState> UserDefaultsOnboardingProgressPersistence::loadSessionState()
{
    const auto data = loadData(sessionStateKey);
    if (!data)
        return std::nullopt;
    return FlowSessionState::fromJsonBytes(*data);
}

void UserDefaultsOnboardingProgressPersistence::clear()
{
    m_defaults.remove(progressKey);
    m_defaults.remove(flowGraphKey);
    m_defaults.remove(sessionStateKey);
}

} // namespace OnboardingFlow
