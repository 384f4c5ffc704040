#pragma once
// The shortcut steps' service: the signed-in user's dictation, read-aloud and screenshot
// shortcuts, saved through the shortcut mediator with the shortcuts page's rules, and the keyboard
// heard through a private shortcut service of its own while a step listens. The private service
// is made on the first start, paused and restarted by the steps, and ended for good by
// invalidate(), which the shell calls when it drops the flow. Main thread.

#include "Shortcuts/shortcut_health_emission_gate.h"
#include "ShortcutsAdapters/shortcuts_shortcut_service_adapter.h"

#include "OnboardingFlow/onboarding_services.h"
#include "Telemetry/Service/app_environment.h"

#include "Foundation/lazy_value.h"
#include "Foundation/log.h"
#include "Foundation/notification_center.h"
#include "Foundation/stream.h"
#include "Foundation/task.h"

#include <functional>
#include <optional>
#include <memory>

namespace ShortcutsKit {
class ShortcutsServiceProtocol;
struct ShortcutsHealthEvent;
} // namespace ShortcutsKit

namespace vorela {

class AppObservability;
class CurrentUserObservingService;
class ShortcutsMediator;
class UserPreferencesInteractor;

class AppOnboardingShortcutService final : public OnboardingFlow::OnboardingShortcutService,
                                           public std::enable_shared_from_this<AppOnboardingShortcutService>
{
public:
    enum class Kind { dictation, listening, screenshot };

    // Makes a new, stopped private service; called at most once while one is kept.
    using MakeShortcutsService = std::function<std::shared_ptr<ShortcutsKit::ShortcutsServiceProtocol>()>;

    struct Dependencies
    {
        MakeShortcutsService makeShortcutsService;
        // Each asked for at its first use, once.
        fdn::Provider<CurrentUserObservingService> currentUser;
        fdn::Provider<AppObservability> observability;
        fdn::Provider<ShortcutsMediator> mediator;
        // Where the application's recorder tells a sided commit.
        std::shared_ptr<fdn::NotificationCenter> notices;
        std::shared_ptr<ShortcutsKit::KeyCodeTransformer> keyLabels;
    };

    explicit AppOnboardingShortcutService(Dependencies dependencies);
    ~AppOnboardingShortcutService() override;

    QCoro::Task<ShortcutsKit::ShortcutSetting> currentDictationShortcut() override;
    ShortcutsKit::ShortcutSetting defaultDictationShortcut() override;
    QCoro::Task<std::optional<OnboardingFlow::DictationShortcutAdvisory>> applyDictationShortcut(
        ShortcutsKit::ShortcutSetting setting) override;
    QCoro::Task<ShortcutsKit::ShortcutSetting> currentListeningShortcut() override;
    ShortcutsKit::ShortcutSetting defaultListeningShortcut() override;
    QCoro::Task<std::optional<OnboardingFlow::ListeningShortcutAdvisory>> applyListeningShortcut(
        ShortcutsKit::ShortcutSetting setting) override;
    QCoro::Task<ShortcutsKit::ShortcutSetting> currentScreenshotShortcut() override;
    ShortcutsKit::ShortcutSetting defaultScreenshotShortcut() override;
    QCoro::Task<std::optional<OnboardingFlow::ScreenshotShortcutAdvisory>> applyScreenshotShortcut(
        ShortcutsKit::ShortcutSetting setting) override;
    ShortcutsKit::KeyCodeTransformer& keyLabels() override { return *m_keyLabels; }
    // Finished at once after invalidate().
    fdn::AsyncStream<ShortcutsKit::ShortcutEvent> events() override;
    // Refused after invalidate(): a log line and an event, nothing else.
    void startListening() override;
    void stopListening() override;
    void setRecordingActive(bool active) override;
    std::optional<QString> whyShortcutsGoUnheard() override
    {
        return m_whyShortcutsGoUnheard ? m_whyShortcutsGoUnheard() : std::nullopt;
    }
    // Asked as each shortcut step appears; absent: the shortcuts are heard.
    void setWhyShortcutsGoUnheard(std::function<std::optional<QString>()> why)
    {
        m_whyShortcutsGoUnheard = std::move(why);
    }
    ShortcutsKit::SessionShortcutKeys sessionKeys() override
    {
        return {m_keyLabels, m_sessionKeyboard ? m_sessionKeyboard() : nullptr};
    }
    // The keyboard layer that tells which keys set the shortcuts off in this session, asked as a
    // step names them; absent: the shortcuts' own keys.
    void setSessionKeyboard(std::function<std::shared_ptr<Platform::Keyboard::KeyboardLayer>()> keyboard)
    {
        m_sessionKeyboard = std::move(keyboard);
    }

    // The application's recorder, which tells a sided commit on the centre it was given.
    std::unique_ptr<OnboardingFlow::OnboardingShortcutRecording> makeRecording() override;
    // Stops and drops the private service and ends every events() stream; once.
    void invalidate() override;
    bool isInvalidated() const { return m_isInvalidated; }
    const std::shared_ptr<ShortcutsKit::ShortcutsServiceProtocol>& service() const { return m_service; }
    // Done when the consumed combinations of the latest refresh were handed to the service.
    fdn::TaskHandle<void> latestRefresh() const { return m_refresh; }

    // A command the desktop binds in place of a shortcut (`vorela --action`), while a step
    // listens: it comes to the steps as that shortcut's press does there, a tap of the read-aloud
    // or screenshot shortcut, and for dictation a hold that the next command ends. False while
    // no step listens.
    bool pressFromCommand(Kind kind);

private:
    using Selector = SettingPtr<ShortcutsKit::ShortcutSetting> (*)(const UserPreferencesInteractor&);

    static Selector selectorOf(Kind kind);
    ShortcutSaveRequest saveRequest(Kind kind) const;

    QCoro::Task<ShortcutsKit::ShortcutSetting> current(Kind kind);
    QCoro::Task<bool> apply(Kind kind, ShortcutsKit::ShortcutSetting setting);
    QCoro::Task<void> refreshConsumedCombos();
    std::shared_ptr<UserPreferencesInteractor> preferences() const;
    void startForwarding();
    static QCoro::Task<void> forward(std::weak_ptr<AppOnboardingShortcutService> weak,
                                     std::weak_ptr<ShortcutsKit::ShortcutsServiceProtocol> weakService,
                                     std::stop_token token);
    void forwardEvent(const ShortcutsKit::ShortcutEvent& event);
    void sendCommandPress(Kind kind, const ShortcutsKit::KeyCombo& combo);
    void handleHealthEvent(const ShortcutsKit::ShortcutsHealthEvent& event);
    void emitPhase(const QString& phase, TelemetryAttributes attributes = {}) const;
    bool serviceActive() const;
    bool secureInputActive() const;

    fdn::LazyValue<CurrentUserObservingService> m_currentUser;
    fdn::LazyValue<AppObservability> m_observability;
    fdn::LazyValue<ShortcutsMediator> m_mediator;
    const std::shared_ptr<fdn::NotificationCenter> m_notices;
    const std::shared_ptr<ShortcutsKit::KeyCodeTransformer> m_keyLabels;
    fdn::Logger m_logger{QStringLiteral("com.vorela.ai-assistant.AppOnboardingShortcutService")};
    fdn::Broadcaster<ShortcutsKit::ShortcutEvent> m_broadcaster;
    MakeShortcutsService m_makeShortcutsService;
    std::function<std::optional<QString>()> m_whyShortcutsGoUnheard;
    std::function<std::shared_ptr<Platform::Keyboard::KeyboardLayer>()> m_sessionKeyboard;
    std::shared_ptr<ShortcutsKit::ShortcutsServiceProtocol> m_service;
    fdn::TaskHandle<void> m_forwardTask;
    fdn::TaskHandle<void> m_refresh;
    ShortcutHealthEmissionGate m_healthEventGate;
    bool m_isInvalidated = false;
    bool m_listening = false;
    // One command after another, each with the setting as it is then.
    fdn::TaskSlot m_commands;
    // When the dictation command started the hold it stands for, until the next one ends it.
    std::optional<QDateTime> m_commandHoldStart;
};

// Where the commands bound in place of the shortcuts go while onboarding runs: the newest run's
// shortcut service, while it lives. Main thread.
class OnboardingCommandTarget
{
public:
    void attach(const std::shared_ptr<AppOnboardingShortcutService>& service) { m_service = service; }
    // Whether a step of that run took the command.
    bool press(AppOnboardingShortcutService::Kind kind) const
    {
        const std::shared_ptr<AppOnboardingShortcutService> service = m_service.lock();
        return service && service->pressFromCommand(kind);
    }

private:
    std::weak_ptr<AppOnboardingShortcutService> m_service;
};

} // namespace vorela
