#pragma once
// A progress store in memory that keeps each value as the bytes the real store would write, so
// a test can change them as a user or program would, and counts what it is asked to do.

#include "OnboardingFlow/onboarding_progress_persistence.h"

#include <QStringList>

namespace OnboardingFlow::testing {

class InMemoryProgressPersistence final : public OnboardingProgressPersistence
{
public:
    void savePersonalization(const UserPersonalizationModel& personalization) override
    {
        calls.append(QStringLiteral("savePersonalization"));
        personalizationBytes = personalization.toJsonBytes();
    }
    std::optional<UserPersonalizationModel> loadPersonalization() override
    {
        calls.append(QStringLiteral("loadPersonalization"));
        if (!personalizationBytes)
            return std::nullopt;
        return UserPersonalizationModel::fromJsonBytes(*personalizationBytes);
    }
    void saveLockedFlowGraph(const QByteArray& data) override
    {
        calls.append(QStringLiteral("saveLockedFlowGraph"));
        lockedFlowGraph = data;
    }
    std::optional<QByteArray> loadLockedFlowGraph() override
    {
        calls.append(QStringLiteral("loadLockedFlowGraph"));
        return lockedFlowGraph;
    }
    void saveSessionState(const FlowSessionState& state) override
    {
        calls.append(QStringLiteral("saveSessionState"));
        sessionStateBytes = state.toJsonBytes();
    }
    std::optional<FlowSessionState> loadSessionState() override
    {
        calls.append(QStringLiteral("loadSessionState"));
        if (!sessionStateBytes)
            return std::nullopt;
        return FlowSessionState::fromJsonBytes(*sessionStateBytes);
    }
    void clear() override
    {
        calls.append(QStringLiteral("clear"));
        personalizationBytes.reset();
        lockedFlowGraph.reset();
        sessionStateBytes.reset();
    }

    std::optional<QByteArray> personalizationBytes;
    std::optional<QByteArray> lockedFlowGraph;
    std::optional<QByteArray> sessionStateBytes;
    QStringList calls;
};

} // namespace OnboardingFlow::testing
