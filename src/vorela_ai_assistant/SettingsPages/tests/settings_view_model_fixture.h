#pragma once
// The settings model over real per-user settings, a fake current-user observer whose language
// writes wait for the test, and recording analytics, telemetry and crash reporting.

#include "SettingsPages/settings_view_model.h"

#include "Analytics/analytics_service.h"
#include "Analytics/testing/analytics_service_recording_backend.h"
#include "Playback/testing/stub_audio_service.h"
#include "Settings/current_user_observing_service.h"
#include "Settings/dictation_user_settings.h"
#include "Settings/launch_at_login_service.h"
#include "Settings/playback_preferences.h"
#include "Settings/user_preferences_interactor.h"
#include "Telemetry/CrashReporting/sentry_service.h"
#include "Telemetry/Service/observability.h"
#include "Telemetry/Service/testing/recording_telemetry.h"

#include "AccessibilityKit/accessibility_trust_monitor.h"
#include "AppUI/service_contracts.h"
#include "AuthenticationModule/auth_telemetry.h"
#include "Platform/LoginItem/fake_login_item_service.h"

#include "Foundation/container.h"
#include "Foundation/notification_center_key.h"
#include "Foundation/oneshot.h"
#include "Foundation/testing/own_defaults.h"
#include "Foundation/testing/run.h"
#include "Foundation/user_defaults.h"

#include <QQuickItem>

#include <deque>

namespace vorela::settings_pages::testing {

// The first item below `root`, itself included, by object name (delegates are no QObject children).
inline QQuickItem* findItem(QQuickItem* root, const QString& name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = findItem(child, name))
            return found;
    }
    return nullptr;
}

inline AuthenticationModule::UserPtr makeUser(const QString& uid)
{
    return std::make_shared<AuthenticationModule::User>(uid, QStringLiteral("a@b.c"), std::nullopt, std::nullopt, false,
                                                        false, nullptr);
}

class LanguageObserver final : public CurrentUserObservingService
{
public:
    fdn::UserDefaults& userDefaults() const override { return *suite; }
    AuthenticationModule::UserPtr currentUser() const override { return signedIn; }
    std::shared_ptr<UserPreferencesInteractor> preferencesInteractor() const override { return interactor; }
    fdn::AsyncStream<AuthenticationModule::UserPtr> currentUserStream() const override
    {
        auto [stream, continuation] = fdn::makeStream<AuthenticationModule::UserPtr>();
        userStreams.push_back(continuation);
        return std::move(stream);
    }
    void switchUser(AuthenticationModule::UserPtr user)
    {
        signedIn = std::move(user);
        for (const auto& stream : userStreams)
            stream.yield(signedIn);
    }
    QCoro::Task<QString> fetchIdToken() override { co_return QString(); }
    QCoro::Task<QString> fetchIdToken(std::optional<QString>, std::stop_token) override { co_return QString(); }
    QCoro::Task<QString> forceRefreshIdToken() override { co_return QString(); }
    QCoro::Task<void> awaitUserDefaultsReady(std::stop_token) override { co_return; }
    QCoro::Task<bool> waitForUserSettings(std::optional<QString> userId, std::stop_token) override
    {
        const auto user = signedIn;
        co_return settingsReady && (user ? std::optional<QString>(user->uid()) : std::nullopt) == userId;
    }
    // Each write waits until the test releases it; writes only for the signed-in user.
    QCoro::Task<bool> mutateUserPreferences(std::vector<QString> codes, std::optional<QString> userId,
                                            std::stop_token) override
    {
        auto gate = std::make_shared<fdn::OneShot<bool>>();
        if (holdWrites)
            gates.push_back(gate);
        else
            gate->resolve(true);
        co_await gate->wait();
        const auto user = signedIn;
        const std::optional<QString> current = user ? std::optional<QString>(user->uid()) : std::nullopt;
        writesSeen.push_back(codes);
        if (current != userId)
            co_return false;
        co_await interactor->dictation()->selectedLanguageCodes->set(std::move(codes));
        co_return true;
    }
    void releaseWrite()
    {
        auto gate = gates.front();
        gates.pop_front();
        gate->resolve(true);
    }
    QCoro::Task<void> awaitPreferenceMutationsFinished() override { co_return; }
    void signOut() override { ++signOuts; }

    AuthenticationModule::UserPtr signedIn = makeUser(QStringLiteral("uid-a"));
    bool settingsReady = true;
    bool holdWrites = false;
    std::deque<std::shared_ptr<fdn::OneShot<bool>>> gates;
    std::vector<std::vector<QString>> writesSeen;
    int signOuts = 0;
    mutable std::vector<fdn::StreamContinuation<AuthenticationModule::UserPtr>> userStreams;
    std::shared_ptr<UserPreferencesInteractor> interactor = std::make_shared<UserPreferencesInteractor>();
    std::shared_ptr<fdn::UserDefaults> suite = fdn::UserDefaults::suite(
        QStringLiteral("com.vorela.settings-pages.tests"));
};

