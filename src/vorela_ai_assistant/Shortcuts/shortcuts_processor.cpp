#include "Shortcuts/shortcuts_processor.h"

#include "Shortcuts/dictation_shortcut_neighbours.h"
#include "Shortcuts/forbidden_shortcuts.h"
#include "Shortcuts/shortcut_health_telemetry.h"

#include "LoggingSupport/logging_bootstrap.h"
#include "Settings/dictation_user_settings.h"
#include "Settings/playback_user_settings.h"
#include "Settings/shortcut_feature.h"
#include "Settings/user_preferences_interactor.h"

#include "Foundation/clock.h"

namespace vorela {

using ShortcutsKit::KeyCombo;
using ShortcutsKit::ShortcutSetting;

namespace {

const QString globalShortcut = QStringLiteral("global_shortcut");

const ObservabilityEventSpec& dispatchEventSpec(const char* name)
{
    static const ObservabilityEventSpec captured{TelemetryEventName(QStringLiteral("shortcut.captured")),
                                                 TelemetrySeverity::info, TelemetryRoute::cloudSignal,
                                                 TelemetryPrivacyClass::operational, TelemetryCardinality::medium};
    static const ObservabilityEventSpec resolved{TelemetryEventName(QStringLiteral("shortcut.dispatch.resolved")),
                                                 TelemetrySeverity::info, TelemetryRoute::cloudSignal,
                                                 TelemetryPrivacyClass::operational, TelemetryCardinality::medium};
    return qstrcmp(name, "captured") == 0 ? captured : resolved;
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

fdn::Logger makeLogger(std::shared_ptr<fdn::LogHandler> handler)
{
    const QString label = LoggingSupport::LogLabel::qualified(QStringLiteral("ShortcutsProcessor"));
    return handler ? fdn::Logger(label, std::move(handler)) : fdn::Logger(label);
}

// Opens the dictation start trace of one delivered event.
std::shared_ptr<DictationStartupTrace> openTrace(const ShortcutsKit::ShortcutEvent& event, fdn::Clock& clock)
{
    auto trace = std::make_shared<DictationStartupTrace>(QStringLiteral("processor.eventReceived"));
    DictationStartupTrace::setCurrent(trace);
    const std::int64_t uptimeNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(clock.uptimeNow().sinceOrigin).count();
    if (event.eventTimestampNs && *event.eventTimestampNs != 0
        && *event.eventTimestampNs < static_cast<std::uint64_t>(std::max<std::int64_t>(uptimeNs, 0))) {
        const std::int64_t ageMs = (uptimeNs - static_cast<std::int64_t>(*event.eventTimestampNs)) / 1000000;
        if (ageMs < 5000)
            trace->record(QStringLiteral("system.eventDelivery"), clock.wallNow().addMSecs(-ageMs));
    }
    trace->record(QStringLiteral("kit.gestureOrigin"), event.originTimestamp);
    trace->record(QStringLiteral("kit.eventDrained"), event.timestamp);
    return trace;
}

// A trace that a dictation start adopted stays with that dictation.
void closeTrace(const std::shared_ptr<DictationStartupTrace>& trace)
{
    DictationStartupTrace::clearCurrentIfUnadopted(trace);
}

ShortcutContext contextOf(const ShortcutsKit::ShortcutEvent& event)
{
    ShortcutContext context;
    context.shortcut = event.shortcut;
    context.gesture = ShortcutGesture::from(event.action);
    context.detectedAt = event.originTimestamp;
    context.sourceApplication = event.metadata.sourceApplication;
    context.observedRawFlags = event.metadata.observedRawFlags;
    context.concurrentlyHeldKeyCodes = event.metadata.concurrentlyHeldKeyCodes;
    context.deliverySource = event.deliverySource;
    context.eventTimestampNs = event.eventTimestampNs;
    return context;
}

} // namespace

ShortcutsProcessor::ShortcutsProcessor(std::shared_ptr<ShortcutHandlersChainFactoryType> chainFactory,
                                       std::shared_ptr<ShortcutsKit::ShortcutsServiceProtocol> service,
                                       Dependencies dependencies, std::shared_ptr<fdn::LogHandler> logHandler,
                                       fdn::Clock& clock)
    : m_service(std::move(service))
    , m_chainFactory(std::move(chainFactory))
    , m_clock(clock)
    , m_logger(makeLogger(std::move(logHandler)))
    , m_services(std::move(dependencies))
{
    try {
        m_rootHandler = m_chainFactory->makeChain();
    } catch (const std::exception& error) {
        m_logger.error(QStringLiteral("Failed to build shortcut handler chain: ") + QString::fromUtf8(error.what()));
    }
}

ShortcutsProcessor::~ShortcutsProcessor()
{
    m_eventProcessingTask.cancel();
    for (const fdn::AnyTask& task : m_prefsObserverTasks)
        task.cancel();
    m_audioStateObserverTask.cancel();
}

void ShortcutsProcessor::start()
{
    const bool running = m_eventProcessingTask.isValid();
    m_logger.info(QStringLiteral("start() called, rootHandler=") + boolText(m_rootHandler != nullptr)
                  + QStringLiteral(" eventLoopActive=") + boolText(running));
    if (running) {
        m_logger.info("start(): already running - refreshing combos only");
        startRefresh();
        return;
    }
    for (const fdn::AnyTask& task : m_prefsObserverTasks)
        task.cancel();
    m_prefsObserverTasks.clear();
    m_healthEventGate = {};
    installServiceCallbacks();
    m_service->setConsumeFnKey(true);
    m_service->start();
    startEventLoop();
    startRefresh(true);
    startSettingsObserver();
    startAudioStateObserver();
    startNoticeObservers();
}

void ShortcutsProcessor::stop()
{
    m_logger.info(QStringLiteral("stop() called, serviceIsActive=") + boolText(m_service->isActive())
                  + QStringLiteral(" eventLoopActive=") + boolText(m_eventProcessingTask.isValid()));
    m_eventProcessingTask.cancel();
    m_eventProcessingTask = {};
    for (const fdn::AnyTask& task : m_prefsObserverTasks)
        task.cancel();
    m_prefsObserverTasks.clear();
    m_audioStateObserverTask.cancel();
    m_audioStateObserverTask = {};
    m_migrationObserver = {};
    m_sidedCommitObserver = {};
    m_service->setOnRawFnKeyStateChanged({});
    m_service->setOnHealthEvent({});
    m_service->setOnSecureInputEpisodeEnd({});
    m_service->stop();
    m_healthEventGate = {};
    m_logger.info(QStringLiteral("stop() completed, serviceIsActive=") + boolText(m_service->isActive()));
}

void ShortcutsProcessor::setRecordingActive(bool active)
{
    m_isRecordingActive = active;
    m_service->setRecordingActive(active);
}

void ShortcutsProcessor::installServiceCallbacks()
{
    std::weak_ptr<ShortcutsProcessor> weak = weak_from_this();
    // On the delivery thread, without a hop.
    m_service->setOnRawFnKeyStateChanged([weak](bool pressed) {
        if (auto self = weak.lock())
            self->m_fnSubject.send(pressed);
    });
    m_service->setOnHealthEvent([weak](const ShortcutsKit::ShortcutsHealthEvent& event) {
        fdn::mainExecutor().post([weak, event] {
            if (auto self = weak.lock())
                self->handleHealthEvent(event);
        });
    });
    m_service->setOnSecureInputEpisodeEnd([weak](const ShortcutsKit::SecureInputEpisodeSummary& summary) {
        if (auto self = weak.lock())
            self->reportSecureInputEpisode(summary);
    });
}

namespace {

template<typename E, std::size_t N>
std::optional<E> caseNamed(const QVariant& value, const std::array<std::pair<const char*, E>, N>& cases)
{
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    const QString text = value.toString();
    for (const auto& [name, e] : cases) {
        if (text == QLatin1String(name))
            return e;
    }
    return std::nullopt;
}

QString stringOr(const QVariantMap& userInfo, const QString& key, const QString& fallback)
{
    const QVariant value = userInfo.value(key);
    return value.typeId() == QMetaType::QString ? value.toString() : fallback;
}

} // namespace

void ShortcutsProcessor::startNoticeObservers()
{
    using Event = ShortcutsKit::ShortcutsHealthEvent;
    using ShortcutsKit::KeySide;
    using ShortcutsKit::Modifier;
    std::weak_ptr<ShortcutsProcessor> weak = weak_from_this();
    fdn::NotificationCenter& center = *m_services.notificationCenter;
    m_migrationObserver = center.addObserver(QStringLiteral("ShortcutsKit.KeyCombo.migrationEncountered"), nullptr,
                                             fdn::mainExecutor(),
                                             [weak](const fdn::Notification& notice) {
        auto self = weak.lock();
        if (!self)
            return;
        const Event event{
            Event::CodableMigrationEncountered{stringOr(notice.userInfo, QStringLiteral("from"), QStringLiteral("v0")),
                                               stringOr(notice.userInfo, QStringLiteral("to"), QStringLiteral("v1"))}};
        recordShortcutHealthEvent(event, *self->m_services.observability(), self->m_healthEventGate);
    });
    m_sidedCommitObserver = center.addObserver(QStringLiteral("ShortcutsKit.ShortcutRecorder.sidedCommit"), nullptr,
                                               fdn::mainExecutor(),
                                               [weak](const fdn::Notification& notice) {
        static const std::array<std::pair<const char*, Modifier>, 5> modifiers{{{"command", Modifier::command},
                                                                                {"option", Modifier::option},
                                                                                {"shift", Modifier::shift},
                                                                                {"control", Modifier::control},
                                                                                {"function", Modifier::function}}};
        static const std::array<std::pair<const char*, KeySide>, 3> sides{
            {{"left", KeySide::left}, {"right", KeySide::right}, {"either", KeySide::either}}};
        auto self = weak.lock();
        const auto modifier = caseNamed(notice.userInfo.value(QStringLiteral("modifier")), modifiers);
        const auto side = caseNamed(notice.userInfo.value(QStringLiteral("side")), sides);
        if (!self || !modifier || !side)
            return;
        const Event event{Event::SidedRecordingCommitted{*modifier, *side}};
        recordShortcutHealthEvent(event, *self->m_services.observability(), self->m_healthEventGate);
    });
}

void ShortcutsProcessor::handleHealthEvent(const ShortcutsKit::ShortcutsHealthEvent& event)
{
    recordShortcutHealthEvent(event, *m_services.observability(), m_healthEventGate);
    if (isSuspectedTrustLoss(event) && m_onSuspectedTrustLoss)
        m_onSuspectedTrustLoss();
}

bool ShortcutsProcessor::isSuspectedTrustLoss(const ShortcutsKit::ShortcutsHealthEvent& event)
{
    using Event = ShortcutsKit::ShortcutsHealthEvent;
    if (const auto* failed = std::get_if<Event::RegistrationFailed>(&event.value))
        return failed->reason == QLatin1String("tap_recreation_failed");
    if (const auto* changed = std::get_if<Event::HealthChanged>(&event.value)) {
        if (!changed->reason)
            return false;
        return (changed->status == QLatin1String("tap_disabled_no_ax")
                && *changed->reason == QLatin1String("accessibility_revoked"))
            || (changed->status == QLatin1String("degraded")
                && *changed->reason == QLatin1String("tap_recreation_failed"));
    }
    return false;
}

void ShortcutsProcessor::reportSecureInputEpisode(const ShortcutsKit::SecureInputEpisodeSummary& summary)
{
    const auto attribute = [](const char* name) { return TelemetryAttributeKey(QString::fromLatin1(name)); };
    TelemetryAttributes attributes{{attribute("shortcut.secure_input.duration_ms"), summary.episodeDurationMs},
                                   {attribute("shortcut.secure_input.delivered"), summary.delivered},
                                   {attribute("shortcut.secure_input.rejected"), summary.rejected},
                                   {attribute("shortcut.secure_input.deduped"), summary.deduped},
                                   {attribute("shortcut.secure_input.registered_count"), summary.registeredCount},
                                   {attribute("shortcut.secure_input.ineligible_count"), summary.ineligibleCount}};
    if (summary.timeToReadyMs)
        attributes.try_emplace(attribute("shortcut.secure_input.time_to_ready_ms"), *summary.timeToReadyMs);
    const ObservabilityScope scope = m_services.observability()->makeScope(TelemetryFeatureArea::shortcuts);
    scope.emit(ObservabilityEventSpec{TelemetryEventName(QStringLiteral("shortcut.secure_input.episode_ended")),
                                      TelemetrySeverity::info, TelemetryRoute::cloudSignal,
                                      TelemetryPrivacyClass::operational, TelemetryCardinality::medium},
               attributes);
}

void ShortcutsProcessor::startRefresh(bool arming)
{
    std::weak_ptr<ShortcutsProcessor> weak = weak_from_this();
    fdn::spawn(fdn::mainExecutor(), [weak, arming]() -> QCoro::Task<void> {
        auto self = weak.lock();
        if (!self)
            co_return;
        co_await self->refreshConsumedCombos();
        if (!arming)
            co_return;
        // The event loop, posted before this refresh, has subscribed to the events by now. A
        // desktop without global shortcuts (GNOME) has no tap at every start: no warning.
        self->m_logger.info(self->m_service->isActive() ? QStringLiteral("Shortcuts armed")
                                                        : QStringLiteral("Shortcuts not armed: no keyboard tap"));
        if (self->m_onArmed)
            self->m_onArmed();
    });
}

void ShortcutsProcessor::startEventLoop()
{
    std::weak_ptr<ShortcutsProcessor> weak = weak_from_this();
    m_eventProcessingTask = fdn::spawn(fdn::mainExecutor(), [weak](std::stop_token token) -> QCoro::Task<void> {
        auto self = weak.lock();
        if (!self)
            co_return;
        self->m_logger.info("eventStream loop started, waiting for events…");
        fdn::AsyncStream<ShortcutsKit::ShortcutEvent> events = self->m_service->events();
        for (;;) {
            std::optional<ShortcutsKit::ShortcutEvent> event = co_await events.next(token);
            if (!event || token.stop_requested())
                break;
            std::shared_ptr<DictationStartupTrace> trace;
            if (!self->m_isRecordingActive)
                trace = openTrace(*event, self->m_clock);
            co_await self->process(contextOf(*event));
            if (trace)
                closeTrace(trace);
        }
        // A stop (the quit's) is an ordinary end, which stop() logs; events that end on their own
        // leave the shortcuts deaf.
        if (!token.stop_requested())
            self->m_logger.warning("eventStream loop ended");
    });
}

QCoro::Task<void> ShortcutsProcessor::process(ShortcutContext context)
{
    const ObservabilityScope scope = m_services.observability()->makeScope(TelemetryFeatureArea::shortcuts);
    const auto started = m_clock.uptimeNow();
    if (m_isRecordingActive)
        co_return;
    std::optional<ShortcutDispatchResolution> resolution;
    if (!m_rootHandler) {
        m_logger.error("rootHandler is nil - handler chain was not built");
        ShortcutDispatchResolution unavailable{QStringLiteral("unresolved"),
                                               QStringLiteral("unresolved"),
                                               context.gesture.activationType(),
                                               ShortcutDispatchOutcome::noHandler,
                                               {}};
        unavailable.extraAttributes.try_emplace(TelemetryAttributeKey(QStringLiteral("shortcut.ignored_reason")),
                                                QStringLiteral("handler_chain_unavailable"));
        resolution = std::move(unavailable);
    } else {
        if (const auto trace = DictationStartupTrace::current())
            trace->mark(QStringLiteral("processor.dispatchToChain"));
        std::shared_ptr<ShortcutHandler> root = m_rootHandler;
        resolution = co_await root->dispatch(context);
        if (!resolution || resolution->outcome == ShortcutDispatchOutcome::noHandler)
            co_return;
    }
    scope.emit(dispatchEventSpec("captured"), context.capturedTelemetryAttributes(globalShortcut, resolution));
    const qint64 durationMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(m_clock.uptimeNow() - started).count();
    scope.emit(dispatchEventSpec("resolved"), resolution->telemetryAttributes(globalShortcut, durationMs, context));
}

std::vector<SettingPtr<ShortcutSetting>> ShortcutsProcessor::shortcutSettings()
{
    const std::shared_ptr<UserPreferencesInteractor> preferences = m_services.currentUser()->preferencesInteractor();
    std::vector<SettingPtr<ShortcutSetting>> settings = preferences->playback()->shortcutSettings();
    if (!m_chainFactory || m_chainFactory->handles(ShortcutDomain::dictation)) {
        const auto& dictation = preferences->dictation()->shortcutSettings();
        settings.insert(settings.end(), dictation.begin(), dictation.end());
    }
    return settings;
}

bool ShortcutsProcessor::shouldRegisterAsConsumed(const KeyCombo& combo)
{
    return vorela::shouldRegisterAsConsumed(combo, m_logger);
}

bool ShortcutsProcessor::shouldConsumeFnKey(const std::vector<Entry>& entries, bool includeSessionOnly)
{
    constexpr int fnKeyCode = 63;
    for (const auto& [key, combo] : entries) {
        if (combo && combo->keyCode() == fnKeyCode
            && (includeSessionOnly || !sessionOnlyTransportSettingKeys().contains(key)))
            return true;
    }
    return false;
}

QCoro::Task<bool> ShortcutsProcessor::refreshConsumedCombos()
{
    std::vector<Entry> entries;
    for (const SettingPtr<ShortcutSetting>& setting : shortcutSettings()) {
        const ShortcutSetting value = co_await setting->currentValue();
        entries.emplace_back(setting->key(), value.keyCombo);
    }
    const bool includeSessionOnly = m_services.audioService()->state() != playback::AudioState::idle;
    std::vector<ShortcutsKit::KeyComboPtr> consumed;
    // Every shortcut is described whatever is consumed: a desktop that lists them keeps the last
    // name it was given, and between the two calls below a transport shortcut would get none.
    std::vector<Entry> described;
    for (const auto& [key, combo] : entries) {
        if (!combo || !shouldRegisterAsConsumed(*combo))
            continue;
        described.emplace_back(key, combo);
        if (includeSessionOnly || !sessionOnlyTransportSettingKeys().contains(key))
            consumed.push_back(combo);
    }
    m_service->setConsumeFnKey(shouldConsumeFnKey(entries, includeSessionOnly));
    m_service->describeShortcuts(shortcutDescriptions(described));
    m_service->updateConsumedShortcuts(consumed);
    co_return includeSessionOnly;
}

void ShortcutsProcessor::startSettingsObserver()
{
    std::weak_ptr<ShortcutsProcessor> weak = weak_from_this();
    for (const SettingPtr<ShortcutSetting>& setting : shortcutSettings()) {
        m_prefsObserverTasks.push_back(setting->observe([weak](const ShortcutSetting&) {
            if (auto self = weak.lock())
                self->startRefresh();
        }));
    }
}

void ShortcutsProcessor::startAudioStateObserver()
{
    m_audioStateObserverTask.cancel();
    std::weak_ptr<ShortcutsProcessor> weak = weak_from_this();
    fdn::AsyncStream<playback::AudioState> states = m_services.audioService()->statePublisher();
    m_audioStateObserverTask = fdn::spawn(
        fdn::mainExecutor(), [weak, states = std::move(states)](std::stop_token token) mutable -> QCoro::Task<void> {
            for (;;) {
                std::optional<playback::AudioState> state = co_await states.next(token);
                if (!state || token.stop_requested())
                    co_return;
                auto self = weak.lock();
                if (!self)
                    co_return;
                // Until the registration matches the playback state that holds after it.
                bool used = co_await self->refreshConsumedCombos();
                for (;;) {
                    const bool active = self->m_services.audioService()->state() != playback::AudioState::idle;
                    if (active == used || token.stop_requested())
                        break;
                    used = co_await self->refreshConsumedCombos();
                }
            }
        });
}

} // namespace vorela
