#include "Onboarding/Adapters/app_onboarding_shortcut_service.h"

#include "Settings/current_user_observing_service.h"
#include "Settings/dictation_user_settings.h"
#include "Settings/playback_user_settings.h"
#include "Settings/shortcut_feature.h"
#include "Settings/user_preferences_interactor.h"
#include "Shortcuts/forbidden_shortcuts.h"
#include "Shortcuts/shortcuts_mediator.h"
#include "Shortcuts/shortcut_health_telemetry.h"
#include "ShortcutsAdapters/shortcuts_shortcut_service_adapter.h"
#include "Telemetry/Service/observability.h"

#include "ShortcutsKit/key_code_transformer.h"
#include "ShortcutsKit/shortcut_recorder.h"
#include "ShortcutsKit/shortcuts_service.h"

#include "Foundation/clock.h"
#include "Foundation/executor.h"

#include <utility>
#include <vector>

namespace vorela {

using ShortcutsKit::KeyCombo;
using ShortcutsKit::KeyComboPtr;
using ShortcutsKit::ShortcutActivationType;
using ShortcutsKit::ShortcutEvent;
using ShortcutsKit::ShortcutSetting;
using ShortcutsKit::ShortcutsServiceProtocol;

namespace {

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

TelemetryAttributeKey key(const char* text)
{
    return TelemetryAttributeKey(QString::fromLatin1(text));
}

const ObservabilityEventSpec& eventSpec(bool lifecycle)
{
    static const ObservabilityEventSpec phase{TelemetryEventName(QStringLiteral("onboarding.shortcut.lifecycle")),
                                              TelemetrySeverity::info, TelemetryRoute::cloudSignal,
                                              TelemetryPrivacyClass::operational, TelemetryCardinality::medium};
    static const ObservabilityEventSpec event{TelemetryEventName(QStringLiteral("onboarding.shortcut.event")),
                                              TelemetrySeverity::info, TelemetryRoute::cloudSignal,
                                              TelemetryPrivacyClass::operational, TelemetryCardinality::medium};
    return lifecycle ? phase : event;
}

TelemetryAttributes baseAttributes()
{
    return {{key("onboarding.step"), TelemetryValue(QStringLiteral("onboarding_shortcut_service"))},
            {key("shortcut.domain"), TelemetryValue(QStringLiteral("onboarding"))},
            {key("shortcut.source"), TelemetryValue(QStringLiteral("onboarding_shortcut_service"))}};
}

} // namespace

namespace {

SettingPtr<ShortcutSetting> dictationSetting(const UserPreferencesInteractor& preferences)
{
    return preferences.dictation()->holdToDictateShortcut;
}

SettingPtr<ShortcutSetting> listeningSetting(const UserPreferencesInteractor& preferences)
{
    return preferences.playback()->playShortcut;
}

SettingPtr<ShortcutSetting> screenshotSetting(const UserPreferencesInteractor& preferences)
{
    return preferences.playback()->screenshotShortcut;
}

} // namespace

AppOnboardingShortcutService::Selector AppOnboardingShortcutService::selectorOf(Kind kind)
{
    switch (kind) {
    case Kind::dictation:
        return &dictationSetting;
    case Kind::listening:
        return &listeningSetting;
    case Kind::screenshot:
        break;
    }
    return &screenshotSetting;
}

ShortcutSaveRequest AppOnboardingShortcutService::saveRequest(Kind kind) const
{
    // The signed-in user's setting as it is when the mediator's queue reaches this change.
    auto target = [observer = m_currentUser.get(), select = selectorOf(kind)] {
        return select(*observer->preferencesInteractor());
    };
    const QString domain = QStringLiteral("onboarding");
    switch (kind) {
    case Kind::dictation:
        return {domain, QStringLiteral("holdToDictateShortcut"), QStringLiteral("hold_to_dictate"),
                QStringLiteral("dictation"), std::move(target)};
    case Kind::listening:
        return {domain, QStringLiteral("playShortcut"), QStringLiteral("play"), QStringLiteral("listening"),
                std::move(target)};
    case Kind::screenshot:
        break;
    }
    return {domain, QStringLiteral("screenshotShortcut"), QStringLiteral("screenshot"), QStringLiteral("screenshot"),
            std::move(target)};
}

AppOnboardingShortcutService::AppOnboardingShortcutService(Dependencies dependencies)
    : m_currentUser(std::move(dependencies.currentUser))
    , m_observability(std::move(dependencies.observability))
    , m_mediator(std::move(dependencies.mediator))
    , m_notices(std::move(dependencies.notices))
    , m_keyLabels(std::move(dependencies.keyLabels))
    , m_makeShortcutsService(std::move(dependencies.makeShortcutsService))
{
}

std::unique_ptr<OnboardingFlow::OnboardingShortcutRecording> AppOnboardingShortcutService::makeRecording()
{
    return OnboardingFlow::makeKeyboardShortcutRecording(ShortcutsKit::ShortcutRecorderPlatform::system(m_notices));
}

AppOnboardingShortcutService::~AppOnboardingShortcutService()
{
    // Releases only: a dropped adapter that was not invalidated keeps its service's state.
    m_forwardTask.cancel();
    m_refresh.cancel();
}

std::shared_ptr<UserPreferencesInteractor> AppOnboardingShortcutService::preferences() const
{
    return m_currentUser->preferencesInteractor();
}

// Shortcuts shown and saved -------------------------------------------------------------------

QCoro::Task<ShortcutSetting> AppOnboardingShortcutService::current(Kind kind)
{
    const SettingPtr<ShortcutSetting> setting = selectorOf(kind)(*preferences());
    const ShortcutSetting value = co_await setting->currentValue();
    co_return value;
}

QCoro::Task<ShortcutSetting> AppOnboardingShortcutService::currentDictationShortcut()
{
    return current(Kind::dictation);
}

QCoro::Task<ShortcutSetting> AppOnboardingShortcutService::currentListeningShortcut()
{
    return current(Kind::listening);
}

QCoro::Task<ShortcutSetting> AppOnboardingShortcutService::currentScreenshotShortcut()
{
    return current(Kind::screenshot);
}

ShortcutSetting AppOnboardingShortcutService::defaultDictationShortcut()
{
    // The fn key, which is Right Ctrl on this desktop.
    return ShortcutSetting{ShortcutActivationType::hold, KeyCombo::make(63, 0), false, {ShortcutActivationType::hold}};
}

ShortcutSetting AppOnboardingShortcutService::defaultListeningShortcut()
{
    return PlaybackUserSettings::defaultPlayShortcut();
}

ShortcutSetting AppOnboardingShortcutService::defaultScreenshotShortcut()
{
    return PlaybackUserSettings::defaultScreenshotShortcut();
}

// True when the saved combination deserves an advisory; a refused one throws the kind's conflict.
QCoro::Task<bool> AppOnboardingShortcutService::apply(Kind kind, ShortcutSetting setting)
{
    std::shared_ptr<ShortcutsMediator> mediator = m_mediator.get();
    std::shared_ptr<AppObservability> observability = m_observability.get();
    const KeyComboPtr combo = setting.keyCombo;
    bool showAdvisory = false;
    ShortcutSaveRequest request = saveRequest(kind);
    const std::optional<AppUI::ShortcutConflictKind> refused = co_await saveShortcut(
        *mediator, *observability, std::move(request), std::move(setting), showAdvisory);
    if (refused) {
        switch (kind) {
        case Kind::dictation:
            throw OnboardingFlow::DictationShortcutConflict(OnboardingFlow::DictationShortcutField::dictation, *refused,
                                                            combo);
        case Kind::listening:
            throw OnboardingFlow::ListeningShortcutConflict(OnboardingFlow::ListeningShortcutField::listening, *refused,
                                                            combo);
        case Kind::screenshot:
            throw OnboardingFlow::ScreenshotShortcutConflict(OnboardingFlow::ScreenshotShortcutField::screenshot,
                                                             *refused, combo);
        }
    }
    if (m_service)
        co_await refreshConsumedCombos();
    co_return showAdvisory;
}

namespace {

template<typename Field>
QCoro::Task<std::optional<AppUI::ShortcutAdvisory<Field>>> adviseIf(QCoro::Task<bool> applying, Field field,
                                                                    KeyComboPtr combo)
{
    const bool advised = co_await std::move(applying);
    if (!advised)
        co_return std::nullopt;
    co_return AppUI::ShortcutAdvisory<Field>(field, std::move(combo));
}

} // namespace

QCoro::Task<std::optional<OnboardingFlow::DictationShortcutAdvisory>>
AppOnboardingShortcutService::applyDictationShortcut(ShortcutSetting setting)
{
    KeyComboPtr combo = setting.keyCombo;
    return adviseIf(apply(Kind::dictation, std::move(setting)), OnboardingFlow::DictationShortcutField::dictation,
                    std::move(combo));
}

QCoro::Task<std::optional<OnboardingFlow::ListeningShortcutAdvisory>>
AppOnboardingShortcutService::applyListeningShortcut(ShortcutSetting setting)
{
    KeyComboPtr combo = setting.keyCombo;
    return adviseIf(apply(Kind::listening, std::move(setting)), OnboardingFlow::ListeningShortcutField::listening,
                    std::move(combo));
}

QCoro::Task<std::optional<OnboardingFlow::ScreenshotShortcutAdvisory>>
AppOnboardingShortcutService::applyScreenshotShortcut(ShortcutSetting setting)
{
    KeyComboPtr combo = setting.keyCombo;
    return adviseIf(apply(Kind::screenshot, std::move(setting)), OnboardingFlow::ScreenshotShortcutField::screenshot,
                    std::move(combo));
}

// What the private service swallows ----------------------------------------------------------

QCoro::Task<void> AppOnboardingShortcutService::refreshConsumedCombos()
{
    // Reached anew each time, so a refresh after another sign-in reads that user's settings.
    const std::shared_ptr<UserPreferencesInteractor> interactor = preferences();
    std::vector<SettingPtr<ShortcutSetting>> settings = interactor->playback()->shortcutSettings();
    const std::vector<SettingPtr<ShortcutSetting>>& dictation = interactor->dictation()->shortcutSettings();
    settings.insert(settings.end(), dictation.begin(), dictation.end());
    std::vector<KeyComboPtr> consumed;
    std::vector<std::pair<QString, KeyComboPtr>> described;
    for (const SettingPtr<ShortcutSetting>& setting : settings) {
        const ShortcutSetting value = co_await setting->currentValue();
        if (value.keyCombo && shouldRegisterAsConsumed(*value.keyCombo, m_logger)) {
            consumed.push_back(value.keyCombo);
            described.emplace_back(setting->key(), value.keyCombo);
        }
    }
    if (!m_service)
        co_return;
    m_service->describeShortcuts(shortcutDescriptions(described));
    m_service->updateConsumedShortcuts(consumed);
}

// Listening ------------------------------------------------------------------------------------

bool AppOnboardingShortcutService::serviceActive() const
{
    return m_service && m_service->isActive();
}

bool AppOnboardingShortcutService::secureInputActive() const
{
    return m_service && m_service->isSecureInputActive();
}

void AppOnboardingShortcutService::emitPhase(const QString& phase, TelemetryAttributes attributes) const
{
    TelemetryAttributes merged = baseAttributes();
    merged[key("onboarding.shortcut.phase")] = TelemetryValue(phase);
    for (auto& [name, value] : attributes)
        merged.insert_or_assign(name, std::move(value));
    m_observability->makeScope(TelemetryFeatureArea::onboarding).emit(eventSpec(true), merged);
}

void AppOnboardingShortcutService::startListening()
{
    if (m_isInvalidated) {
        m_logger.error("startListening() refused - service was invalidated after onboarding teardown; a leaked "
                       "caller is still alive");
        emitPhase(QStringLiteral("start_refused_invalidated"));
        return;
    }
    m_listening = true;
    m_logger.info(QStringLiteral("startListening() called, hasExistingService=") + boolText(m_service != nullptr)
                  + QStringLiteral(" existingIsActive=") + boolText(serviceActive()));
    emitPhase(QStringLiteral("start_called"),
              {{key("shortcut.has_existing_service"), TelemetryValue(m_service != nullptr)},
               {key("shortcut.service_active"), TelemetryValue(serviceActive())},
               {key("shortcut.secure_input_active"), TelemetryValue(secureInputActive())}});
    m_forwardTask.cancel();
    m_forwardTask = {};

    if (m_service && m_service->isActive()) {
        m_logger.info("startListening: reusing existing active service");
        emitPhase(QStringLiteral("service_reused"),
                  {{key("shortcut.secure_input_active"), TelemetryValue(secureInputActive())}});
    } else if (m_service) {
        m_logger.info("startListening: restarting existing inactive service");
        m_service->start();
        emitPhase(QStringLiteral("service_restarted"),
                  {{key("shortcut.secure_input_active"), TelemetryValue(secureInputActive())}});
    } else {
        m_logger.info("startListening: creating NEW ShortcutsService instance");
        m_service = m_makeShortcutsService();
        const std::weak_ptr<AppOnboardingShortcutService> weak = weak_from_this();
        // Reported on the delivery thread; told on the main one.
        m_service->setOnHealthEvent([weak](const ShortcutsKit::ShortcutsHealthEvent& event) {
            fdn::mainExecutor().post([weak, event] {
                if (const auto self = weak.lock())
                    self->handleHealthEvent(event);
            });
        });
        // Right Ctrl is the demo's key: it must not also act as Ctrl elsewhere while a step listens.
        m_service->setConsumeFnKey(true);
        m_service->start();
        emitPhase(QStringLiteral("service_created"),
                  {{key("shortcut.secure_input_active"), TelemetryValue(secureInputActive())}});
    }

    const std::weak_ptr<AppOnboardingShortcutService> weak = weak_from_this();
    m_refresh = fdn::spawn(fdn::mainExecutor(), [weak](std::stop_token) -> QCoro::Task<void> {
        if (const auto self = weak.lock())
            co_await self->refreshConsumedCombos();
    });
    startForwarding();
}

void AppOnboardingShortcutService::startForwarding()
{
    std::weak_ptr<AppOnboardingShortcutService> weak = weak_from_this();
    std::weak_ptr<ShortcutsServiceProtocol> weakService = m_service;
    m_forwardTask = fdn::spawn(fdn::mainExecutor(), [weak, weakService](std::stop_token token) {
        return forward(weak, weakService, std::move(token));
    });
}

QCoro::Task<void> AppOnboardingShortcutService::forward(std::weak_ptr<AppOnboardingShortcutService> weak,
                                                        std::weak_ptr<ShortcutsServiceProtocol> weakService,
                                                        std::stop_token token)
{
    std::optional<fdn::AsyncStream<ShortcutEvent>> events;
    {
        const auto self = weak.lock();
        const auto service = weakService.lock();
        if (!self || !service)
            co_return;
        events.emplace(service->events());
    }
    for (;;) {
        std::optional<ShortcutEvent> event = co_await events->next(token);
        if (!event || token.stop_requested())
            break;
        const auto self = weak.lock();
        if (!self)
            co_return;
        self->forwardEvent(*event);
    }
    // A stream that ended with its service ends quietly.
    if (!token.stop_requested() && weakService.expired())
        co_return;
    if (const auto self = weak.lock()) {
        self->m_logger.info("startListening: forward task ended");
        self->emitPhase(QStringLiteral("forward_task_ended"));
    }
}

void AppOnboardingShortcutService::forwardEvent(const ShortcutEvent& event)
{
    TelemetryAttributes attributes = baseAttributes();
    attributes[key("onboarding.shortcut.phase")] = TelemetryValue(QStringLiteral("service_forwarded"));
    for (const auto& [name, value] : event.observationAttributes()) {
        attributes.insert_or_assign(TelemetryAttributeKey(name),
                                    std::visit([](const auto& v) { return TelemetryValue(v); }, value));
    }
    attributes.insert_or_assign(key("shortcut.secure_input_active"), TelemetryValue(secureInputActive()));
    m_observability->makeScope(TelemetryFeatureArea::onboarding).emit(eventSpec(false), attributes);
    m_broadcaster.send(event);
}

void AppOnboardingShortcutService::handleHealthEvent(const ShortcutsKit::ShortcutsHealthEvent& event)
{
    recordShortcutHealthEvent(event, *m_observability, m_healthEventGate, baseAttributes());
}

bool AppOnboardingShortcutService::pressFromCommand(Kind kind)
{
    if (!m_listening)
        return false;
    const std::weak_ptr<AppOnboardingShortcutService> weak = weak_from_this();
    m_commands.chain(fdn::mainExecutor(), [weak, kind]() -> QCoro::Task<void> {
        const std::shared_ptr<AppOnboardingShortcutService> self = weak.lock();
        if (!self)
            co_return;
        const ShortcutSetting setting = co_await self->current(kind);
        if (self->m_listening && setting.keyCombo)
            self->sendCommandPress(kind, *setting.keyCombo);
    });
    return true;
}

void AppOnboardingShortcutService::sendCommandPress(Kind kind, const KeyCombo& combo)
{
    const ShortcutsKit::ShortcutIdentifier shortcut = ShortcutsKit::ShortcutsService::keyIdentifier(combo.keyCode(),
                                                                                                    combo.modifiers());
    ShortcutsKit::ShortcutEventMetadata metadata;
    metadata.keyCode = combo.keyCode();
    metadata.modifiers = combo.modifiers();
    const QDateTime now = fdn::defaultClock().wallNow();
    const auto send = [&](ShortcutsKit::ShortcutAction action, const QDateTime& origin) {
        m_logger.info(QStringLiteral("A command stands for the shortcut ") + shortcut.id);
        forwardEvent(ShortcutEvent(QUuid::createUuid(), shortcut, action,
                                   ShortcutsKit::ShortcutDeliverySource::eventTap, now, origin, std::nullopt,
                                   metadata));
    };
    if (kind != Kind::dictation)
        return send(ShortcutsKit::ShortcutAction::tap(), now);
    if (!m_commandHoldStart) {
        m_commandHoldStart = now;
        return send(ShortcutsKit::ShortcutAction::holdStarted(), now);
    }
    const QDateTime start = *std::exchange(m_commandHoldStart, std::nullopt);
    send(ShortcutsKit::ShortcutAction::holdEnded(double(start.msecsTo(now)) / 1000.0), start);
}

fdn::AsyncStream<ShortcutEvent> AppOnboardingShortcutService::events()
{
    return m_broadcaster.subscribe();
}

void AppOnboardingShortcutService::stopListening()
{
    m_logger.info(QStringLiteral("stopListening() called, serviceIsActive=") + boolText(serviceActive()));
    emitPhase(QStringLiteral("stop_called"),
              {{key("shortcut.service_active"), TelemetryValue(serviceActive())},
               {key("shortcut.secure_input_active"), TelemetryValue(secureInputActive())}});
    m_listening = false;
    m_forwardTask.cancel();
    m_forwardTask = {};
    if (m_service)
        m_service->stop();
    m_logger.info("stopListening() completed - service paused (reusable)");
    emitPhase(QStringLiteral("stopped"));
}

void AppOnboardingShortcutService::setRecordingActive(bool active)
{
    m_logger.info(QStringLiteral("setRecordingActive(") + boolText(active) + QStringLiteral(")"));
    emitPhase(QStringLiteral("recording_state_changed"), {{key("shortcut.recording_active"), TelemetryValue(active)}});
    if (m_service)
        m_service->setRecordingActive(active);
}

void AppOnboardingShortcutService::invalidate()
{
    if (m_isInvalidated)
        return;
    m_isInvalidated = true;
    m_listening = false;
    m_commands.cancel();
    m_logger.info("invalidate() called - tearing down onboarding shortcut service permanently");
    emitPhase(QStringLiteral("invalidated"), {{key("shortcut.service_active"), TelemetryValue(serviceActive())}});
    m_forwardTask.cancel();
    m_forwardTask = {};
    if (m_service) {
        m_service->setOnHealthEvent({});
        m_service->stop();
    }
    m_service.reset();
    m_broadcaster.finish();
}

} // namespace vorela