class FakeAccount final : public AppUI::UserAccountProviding
{
public:
    bool isAuthenticated() const override { return true; }
    std::optional<QString> displayName() const override { return name; }
    std::optional<QString> email() const override { return address; }
    std::optional<QUrl> photoURL() const override { return photo; }
    fdn::AsyncStream<std::optional<AppUI::UserAccountSnapshot>> accountUpdates() override
    {
        auto [stream, continuation] = fdn::makeStream<std::optional<AppUI::UserAccountSnapshot>>();
        updates.push_back(continuation);
        return std::move(stream);
    }
    void signOut() override { ++signOuts; }
    QCoro::Task<void> sendPasswordReset(const QString& mail) override
    {
        resets.push_back(mail);
        if (failure)
            throw std::runtime_error(failure->toStdString());
        co_return;
    }

    std::optional<QString> name = QStringLiteral("Ada");
    std::optional<QString> address = QStringLiteral("Ada@Example.org");
    std::optional<QUrl> photo;
    std::optional<QString> failure;
    QStringList resets;
    int signOuts = 0;
    std::vector<fdn::StreamContinuation<std::optional<AppUI::UserAccountSnapshot>>> updates;
};

class ScriptedAudio final : public playback::testing::StubAudioService
{
public:
    fdn::AsyncStream<playback::AudioState> statePublisher() override
    {
        auto [stream, continuation] = fdn::makeStream<playback::AudioState>();
        continuation.yield(current);
        states.push_back(continuation);
        return std::move(stream);
    }
    fdn::AsyncStream<float> speedPublisher() override
    {
        auto [stream, continuation] = fdn::makeStream<float>();
        speeds.push_back(continuation);
        return std::move(stream);
    }
    playback::AudioState state() const override { return current; }
    void publish(playback::AudioState state)
    {
        current = state;
        for (const auto& s : states)
            s.yield(state);
    }

    playback::AudioState current = playback::AudioState::idle;
    std::vector<fdn::StreamContinuation<playback::AudioState>> states;
    std::vector<fdn::StreamContinuation<float>> speeds;
};

class ScriptedTrust final : public AccessibilityKit::AccessibilityTrust
{
public:
    bool accessGranted() const override { return granted; }
    fdn::AsyncStream<bool> trustUpdates() override
    {
        auto [stream, continuation] = fdn::makeStream<bool>();
        continuation.yield(granted);
        streams.push_back(continuation);
        return std::move(stream);
    }
    void publish(bool value)
    {
        granted = value;
        for (const auto& s : streams)
            s.yield(value);
    }
    void requestTrust() override {}
    void recheck() override {}
    void openTrustSettings() override {}
    void noteSuspectedRevocation() override {}
    void noteObservedRevocation() override {}
    void setExpeditedRegrantWatch(bool) override {}

    bool granted = true;
    std::vector<fdn::StreamContinuation<bool>> streams;
};

class RecordingSentry final : public SentryServicing
{
public:
    struct Capture
    {
        QString message;
        SentryTags tags;
        SentryTags extras;
    };
    void start() override {}
    bool isStarted() const override { return true; }
    void setContext(const std::optional<AnalyticsScalars>&, const QString&) override {}
    void captureError(const std::exception&, const QString& message, const SentryTags& tags,
                      const SentryTags& extras) override
    {
        errors.push_back({message, tags, extras});
    }
    std::optional<QString> captureMessage(const QString& message, const SentryTags& tags,
                                          const SentryTags& extras) override
    {
        messages.push_back({message, tags, extras});
        return std::nullopt;
    }
    void captureFeedback(const QString&, const std::optional<QString>&, const std::optional<QString>&,
                         const SentryTags&, const SentryTags&) override
    {
    }
    bool forwardLog(SentryOperationalLogLevel, const QString&, const AnalyticsScalars&) override { return false; }
    using TelemetrySpanExporting::startRemoteSpan;
    std::shared_ptr<TelemetryRemoteSpanHandle> startRemoteSpan(const QString&, const QString&, TelemetryFeatureArea,
                                                               const TelemetryRemoteAttributes&) override
    {
        return std::make_shared<NoOpTelemetryRemoteSpanHandle>();
    }
    Platform::SentryClient& client() override { std::abort(); }
    QCoro::Task<void> shutdown() override { co_return; }

    std::vector<Capture> errors;
    std::vector<Capture> messages;
};

// The model's services: real per-user settings and playback preferences, the rest standing in.
// An updater that knows of no update and counts the actions asked of it.
class FakeAutoUpdateService final : public AutoUpdateServicing
{
public:
    AutoUpdateStatus updateStatus() const override { return status; }
    void checkForUpdates() override { ++checks; }
    void startUpdateInBackground() override { ++backgroundUpdates; }
    bool triggerImmediateInstallation() override { return false; }

