#pragma once
// The application services the onboarding adapters report to, each recording what it got, and
// a sign-in strategy whose attempts end when the test says so.

#include "Analytics/analytics_service.h"
#include "Analytics/testing/analytics_service_recording_backend.h"
#include "Settings/tests/fake_current_user_observer.h"
#include "Telemetry/CrashReporting/sentry_service.h"
#include "Telemetry/Service/observability.h"
#include "Telemetry/Service/testing/recording_telemetry.h"
#include "Telemetry/testing/recording_sentry.h"

#include "AuthenticationModule/authentication_operation_strategy.h"

#include "Foundation/lazy_value.h"
#include "Foundation/oneshot.h"
#include "Foundation/paths.h"
#include "Foundation/testing/run.h"

#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <variant>

namespace vorela::onboarding_testing {

// One operation's end: a result or an error; `release` lets a test hold it in flight.
struct ScriptedOutcome
{
    std::variant<AuthenticationModule::AuthenticationResultData, std::exception_ptr> end;
    std::shared_ptr<fdn::OneShot<bool>> release;
};

class ScriptedStrategy final : public AuthenticationModule::AuthenticationOperationStrategy
{
public:
    QCoro::Task<AuthenticationModule::AuthenticationResultData> execute(
        AuthenticationModule::AuthenticationType operation, std::stop_token) override
    {
        operations.push_back(operation);
        ScriptedOutcome outcome = std::move(script.front());
        script.pop_front();
        if (outcome.release)
            co_await outcome.release->wait();
        if (auto* error = std::get_if<std::exception_ptr>(&outcome.end))
            std::rethrow_exception(*error);
        co_return std::get<AuthenticationModule::AuthenticationResultData>(outcome.end);
    }
    QCoro::Task<void> cancel() override
    {
        ++cancels;
        if (onCancel)
            onCancel();
        co_return;
    }

    std::deque<ScriptedOutcome> script;
    std::vector<AuthenticationModule::AuthenticationType> operations;
    std::function<void()> onCancel;
    int cancels = 0;
};

class ScriptedStrategyFactory final : public AuthenticationModule::AuthenticationOperationStrategyFactory
{
public:
    std::shared_ptr<AuthenticationModule::AuthenticationOperationStrategy> makeStrategy(
        AuthenticationModule::AuthenticationOperationStrategyType type) override
    {
        types.push_back(type);
        if (fails)
            throw std::runtime_error("no strategy");
        return strategies.at(made++);
    }

    std::vector<std::shared_ptr<ScriptedStrategy>> strategies;
    std::vector<AuthenticationModule::AuthenticationOperationStrategyType> types;
    std::size_t made = 0;
    bool fails = false;
};

class OnboardingServicesTest : public fdn::testing::FakeClockTest
{
protected:
    OnboardingServicesTest()
    {
        analytics->setBackend(backend, QStringLiteral("1.0"), QStringLiteral("com.vorela.test"),
                              QStringLiteral("vendor"));
        // Each test's own user: nothing a test stored reaches the next.
        observer->suite = fdn::UserDefaults::suite(QStringLiteral("com.vorela.ai-assistant.user.")
                                                   + QUuid::createUuid().toString(QUuid::Id128));
    }
    ~OnboardingServicesTest() override { fdn::testing::runUntilIdle(clock); }

    // The observability facade over the recording telemetry, as the adapters ask for it.
    fdn::Provider<AppObservability> observability() const
    {
        return [observability = std::make_shared<DefaultAppObservability>(telemetry)] {
            return std::static_pointer_cast<AppObservability>(observability);
        };
    }

    QStringList telemetryNames() const
    {
        QStringList names;
        for (const TelemetryEvent& event : telemetry->events)
            names << event.name().rawValue;
        return names;
    }
    const TelemetryEvent* telemetryEvent(const QString& name) const
    {
        for (const TelemetryEvent& event : telemetry->events)
            if (event.name().rawValue == name)
                return &event;
        return nullptr;
    }
    QString attribute(const TelemetryEvent& event, const QString& key) const
    {
        const auto found = event.attributes().find(TelemetryAttributeKey(key));
        return found == event.attributes().end() ? QStringLiteral("<missing>") : found->second.description();
    }
    // The index of the analytics event, or -1.
    int analyticsIndex(const QString& name) const
    {
        for (std::size_t i = 0; i < backend->events.size(); ++i)
            if (backend->events[i].name == name)
                return static_cast<int>(i);
        return -1;
    }
    QStringList breadcrumbMessages() const
    {
        QStringList messages;
        for (const auto& crumb : sentry->breadcrumbs())
            messages << crumb.message;
        return messages;
    }

    QTemporaryDir root;
    fdn::paths::ScopedRootOverride paths{root.path()};
    std::shared_ptr<testing::RecordingTelemetry> telemetry = std::make_shared<testing::RecordingTelemetry>();
    std::shared_ptr<testing::RecordingAnalyticsBackend> backend =
        std::make_shared<testing::RecordingAnalyticsBackend>();
    std::shared_ptr<AnalyticsService> analytics = std::make_shared<AnalyticsService>();
    std::shared_ptr<testing::RecordingSentry> sentry = std::make_shared<testing::RecordingSentry>();
    std::shared_ptr<settings_testing::FakeCurrentUserObserver> observer =
        std::make_shared<settings_testing::FakeCurrentUserObserver>();
};

} // namespace vorela::onboarding_testing
