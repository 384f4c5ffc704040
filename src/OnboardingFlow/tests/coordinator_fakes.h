#pragma once
// The coordinator's host in tests: the module's in-memory progress, recording analytics and
// scripted conditions, events picked by name, and graphs written as JSON in the test.

#include "OnboardingFlow/onboarding_analytics.h"
#include "OnboardingFlow/onboarding_flow_configuration.h"
#include "OnboardingFlow/testing/in_memory_progress_persistence.h"
#include "OnboardingFlow/testing/recording_analytics_service.h"
#include "OnboardingFlow/testing/scripted_condition_provider.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace OnboardingFlow::testing {

// The events sent under `name`, in order.
inline QList<OnboardingAnalyticsEvent> named(const RecordingAnalyticsService& analytics, const QString& name)
{
    QList<OnboardingAnalyticsEvent> found;
    for (const OnboardingAnalyticsEvent& event : analytics.events) {
        if (event.name == name)
            found << event;
    }
    return found;
}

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
