#include "Shortcuts/dictation_shortcut_handler.h"

#include "LoggingSupport/logging_bootstrap.h"
#include "Settings/user_preferences_interactor.h"

#include "ShortcutsKit/contextual_key_monitor.h"

#include "Foundation/executor.h"

#include <algorithm>

namespace vorela {

using ShortcutsKit::KeyCombo;
using ShortcutsKit::ShortcutActivationType;
using ShortcutsKit::ShortcutSetting;

namespace {
const QString& domain()
{
    static const QString value = QStringLiteral("dictation");
    return value;
}

TelemetryAttributeKey key(const char* name)
{
    return TelemetryAttributeKey(QString::fromLatin1(name));
}

// Not modifier-only, not doubled, and with modifiers.
bool isChord(const KeyCombo& combo)
{
    return !combo.isModifierOnly() && !combo.doubledModifiers() && combo.modifiers() != 0;
}

ShortcutDispatchResolution acceptedResolution(const QString& name, const QString& activationType, const QString& action)
{
    return ShortcutDispatchResolution{name, domain(), activationType, ShortcutDispatchOutcome::accepted,
                                      TelemetryAttributes{{key("shortcut.action"), action}}};
}

// A reason of the caller's own stays; otherwise the refusal is a state guard.
ShortcutDispatchResolution ignoredResolution(const QString& name, const QString& activationType,
                                             TelemetryAttributes attributes)
{
    attributes.try_emplace(key("shortcut.ignored_reason"), QStringLiteral("state_guard"));
    return ShortcutDispatchResolution{name, domain(), activationType, ShortcutDispatchOutcome::ignored,
                                      std::move(attributes)};
}

TelemetryAttributes reason(const char* text)
{
    return {{key("shortcut.ignored_reason"), QString::fromLatin1(text)}};
}

void markCurrentTrace(const QString& name)
{
    if (auto trace = DictationStartupTrace::current())
        trace->mark(name);
}

// A modifier alone, or the key that stands for fn.
bool isModifierOnlyKey(const KeyCombo& combo)
{
    return combo.isModifierOnly() || combo.isFnKeyAlone();
}

// A key of its own, not a modifier (fn, delivered as key 63, counts as one).
bool isNonModifierKey(const ShortcutContext& context)
{
    return context.shortcut.id.startsWith(QLatin1String("key_")) && context.shortcut.keyCode != 63;
}

// Escape is the running dictation's cancel key, watched apart from the shortcuts: pressed during
// the hold it cancels with its Undo, and the dictation must still be there for that.
bool isDictationCancelKey(const ShortcutContext& context)
{
    return context.shortcut.keyCode == ShortcutsKit::ContextualKey::escape;
}

QString actionOf(const ShortcutDispatchResolution& resolution)
{
    const auto it = resolution.extraAttributes.find(key("shortcut.action"));
    if (it == resolution.extraAttributes.end() || !it->second.string())
        return {};
    return *it->second.string();
}
} // namespace

std::shared_ptr<DictationShortcutHandler> DictationShortcutHandler::create(Dependencies dependencies,
                                                                           std::shared_ptr<fdn::LogHandler> logHandler)
{
    auto handler = std::make_shared<DictationShortcutHandler>(Passkey{}, std::move(dependencies),
                                                              std::move(logHandler));
    handler->startObservingShortcutSettings();
    return handler;
}

DictationShortcutHandler::DictationShortcutHandler(Passkey, Dependencies dependencies,
                                                   std::shared_ptr<fdn::LogHandler> logHandler)
    : m_services(std::move(dependencies))
    , m_logger(logHandler
                   ? fdn::Logger(LoggingSupport::LogLabel::qualified(QStringLiteral("DictationShortcutHandler")),
                                 std::move(logHandler))
                   : fdn::Logger(LoggingSupport::LogLabel::qualified(QStringLiteral("DictationShortcutHandler"))))
    , m_cachedHandsFreeShortcut(DictationUserSettings::defaultHandsFreeShortcut())
    , m_cachedPasteLastTranscriptShortcut(DictationUserSettings::defaultPasteLastTranscriptShortcut())
    , m_cachedHoldToDictateShortcut(DictationUserSettings::defaultHoldToDictateShortcut())
{
}

DictationShortcutHandler::~DictationShortcutHandler()
{
    for (const auto& task : m_observeTasks)
        task.cancel();
}

void DictationShortcutHandler::startObservingShortcutSettings()
{
    std::weak_ptr<DictationShortcutHandler> weak = std::static_pointer_cast<DictationShortcutHandler>(
        shared_from_this());
    fdn::spawn(fdn::mainExecutor(), [weak]() -> QCoro::Task<void> {
        auto self = weak.lock();
        if (!self)
            co_return;
        const std::shared_ptr<DictationUserSettings> settings =
            self->m_services.currentUser()->preferencesInteractor()->dictation();
        using Member = ShortcutSetting DictationShortcutHandler::*;
        const std::pair<SettingPtr<ShortcutSetting>, Member> followed[] = {
            {settings->handsFreeShortcut, &DictationShortcutHandler::m_cachedHandsFreeShortcut},
            {settings->pasteLastTranscriptShortcut, &DictationShortcutHandler::m_cachedPasteLastTranscriptShortcut},
            {settings->holdToDictateShortcut, &DictationShortcutHandler::m_cachedHoldToDictateShortcut}};
        std::vector<fdn::AnyTask> tasks;
        for (const auto& [setting, member] : followed) {
            tasks.push_back(setting->observe([weak, field = member](const ShortcutSetting& value) {
                if (auto handler = weak.lock())
                    (*handler).*field = value;
            }));
        }
        self->m_observeTasks = std::move(tasks);
    });
}

bool DictationShortcutHandler::matches(const ShortcutContext& context, const ShortcutSetting& setting)
{
    const KeyCombo& combo = *setting.keyCombo;
    if (combo.isEmpty())
        return false;
    const ShortcutGesture::Kind gesture = context.gesture.kind();
    if (setting.activationType == ShortcutActivationType::doubleTap && gesture == ShortcutGesture::Kind::doubleTap) {
        // A doubled modifier only stands for a double tap of fn.
        if (context.shortcut.isDoubledModifier)
            return combo.keyCode() == 63 && (context.shortcut.modifiers & 0x20000) != 0;
        return combo.keyCode() == context.shortcut.keyCode && combo.modifiers() == context.shortcut.modifiers
            && !combo.doubledModifiers();
    }
    if (!context.matches(combo))
        return false;
    switch (setting.activationType) {
    case ShortcutActivationType::hold:
        return gesture == ShortcutGesture::Kind::holdStarted || gesture == ShortcutGesture::Kind::holdEnded;
    case ShortcutActivationType::tap:
        // A long press of a chord still counts as its tap.
        return gesture == ShortcutGesture::Kind::tap || (gesture == ShortcutGesture::Kind::holdEnded && isChord(combo));
    case ShortcutActivationType::doubleTap:
        return false;
    }
    return false;
}

bool DictationShortcutHandler::canHandle(const ShortcutContext& context)
{
    return matches(context, m_cachedHandsFreeShortcut) || matches(context, m_cachedHoldToDictateShortcut)
        || matches(context, m_cachedPasteLastTranscriptShortcut);
}

QCoro::Task<ShortcutDispatchResolution> DictationShortcutHandler::handle(ShortcutContext context)
{
    // Everything is handed over without waiting; long work runs in tasks of its own.
    ShortcutDispatchResolution resolution = handleNow(context);
    co_return resolution;
}

bool DictationShortcutHandler::isModifierOnlyDictationKey(const ShortcutContext& context) const
{
    for (const ShortcutSetting* setting : {&m_cachedHoldToDictateShortcut, &m_cachedHandsFreeShortcut}) {
        if (isModifierOnlyKey(*setting->keyCombo) && context.matches(setting->keyCombo))
            return true;
    }
    return false;
}

bool DictationShortcutHandler::isDictationCombination(const ShortcutContext& context) const
{
    return context.matches(m_cachedHoldToDictateShortcut.keyCombo)
        || context.matches(m_cachedHandsFreeShortcut.keyCombo)
        || context.matches(m_cachedPasteLastTranscriptShortcut.keyCombo);
}

void DictationShortcutHandler::noticeOtherShortcut(const ShortcutContext& context)
{
    // A press of a modifier-only key that no setting takes at its start (a tap shortcut's).
    if (context.gesture.kind() == ShortcutGesture::Kind::holdStarted && isModifierOnlyDictationKey(context)) {
        m_modifierKeyPress = ModifierKeyPress{PreparedPress::of(context)};
        m_cutInPress.reset();
        return;
    }
    if (m_modifierKeyPress && m_modifierKeyPress->press.is(context)) {
        if (context.gesture.kind() == ShortcutGesture::Kind::holdEnded)
            m_modifierKeyPress.reset();
        return;
    }
    if (!m_modifierKeyPress || !isNonModifierKey(context) || isDictationCombination(context)
        || isDictationCancelKey(context) || !m_modifierKeyPress->press.cutInBy(context))
        return;
    const ModifierKeyPress cut = *std::exchange(m_modifierKeyPress, std::nullopt);
    m_cutInPress = cut.press;
    if (!cut.startedDictation)
        return;
    m_logger.info(QStringLiteral("dictation key pressed with ") + context.shortcut.id
                  + QStringLiteral(" is the user's shortcut - the dictation it started gives way"));
    std::optional<QUuid> sessionId;
    if (const auto session = m_services.orchestrator()->activeSession())
        sessionId = session->id;
    m_services.orchestrator()->yieldToUsersShortcut(sessionId);
}

ShortcutDispatchResolution DictationShortcutHandler::handleNow(const ShortcutContext& context)
{
    if (m_cutInPress && m_cutInPress->is(context)) {
        m_logger.debug(QStringLiteral("dictation key: ") + context.gesture.description()
                       + QStringLiteral(" of a press another key cut into - ignored"));
        return ignoredResolution(QStringLiteral("dictation_key"), context.gesture.activationType(),
                                 reason("part_of_another_shortcut"));
    }
    const ShortcutGesture::Kind gesture = context.gesture.kind();
    const bool modifierKeyPress = isModifierOnlyDictationKey(context);
    if (modifierKeyPress && gesture == ShortcutGesture::Kind::holdStarted) {
        m_modifierKeyPress = ModifierKeyPress{PreparedPress::of(context)};
        m_cutInPress.reset();
    }
    ShortcutDispatchResolution resolution = dispatchNow(context);
    if (!modifierKeyPress || !m_modifierKeyPress || !m_modifierKeyPress->press.is(context))
        return resolution;
    if (gesture == ShortcutGesture::Kind::holdStarted)
        m_modifierKeyPress->startedDictation = actionOf(resolution) == QLatin1String("start");
    else if (gesture == ShortcutGesture::Kind::holdEnded)
        m_modifierKeyPress.reset();
    return resolution;
}

ShortcutDispatchResolution DictationShortcutHandler::dispatchNow(const ShortcutContext& context)
{
    markCurrentTrace(QStringLiteral("handler.handleEntry"));
    if (matches(context, m_cachedHandsFreeShortcut)) {
        m_services.orchestrator()->setShortcutTriggerDescription(QStringLiteral("handsFree ") + context.gesture.name());
        return handleHandsFreeEvent(context);
    }
    if (matches(context, m_cachedHoldToDictateShortcut)) {
        m_services.orchestrator()->setShortcutTriggerDescription(QStringLiteral("holdToDictate ")
                                                                 + context.gesture.name());
        return handleHoldToDictateEvent(context);
    }
    if (matches(context, m_cachedPasteLastTranscriptShortcut) && context.gesture.kind() == ShortcutGesture::Kind::tap)
        return handlePasteLastTranscript(context);
    return ShortcutDispatchResolution{QStringLiteral("unresolved"), QStringLiteral("unresolved"),
                                      context.gesture.activationType(), ShortcutDispatchOutcome::noHandler,
                                      reason("gesture_mismatch")};
}

QString DictationShortcutHandler::coordinatorState() const
{
    return m_services.orchestrator()->dictationSessionState().state().description();
}

ShortcutDispatchResolution DictationShortcutHandler::handleHandsFreeEvent(const ShortcutContext& context)
{
    const QString name = QStringLiteral("hands_free");
    const ShortcutActivationType activation = m_cachedHandsFreeShortcut.activationType;
    const QString type = ShortcutsKit::rawValue(activation);
    const ShortcutGesture::Kind gesture = context.gesture.kind();
    const DictationState state = m_services.orchestrator()->dictationSessionState().state();
    const TelemetryAttributes stateAttributes{{key("dictation.coordinator_state"), state.description()}};

    if (activation == ShortcutActivationType::tap || activation == ShortcutActivationType::doubleTap) {
        const bool actionGesture = activation == ShortcutActivationType::tap
            ? gesture == ShortcutGesture::Kind::tap
                || (gesture == ShortcutGesture::Kind::holdEnded && isChord(*m_cachedHandsFreeShortcut.keyCombo))
            : gesture == ShortcutGesture::Kind::doubleTap;
        if (actionGesture) {
            if (!acceptChordOrigin(context))
                return ignoredResolution(name, type, reason("duplicate_chord_origin"));
            const QString variant = gesture == ShortcutGesture::Kind::tap ? QStringLiteral("tap")
                                                                          : QStringLiteral("chord_release");
            const TelemetryAttributes variantAttributes{{key("shortcut.trigger_variant"), variant}};
            if (!state.isInProgress()) {
                m_logger.info("handsFree: starting new hands-free session");
                recordTriggered(context, QStringLiteral("hands_free_start"), type, variantAttributes);
                beginDictation(DictationActivationMode::handsFree);
                return acceptedResolution(name, type, QStringLiteral("start"));
            }
            if (m_services.orchestrator()->isDictationActive()) {
                m_logger.info("handsFree: converting hold session to hands-free");
                recordTriggered(context, QStringLiteral("hands_free_convert_from_hold"), type, variantAttributes);
                m_services.orchestrator()->updateActivationMode(DictationActivationMode::handsFree);
                return acceptedResolution(name, type, QStringLiteral("convert_from_hold"));
            }
            if (state.stateCase() == DictationState::Case::recording) {
                m_logger.info("handsFree: stopping existing session");
                recordTriggered(context, QStringLiteral("hands_free_stop"), type);
                startStopTask();
                return acceptedResolution(name, type, QStringLiteral("stop"));
            }
            m_logger.debug(QStringLiteral("handsFree: no matching action (tap/doubleTap) coordinatorState=")
                           + state.description());
            return ignoredResolution(name, type, stateAttributes);
        }
    } else if (gesture == ShortcutGesture::Kind::holdStarted) {
        if (!state.isInProgress()) {
            m_logger.info("handsFree hold-started: starting new session");
            recordTriggered(context, QStringLiteral("hands_free_start"), type);
            beginDictation(DictationActivationMode::handsFree);
            return acceptedResolution(name, type, QStringLiteral("start"));
        }
        if (m_services.orchestrator()->isDictationActive()) {
            m_logger.info("handsFree hold-started: converting hold session to hands-free");
            recordTriggered(context, QStringLiteral("hands_free_convert_from_hold"), type);
            m_services.orchestrator()->updateActivationMode(DictationActivationMode::handsFree);
            return acceptedResolution(name, type, QStringLiteral("convert_from_hold"));
        }
        m_logger.debug(QStringLiteral("handsFree hold-started: no matching action coordinatorState=")
                       + state.description());
        return ignoredResolution(name, type, stateAttributes);
    } else if (gesture == ShortcutGesture::Kind::holdEnded) {
        if (state.stateCase() == DictationState::Case::recording) {
            m_logger.info("handsFree hold-ended: stopping session");
            recordTriggered(context, QStringLiteral("hands_free_stop"), type);
            startStopTask();
            return acceptedResolution(name, type, QStringLiteral("stop"));
        }
        m_logger.debug(QStringLiteral("handsFree hold-ended: ignored - not recording coordinatorState=")
                       + state.description());
        return ignoredResolution(name, type, stateAttributes);
    }
    m_logger.debug(QStringLiteral("handsFree: no matching action activationType=") + type + QStringLiteral(" gesture=")
                   + context.gesture.description());
    return ignoredResolution(name, type, reason("gesture_mismatch"));
}

bool DictationShortcutHandler::acceptChordOrigin(const ShortcutContext& context)
{
    if (!isChord(*m_cachedHandsFreeShortcut.keyCombo))
        return true;
    if (m_lastFiredChordOrigin && m_lastFiredChordOrigin->first == context.shortcut.id
        && m_lastFiredChordOrigin->second == context.detectedAt)
        return false;
    m_lastFiredChordOrigin = std::make_pair(context.shortcut.id, context.detectedAt);
    return true;
}

void DictationShortcutHandler::startStopTask()
{
    std::optional<QUuid> sessionId;
    if (const auto session = m_services.orchestrator()->activeSession())
        sessionId = session->id;
    // Not awaited and not kept: a late stop is told apart by the session it names.
    std::shared_ptr<DictationOrchestrator> coordinator = m_services.orchestrator();
    fdn::spawn(fdn::mainExecutor(), [coordinator, sessionId]() -> QCoro::Task<void> {
        co_await coordinator->stopDictation(DictationStopMethod::shortcut, sessionId);
    });
}

bool DictationShortcutHandler::canHandOffToHandsFree(const ShortcutContext& context) const
{
    if (m_cachedHandsFreeShortcut.activationType != ShortcutActivationType::tap)
        return false;
    const KeyCombo& handsFree = *m_cachedHandsFreeShortcut.keyCombo;
    if (!isChord(handsFree) || !context.concurrentlyHeldKeyCodes)
        return true;
    const auto& held = *context.concurrentlyHeldKeyCodes;
    return std::find(held.begin(), held.end(), handsFree.keyCode()) != held.end();
}

ShortcutDispatchResolution DictationShortcutHandler::handleHoldToDictateEvent(const ShortcutContext& context)
{
    const QString name = QStringLiteral("hold_to_dictate");
    const QString type = ShortcutsKit::rawValue(m_cachedHoldToDictateShortcut.activationType);
    const DictationState state = m_services.orchestrator()->dictationSessionState().state();
    const TelemetryAttributes stateAttributes{{key("dictation.coordinator_state"), state.description()}};
    switch (context.gesture.kind()) {
    case ShortcutGesture::Kind::holdStarted:
        if (!state.isInProgress()) {
            m_logger.info("holdToDictate: starting new .hold session");
            recordTriggered(context, QStringLiteral("hold_to_dictate_start"), type);
            beginDictation(DictationActivationMode::hold);
            return acceptedResolution(name, type, QStringLiteral("start"));
        }
        if (state.stateCase() == DictationState::Case::recording && !m_services.orchestrator()->isDictationActive()) {
            m_logger.info("holdToDictate: stopping active hands-free session");
            recordTriggered(context, QStringLiteral("hold_to_dictate_stop_hands_free"), type);
            startStopTask();
            return acceptedResolution(name, type, QStringLiteral("stop_hands_free"));
        }
        m_logger.info(QStringLiteral("holdToDictate: ignored - coordinatorState=") + state.description());
        return ignoredResolution(name, type, stateAttributes);
    case ShortcutGesture::Kind::holdEnded: {
        if (!m_services.orchestrator()->isDictationActive()) {
            m_logger.info(
                QStringLiteral("holdToDictate: hold release ignored - no active hold session coordinatorState=")
                + state.description());
            return ignoredResolution(name, type, stateAttributes);
        }
        const double duration = context.gesture.duration().value_or(0);
        const bool canHandOff = canHandOffToHandsFree(context);
        m_logger.info(QStringLiteral("holdToDictate: hold key released - releasing session (pressDuration=")
                      + QString::number(wholeMillisecondsOf(duration)) + QStringLiteral("ms, canHandOff=")
                      + (canHandOff ? QStringLiteral("true") : QStringLiteral("false")) + QLatin1Char(')'));
        recordTriggered(context, QStringLiteral("hold_to_dictate_stop"), type);
        std::optional<QUuid> sessionId;
        if (const auto session = m_services.orchestrator()->activeSession())
            sessionId = session->id;
        std::shared_ptr<DictationOrchestrator> coordinator = m_services.orchestrator();
        fdn::spawn(fdn::mainExecutor(), [coordinator, duration, canHandOff, sessionId]() -> QCoro::Task<void> {
            co_await coordinator->releaseHoldSession(duration, canHandOff, sessionId);
        });
        return acceptedResolution(name, type, QStringLiteral("stop"));
    }
    default:
        m_logger.debug(QStringLiteral("holdToDictate: unhandled gesture=") + context.gesture.description());
        return ignoredResolution(name, type, reason("gesture_mismatch"));
    }
}

ShortcutDispatchResolution DictationShortcutHandler::handlePasteLastTranscript(const ShortcutContext& context)
{
    const QString name = QStringLiteral("paste_last_transcript");
    const QString type = ShortcutsKit::rawValue(m_cachedPasteLastTranscriptShortcut.activationType);
    const DictationState state = m_services.orchestrator()->dictationSessionState().state();
    m_logger.info(QStringLiteral("handlePasteLastTranscript called: detectedAt=")
                  + context.detectedAt.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                  + QStringLiteral(" +0000") + QStringLiteral(" coordinatorState=") + state.description());
    if (state.isInProgress() || state.stateCase() == DictationState::Case::cancelled) {
        m_logger.info("Paste last transcript: ignored - dictation session active.");
        return ignoredResolution(name, type, {{key("dictation.coordinator_state"), state.description()}});
    }
    if (m_isPasteLastTranscriptInFlight) {
        m_logger.info("Paste last transcript: ignored - paste already in flight.");
        return ignoredResolution(name, type, reason("already_in_flight"));
    }
    m_isPasteLastTranscriptInFlight = true;
    recordTriggered(context, name, type);
    std::weak_ptr<DictationShortcutHandler> weak = std::static_pointer_cast<DictationShortcutHandler>(
        shared_from_this());
    fdn::spawn(fdn::mainExecutor(), [weak]() -> QCoro::Task<void> {
        auto self = weak.lock();
        if (!self)
            co_return;
        co_await self->performPasteLastTranscript();
    });
    return acceptedResolution(name, type, QStringLiteral("insert"));
}

QCoro::Task<void> DictationShortcutHandler::performPasteLastTranscript()
{
    const std::optional<QString> text = co_await resolveLastTranscript();
    if (!text) {
        m_logger.info("Paste last transcript: no transcript available.");
        m_isPasteLastTranscriptInFlight = false;
        co_return;
    }
    std::optional<QString> failure;
    // A write that throws must still end the paste, or every later paste would be refused.
    try {
        const InsertionReport report = co_await m_services.writer(*text);
        if (!report.success)
            failure = report.pasteAttemptSummary();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    if (failure)
        m_logger.warning(QStringLiteral("Paste last transcript: insertion failed - ") + *failure);
    m_isPasteLastTranscriptInFlight = false;
}

QCoro::Task<std::optional<QString>> DictationShortcutHandler::resolveLastTranscript()
{
    const std::optional<QString> last = m_services.orchestrator()->dictationSessionState().lastTranscription();
    if (last && !last->trimmed().isEmpty())
        co_return last;
    std::optional<QString> stored = co_await m_services.transcriptionHistory()->lastTranscript();
    co_return stored;
}

void DictationShortcutHandler::beginDictation(DictationActivationMode mode)
{
    m_logger.info(QStringLiteral("beginDictation called: mode=") + rawValue(mode) + QStringLiteral(" coordinatorState=")
                  + coordinatorState());
    m_services.menuDismisser()->dismissMenu();
    markCurrentTrace(QStringLiteral("handler.beginDictation"));
    m_services.orchestrator()->startDictation(mode, DictationTrigger::hotkey, false, std::nullopt);
}

void DictationShortcutHandler::recordTriggered(const ShortcutContext& context, const QString& name,
                                               const QString& activationType, const TelemetryAttributes& extra)
{
    const ObservabilityScope scope = m_services.observability()->makeScope(TelemetryFeatureArea::shortcuts);
    const TelemetryAttributes attributes = context.actionTelemetryAttributes(
        name, domain(), activationType, QStringLiteral("executed"), QStringLiteral("global_shortcut"), extra);
    scope.emit(ObservabilityEventSpec{TelemetryEventName(QStringLiteral("shortcut.triggered")), TelemetrySeverity::info,
                                      TelemetryRoute::cloudSignal, TelemetryPrivacyClass::operational,
                                      TelemetryCardinality::medium},
               attributes);
}

} // namespace vorela
