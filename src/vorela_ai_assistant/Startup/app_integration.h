#pragma once

// The contract every application-wide start-up plug-in follows, and the one list of plug-ins in
// start order. A subsystem's plug-in joins the list when the subsystem is built; the composition
// root makes each from its capability's registrations.

#include "Foundation/raw_value.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <array>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace vorela {

// Shown modally when a plug-in stops start-up.
struct AppIntegrationAlert
{
    QString messageText;
    QString informativeText;
};

struct AppIntegrationInitResult
{
    enum class Kind { proceed, stop };
    Kind kind = Kind::proceed;
    std::optional<AppIntegrationAlert> alert;

    static AppIntegrationInitResult proceed() { return {}; }
    static AppIntegrationInitResult stop(std::optional<AppIntegrationAlert> alert = std::nullopt)
    {
        return {Kind::stop, std::move(alert)};
    }
};

// Every step runs on the main thread.
class AppIntegration
{
public:
    virtual ~AppIntegration() = default;
    virtual AppIntegrationInitResult onInit() { return AppIntegrationInitResult::proceed(); }
    virtual QCoro::Task<void> onDelayedInit() { co_return; }
    // Ends once what the plug-in makes work at launch works; launch is ready when every plug-in's
    // has ended. Awaited from the start of the delayed starts on.
    virtual QCoro::Task<void> untilLaunchReady() { co_return; }
    virtual void willTerminate() {}
};

// The start order. Text forms are the telemetry names.
enum class AppIntegrationPlugin {
    sentry,
    telemetry,
    firebase,
    crashlytics,
    analytics,
    installAttribution,
    activation,
    authentication,
    currentUserLogging,
    operationalTelemetry,
    accessibility,
    lifecycleGate,
    shortcuts,
    dictationPill,
    dictionaryAutoLearn,
    dictationLifecycle,
    accessibilityAttention,
    aiModels,
    dictationCleanup,
    legacyModelCleanup,
    dictationReports,
    grammarPolish,
    startupAdvice,
};
constexpr std::array<std::string_view, 23> fdnRawValues(const AppIntegrationPlugin*)
{
    return {"sentry",
            "telemetry",
            "firebase",
            "crashlytics",
            "analytics",
            "installAttribution",
            "activation",
            "authentication",
            "currentUserLogging",
            "operationalTelemetry",
            "accessibility",
            "lifecycleGate",
            "shortcuts",
            "dictationPill",
            "dictionaryAutoLearn",
            "dictationLifecycle",
            "accessibilityAttention",
            "aiModels",
            "dictationCleanup",
            "legacyModelCleanup",
            "dictationReports",
            "grammarPolish",
            "startupAdvice"};
}

// Every case, in declaration order.
std::vector<AppIntegrationPlugin> allAppIntegrationPlugins();

} // namespace vorela
