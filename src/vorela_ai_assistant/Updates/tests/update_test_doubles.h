// A scripted updater and prompter, recording analytics and telemetry.
#pragma once

#include "Updates/auto_update_service.h"

#include "Analytics/analytics_service.h"
#include "Analytics/testing/analytics_service_recording_backend.h"
#include "Telemetry/Service/observability.h"
#include "Telemetry/Service/testing/recording_telemetry.h"

#include <gtest/gtest.h>

namespace vorela::updates::testing {

struct ScriptedUpdater final : UpdaterControl
{
    std::optional<Platform::Updates::UpdateError> start() override
    {
        ++starts;
        return startError;
    }
    void setAutomaticChecks(bool on) override { automaticChecks = on; }
    void setAutomaticDownloads(bool on) override { automaticDownloads = on; }
    bool sessionInProgress() const override { return inProgress; }
    bool canCheckForUpdates() const override { return canCheck; }
    void checkForUpdates() override { ++userChecks; }
    void checkForUpdatesInBackground() override { ++backgroundChecks; }
    void installStagedUpdateOnQuit() override { ++quitInstalls; }

    std::optional<Platform::Updates::UpdateError> startError;
    bool automaticChecks = false;
    bool automaticDownloads = false;
    bool inProgress = false;
    bool canCheck = true;
    int starts = 0;
    int userChecks = 0;
    int backgroundChecks = 0;
    int quitInstalls = 0;
};

struct RecordingPrompter final : UpdatePrompter
{
    void askToInstall(const Platform::Updates::UpdateItem&,
                      std::function<void(Platform::Updates::UpdateChoice)> reply) override
    {
        ++installPrompts;
        reply(Platform::Updates::UpdateChoice::install);
    }
    void askToRelaunch(std::function<void(Platform::Updates::UpdateChoice)> reply) override
    {
        ++relaunchPrompts;
        reply(relaunchChoice);
    }
    void tell(const QString& text, std::function<void()> done) override
    {
        told << text;
        done();
    }
    int installPrompts = 0;
    int relaunchPrompts = 0;
    Platform::Updates::UpdateChoice relaunchChoice = Platform::Updates::UpdateChoice::dismiss;
    QStringList told;
};

struct MemoryStagedBuildStore final : StagedUpdateBuildStore
{
    std::optional<QString> lastReportedStagedBuild() const override { return value; }
    void setLastReportedStagedBuild(const std::optional<QString>& build) override { value = build; }
    std::optional<QString> value;
};

struct ServiceFixture
{
    ServiceFixture()
    {
        analytics->setBackend(backend, QStringLiteral("1.0"), QStringLiteral("com.vorela.test"), QStringLiteral("v"));
    }
    AutoUpdateService::Dependencies dependencies()
    {
        AutoUpdateService::Dependencies deps;
        deps.observability = [t = telemetry]() -> std::shared_ptr<AppObservability> {
            return std::make_shared<DefaultAppObservability>(t);
        };
        deps.analytics = analytics;
        deps.stagedBuildStore = store;
        deps.prompter = prompter;
        deps.arguments = arguments;
        deps.makeUpdater = [this](std::shared_ptr<Platform::Updates::UserDriver> d, UpdaterDelegateHandler*) {
            driver = d;
            auto made = std::make_unique<ScriptedUpdater>();
            made->startError = nextStartError;
            updater = made.get();
            return made;
        };
        return deps;
    }
    QStringList eventNames() const
    {
        QStringList names;
        for (const auto& e : telemetry->events)
            names << e.name().rawValue;
        return names;
    }
    QStringList analyticsNames() const
    {
        QStringList names;
        for (const auto& e : backend->events)
            names << e.name;
        return names;
    }
    QString analyticsText(qsizetype index, const char* property) const
    {
        const auto& properties = backend->events.at(size_t(index)).properties;
        const auto it = properties.find(QString::fromLatin1(property));
        const QString* text = it == properties.end() ? nullptr : std::get_if<QString>(&it->second.storage());
        return text ? *text : QString();
    }

    std::shared_ptr<vorela::testing::RecordingTelemetry> telemetry =
        std::make_shared<vorela::testing::RecordingTelemetry>();
    std::shared_ptr<vorela::testing::RecordingAnalyticsBackend> backend =
        std::make_shared<vorela::testing::RecordingAnalyticsBackend>();
    std::shared_ptr<AnalyticsService> analytics = std::make_shared<AnalyticsService>();
    std::shared_ptr<MemoryStagedBuildStore> store = std::make_shared<MemoryStagedBuildStore>();
    std::shared_ptr<RecordingPrompter> prompter = std::make_shared<RecordingPrompter>();
    QStringList arguments{QStringLiteral("vorela")};
    std::optional<Platform::Updates::UpdateError> nextStartError;
    std::shared_ptr<Platform::Updates::UserDriver> driver;
    ScriptedUpdater* updater = nullptr;
};

inline Platform::Updates::UpdateItem item(const QString& build, bool critical = false)
{
    Platform::Updates::UpdateItem update;
    update.version = build;
    update.displayVersion = QStringLiteral("1.") + build;
    update.critical = critical;
    return update;
}

} // namespace vorela::updates::testing