    AutoUpdateStatus status;
    int checks = 0;
    int backgroundUpdates = 0;
};

struct SettingsModelStandIns
{
    SettingsModelStandIns()
    {
        container.replaceInstance<CurrentUserObservingService>(currentUserObserverKey, observer);
        analytics->setBackend(backend, QStringLiteral("2.4"), QStringLiteral("com.vorela.tests"),
                              QStringLiteral("vendor"));
    }

    SettingsViewModelServices modelServices()
    {
        SettingsViewModelServices services;
        services.userAccount = account;
        services.autoUpdateService = updates;
        services.playbackPreferences = preferences;
        services.launchAtLoginService = std::make_shared<LaunchAtLoginService>(loginItem);
        services.loginItem = loginItem;
        services.analyticsService = analytics;
        services.appObservability = std::make_shared<DefaultAppObservability>(telemetry);
        services.sentryService = sentry;
        services.audioService = audio;
        services.accessibilityMonitor = trust;
        services.currentUserObserver = observer;
        services.standardDefaults = standardDefaults.get();
        services.speedText = [](float rate, bool wpm) {
            return wpm ? QStringLiteral("%1 WPM").arg(qRound(rate * 200)) : QStringLiteral("%1x").arg(rate);
        };
        services.shortVersion = QStringLiteral("2.4");
        services.buildNumber = QStringLiteral("812");
        return services;
    }

    QStringList storedCodes() const
    {
        const auto codes = observer->interactor->dictation()->selectedLanguageCodes->value();
        return QStringList(codes.begin(), codes.end());
    }

    fdn::ServiceContainer container{QStringLiteral("settings-pages-tests")};
    std::shared_ptr<LanguageObserver> observer = std::make_shared<LanguageObserver>();
    std::shared_ptr<FakeAccount> account = std::make_shared<FakeAccount>();
    std::shared_ptr<FakeAutoUpdateService> updates = std::make_shared<FakeAutoUpdateService>();
    std::shared_ptr<PlaybackPreferences> preferences = std::make_shared<PlaybackPreferences>(
        [observer = observer]() -> std::shared_ptr<CurrentUserObservingService> { return observer; },
        container.resolve(fdn::notificationCenterKey));
    std::shared_ptr<Platform::FakeLoginItemService> loginItem = std::make_shared<Platform::FakeLoginItemService>();
    std::shared_ptr<AnalyticsService> analytics = std::make_shared<AnalyticsService>();
    std::shared_ptr<vorela::testing::RecordingAnalyticsBackend> backend =
        std::make_shared<vorela::testing::RecordingAnalyticsBackend>();
    std::shared_ptr<vorela::testing::RecordingTelemetry> telemetry =
        std::make_shared<vorela::testing::RecordingTelemetry>();
    std::shared_ptr<RecordingSentry> sentry = std::make_shared<RecordingSentry>();
    std::shared_ptr<ScriptedAudio> audio = std::make_shared<ScriptedAudio>();
    std::shared_ptr<ScriptedTrust> trust = std::make_shared<ScriptedTrust>();
    std::shared_ptr<fdn::UserDefaults> standardDefaults = fdn::testing::ownDefaults();
};

class SettingsViewModelTest : public fdn::testing::FakeClockTest, public SettingsModelStandIns
{
protected:
    std::unique_ptr<SettingsViewModel> makeModel()
    {
        SettingsViewModelServices services = modelServices();
        services.clock = &clock;
        auto model = std::make_unique<SettingsViewModel>(std::move(services));
        fdn::testing::runUntilIdle(clock);
        return model;
    }

    fdn::UserDefaults& defaults() const { return *standardDefaults; }

    // "setting_name previous current" of each settings-change event.
    std::vector<std::string> settingsEvents() const
    {
        std::vector<std::string> found;
        for (std::size_t i = 0; i < backend->events.size(); ++i) {
            if (backend->events[i].name != QStringLiteral("General Settings Changed"))
                continue;
            found.push_back(QStringList{backend->text(i, QStringLiteral("setting_name")),
                                        backend->text(i, QStringLiteral("previous_value")),
                                        backend->text(i, QStringLiteral("current_value"))}
                                .join(QLatin1Char(' '))
                                .toStdString());
        }
        return found;
    }

    QStringList telemetryMessages() const
    {
        QStringList messages;
        for (const TelemetryEvent& event : telemetry->events) {
            const auto found = event.attributes().find(TelemetryAttributeKey(QStringLiteral("message")));
            if (found != event.attributes().end())
                if (const QString* text = found->second.string())
                    messages << *text;
        }
        return messages;
    }
};

} // namespace vorela::settings_pages::testing
