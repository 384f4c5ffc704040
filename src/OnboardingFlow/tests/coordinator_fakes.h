#pragma once
// Stand-ins for the coordinator's host: stored progress in memory, analytics kept in order, a
// condition provider that answers what the test set, and graphs written as JSON in the test.

#include "OnboardingFlow/flow_session_state.h"
#include "OnboardingFlow/onboarding_analytics.h"
#include "OnboardingFlow/onboarding_flow_configuration.h"
#include "OnboardingFlow/onboarding_progress_persistence.h"
#include "OnboardingFlow/onboarding_services.h"
#include "OnboardingFlow/phantom_node_evaluator.h"
#include "OnboardingFlow/user_personalization_model.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace OnboardingFlow::testing {

class MemoryProgressPersistence final : public OnboardingProgressPersistence
{
public:
    void savePersonalization(const UserPersonalizationModel& value) override
    {
        personalization = value;
        ++personalizationSaves;
    }
    std::optional<UserPersonalizationModel> loadPersonalization() override { return personalization; }
    void saveLockedFlowGraph(const QByteArray& data) override { lockedGraph = data; }
    std::optional<QByteArray> loadLockedFlowGraph() override { return lockedGraph; }
    void saveSessionState(const FlowSessionState& state) override { sessionState = state; }
    std::optional<FlowSessionState> loadSessionState() override { return sessionState; }
    void clear() override
    {
        personalization.reset();
        lockedGraph.reset();
        sessionState.reset();
        ++clears;
    }

    std::optional<UserPersonalizationModel> personalization;
    std::optional<QByteArray> lockedGraph;
    std::optional<FlowSessionState> sessionState;
    int personalizationSaves = 0;
    int clears = 0;
};

class RecordingAnalytics final : public OnboardingAnalyticsService
{
public:
    void track(const OnboardingAnalyticsEvent& event) override { events << event; }

    QList<OnboardingAnalyticsEvent> named(const QString& name) const
    {
        QList<OnboardingAnalyticsEvent> found;
        for (const OnboardingAnalyticsEvent& event : events) {
            if (event.name == name)
                found << event;
        }
        return found;
    }
    QStringList names() const
    {
        QStringList all;
        for (const OnboardingAnalyticsEvent& event : events)
            all << event.name;
        return all;
    }

    QList<OnboardingAnalyticsEvent> events;
};

class ScriptedConditions final : public ConditionProvider
{
public:
    QCoro::Task<std::optional<QString>> abTestVariant(QString key) override
    {
        Q_UNUSED(key);
        co_return variant;
    }
    QString country() override { return QStringLiteral("US"); }
    QString localeIdentifier() override { return QStringLiteral("en_US"); }
    bool isAuthenticated() override { return authenticated; }
    bool hasInternetConnection() override { return true; }
    bool isMicrophoneAuthorized() override { return microphone; }

    std::optional<QString> variant;
    bool authenticated = false;
    bool microphone = false;
};

// A screen node object of the graph file.
inline QJsonObject screen(const QString& id, const QString& type, const QString& child = {}, QJsonObject extra = {})
{
    extra.insert(QStringLiteral("type"), QStringLiteral("screen"));
    extra.insert(QStringLiteral("identifier"), id);
    extra.insert(QStringLiteral("screen_type"), type);
    if (!child.isEmpty())
        extra.insert(QStringLiteral("child_node_id"), child);
    return extra;
}

inline QByteArray graphJson(const QString& initial, const QJsonArray& nodes)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("initial_node_id"), initial}, {QStringLiteral("nodes"), nodes}})
        .toJson(QJsonDocument::Compact);
}

} // namespace OnboardingFlow::testing
