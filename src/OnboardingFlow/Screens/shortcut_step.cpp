#include "OnboardingFlow/Screens/shortcut_step.h"

#include "OnboardingFlow/no_op_services.h"

#include "Platform/DesktopSession/desktop_session.h"

#include "Foundation/executor.h"
#include "Foundation/follow.h"

#include <QPointer>

#include <utility>

namespace OnboardingFlow {
namespace {

using ShortcutsKit::ShortcutActivationType;
using ShortcutsKit::ShortcutSetting;

template<typename Field>
using Apply =
    QCoro::Task<std::optional<AppUI::ShortcutAdvisory<Field>>> (OnboardingShortcutService::*)(ShortcutSetting);

// The service's operations for one shortcut, its field's conflict turned into the step's own.
template<typename Field>
ShortcutStepKind kindOf(const std::shared_ptr<OnboardingShortcutService>& service,
                        QCoro::Task<ShortcutSetting> (OnboardingShortcutService::*current)(),
                        ShortcutSetting (OnboardingShortcutService::*defaultSetting)(), Apply<Field> apply)
{
    ShortcutStepKind kind;
    kind.current = [service, current] { return ((*service).*current)(); };
    kind.defaultSetting = [service, defaultSetting] { return ((*service).*defaultSetting)(); };
    kind.apply = [service, apply](ShortcutSetting setting) -> QCoro::Task<std::optional<ShortcutStepConflict>> {
        try {
            co_await ((*service).*apply)(std::move(setting));
        } catch (const AppUI::ShortcutConflict<Field>& conflict) {
            co_return ShortcutStepConflict{conflict.id(), conflict.message(service->keyLabels())};
        }
        co_return std::nullopt;
    };
    return kind;
}

} // namespace

ShortcutStepKind dictationShortcutKind(std::shared_ptr<OnboardingShortcutService> service)
{
    ShortcutStepKind kind = kindOf<DictationShortcutField>(
        service, &OnboardingShortcutService::currentDictationShortcut,
        &OnboardingShortcutService::defaultDictationShortcut, &OnboardingShortcutService::applyDictationShortcut);
    kind.recordedActivation = ShortcutActivationType::hold;
    kind.textPrefix = QStringLiteral("onboarding.dictationShortcut");
    return kind;
}

ShortcutStepKind listeningShortcutKind(std::shared_ptr<OnboardingShortcutService> service)
{
    ShortcutStepKind kind = kindOf<ListeningShortcutField>(
        service, &OnboardingShortcutService::currentListeningShortcut,
        &OnboardingShortcutService::defaultListeningShortcut, &OnboardingShortcutService::applyListeningShortcut);
    kind.ignoresModifierGestures = true;
    kind.textPrefix = QStringLiteral("onboarding.listeningShortcut");
    return kind;
}

ShortcutStepKind screenshotShortcutKind(std::shared_ptr<OnboardingShortcutService> service)
{
    ShortcutStepKind kind = kindOf<ScreenshotShortcutField>(
        service, &OnboardingShortcutService::currentScreenshotShortcut,
        &OnboardingShortcutService::defaultScreenshotShortcut, &OnboardingShortcutService::applyScreenshotShortcut);
    kind.textPrefix = QStringLiteral("onboarding.screenshotShortcut");
    return kind;
}

OnboardingShortcutStepModel::OnboardingShortcutStepModel(ShortcutStepKind kind, OnboardingAnalyticsContext analytics,
                                                         std::shared_ptr<OnboardingShortcutService> service,
                                                         std::function<void(NodeFinishResult)> onFinish,
                                                         QObject* parent)
    : QObject(parent)
    , m_kind(std::move(kind))
    , m_analytics(std::move(analytics))
    , m_service(std::move(service))
    , m_onFinish(std::move(onFinish))
    , m_recording(m_service->makeRecording())
{
    if (!m_recording)
        m_recording = std::make_unique<NoOpShortcutRecording>();
}

OnboardingShortcutStepModel::~OnboardingShortcutStepModel()
{
    m_eventListener.cancel();
    m_work.cancel();
    m_takesCombos = false;
    m_recording->onCancelled = nullptr;
    m_recording->stopRecording();
}

void OnboardingShortcutStepModel::setHasBeenPressed(bool pressed)
{
    if (pressed == m_hasBeenPressed)
        return;
    m_hasBeenPressed = pressed;
    Q_EMIT hasBeenPressedChanged();
}

void OnboardingShortcutStepModel::setState(ShortcutStepState state)
{
    if (state == m_state)
        return;
    m_state = state;
    Q_EMIT stateChanged();
}

void OnboardingShortcutStepModel::setConflict(std::optional<ShortcutStepConflict> conflict)
{
    if (conflict == m_shortcutConflict)
        return;
    m_shortcutConflict = std::move(conflict);
    Q_EMIT shortcutConflictChanged();
}

void OnboardingShortcutStepModel::setCurrentSetting(ShortcutSetting setting)
{
    if (m_currentSetting == setting)
        return;
    m_currentSetting = std::move(setting);
    Q_EMIT currentSettingChanged();
}

QString OnboardingShortcutStepModel::stateName() const
{
    switch (m_state) {
    case ShortcutStepState::idle:
        return QStringLiteral("idle");
    case ShortcutStepState::pressed:
        return QStringLiteral("pressed");
    case ShortcutStepState::recording:
        break;
    }
    return QStringLiteral("recording");
}

QStringList OnboardingShortcutStepModel::keys() const
{
    if (!m_currentSetting || !m_currentSetting->keyCombo)
        return {};
    return m_currentSetting->keyCombo->displayComponents(m_service->keyLabels());
}

QCoro::Task<void> OnboardingShortcutStepModel::onAppear()
{
    m_isFinished = false;
    setState(ShortcutStepState::idle);
    m_recording->onRecordingActiveChanged = [service = m_service](bool active) { service->setRecordingActive(active); };
    m_recording->onCancelled = [self = QPointer(this)] {
        if (self && !self->m_stoppingForFocus)
            self->handleRecordingCancelled();
    };
    m_recording->onCombo = [self = QPointer(this)](ShortcutsKit::KeyComboPtr combo) {
        if (!self || !self->m_takesCombos)
            return;
        // One at a time: a combination waits for the one before it.
        self->m_work.chain(fdn::mainExecutor(), [self, combo]() -> QCoro::Task<void> {
            if (self)
                co_await self->applyRecordedCombo(combo);
        });
    };
    m_takesCombos = true;
    startEventListener();
    // A press that can never come is not waited for: the user goes on, told what to do instead.
    if (std::optional<QString> unheard = m_service->whyShortcutsGoUnheard(); unheard != m_unheard) {
        m_unheard = std::move(unheard);
        Q_EMIT unheardAdviceChanged();
    }
    if (m_unheard)
        setHasBeenPressed(true);
    const QPointer<OnboardingShortcutStepModel> self(this);
    auto current = m_kind.current;
    const ShortcutSetting setting = co_await current();
    if (self)
        self->setCurrentSetting(setting);
}

void OnboardingShortcutStepModel::appear()
{
    m_work.chain(fdn::mainExecutor(), [self = QPointer(this)]() -> QCoro::Task<void> {
        if (self)
            co_await self->onAppear();
    });
}

void OnboardingShortcutStepModel::startEventListener()
{
    m_service->startListening();
    auto stream = m_service->events();
    m_eventListener.replace(
        fdn::mainExecutor(),
        [self = QPointer(this), stream = std::move(stream)](std::stop_token token) mutable -> QCoro::Task<void> {
            auto handle = [](OnboardingShortcutStepModel& model, const ShortcutsKit::ShortcutEvent& event) {
                model.handleShortcutEvent(event);
            };
            co_await fdn::forEachWhileAlive(self, std::move(stream), token, handle);
        });
}

void OnboardingShortcutStepModel::handleShortcutEvent(const ShortcutsKit::ShortcutEvent& event)
{
    if (m_state == ShortcutStepState::recording || !m_currentSetting || !m_currentSetting->keyCombo)
        return;
    if (m_kind.ignoresModifierGestures && event.shortcut.id.startsWith(QLatin1String("modifier_")))
        return;
    const ShortcutsKit::KeyCombo& combo = *m_currentSetting->keyCombo;
    if (event.shortcut.keyCode != combo.keyCode() || event.shortcut.modifiers != combo.modifiers())
        return;
    switch (event.action.kind()) {
    case ShortcutsKit::ShortcutAction::Kind::holdStarted:
        setState(ShortcutStepState::pressed);
        setHasBeenPressed(true);
        break;
    case ShortcutsKit::ShortcutAction::Kind::holdEnded:
        setState(ShortcutStepState::idle);
        finish();
        break;
    case ShortcutsKit::ShortcutAction::Kind::tap:
    case ShortcutsKit::ShortcutAction::Kind::doubleTap:
        break;
    }
}

void OnboardingShortcutStepModel::beginCustomizing()
{
    m_analytics.track(OnboardingAnalyticEvent::onboarding_button_clicked,
                      {{QStringLiteral("button_name"), QStringLiteral("customize")}});
    m_service->stopListening();
    setConflict(std::nullopt);
    setState(ShortcutStepState::recording);
    m_recording->startRecording(true);
}

QCoro::Task<void> OnboardingShortcutStepModel::applyRecordedCombo(ShortcutsKit::KeyComboPtr combo)
{
    ShortcutSetting setting;
    setting.activationType = m_currentSetting ? m_currentSetting->activationType : m_kind.recordedActivation;
    setting.keyCombo = std::move(combo);
    setting.isActivationModifiable = false;
    setting.availableActivationTypes = {m_kind.recordedActivation};
    const QPointer<OnboardingShortcutStepModel> self(this);
    auto apply = m_kind.apply;
    const std::optional<ShortcutStepConflict> conflict = co_await apply(setting);
    if (!self)
        co_return;
    if (!conflict) {
        self->setCurrentSetting(setting);
        self->setConflict(std::nullopt);
        self->setHasBeenPressed(true);
        self->setState(ShortcutStepState::idle);
        self->startEventListener();
        co_return;
    }
    if (self->m_state != ShortcutStepState::recording)
        co_return;
    self->setConflict(conflict);
    self->m_recording->startRecording(true);
}

void OnboardingShortcutStepModel::handleRecordingCancelled()
{
    if (m_isFinished || m_state != ShortcutStepState::recording)
        return;
    setState(ShortcutStepState::idle);
    setConflict(std::nullopt);
    startEventListener();
}

QCoro::Task<void> OnboardingShortcutStepModel::resetToDefault()
{
    m_analytics.track(OnboardingAnalyticEvent::onboarding_button_clicked,
                      {{QStringLiteral("button_name"), QStringLiteral("reset_to_default")}});
    m_recording->stopRecording();
    const ShortcutSetting fallback = m_kind.defaultSetting();
    const QPointer<OnboardingShortcutStepModel> self(this);
    auto apply = m_kind.apply;
    const std::optional<ShortcutStepConflict> conflict = co_await apply(fallback);
    if (!self)
        co_return;
    if (conflict) {
        self->setConflict(conflict);
    } else {
        self->setCurrentSetting(fallback);
        self->setConflict(std::nullopt);
    }
    self->setState(ShortcutStepState::idle);
    self->startEventListener();
}

void OnboardingShortcutStepModel::reset()
{
    m_work.chain(fdn::mainExecutor(), [self = QPointer(this)]() -> QCoro::Task<void> {
        if (self)
            co_await self->resetToDefault();
    });
}

void OnboardingShortcutStepModel::finish()
{
    m_isFinished = true;
    m_analytics.track(OnboardingAnalyticEvent::onboarding_screen_result,
                      {{QStringLiteral("result"), keys().join(QLatin1Char('+'))}});
    m_takesCombos = false;
    m_recording->stopRecording();
    m_eventListener.cancel();
    if (m_onFinish)
        m_onFinish(NodeFinishResult{});
}

void OnboardingShortcutStepModel::onDisappear()
{
    m_takesCombos = false;
    m_recording->stopRecording();
    m_eventListener.cancel();
}

void OnboardingShortcutStepModel::handleFocusChange(bool gained)
{
    if (gained) {
        if (!m_isFinished && m_state != ShortcutStepState::recording)
            startEventListener();
        return;
    }
    // The desktop's own shortcut settings record on Wayland: they take the focus meanwhile.
    if (m_state == ShortcutStepState::recording
        && Platform::DesktopSession::sessionKind() == Platform::DesktopSession::SessionKind::wayland)
        return;
    // The grab ends, the card stays on the recording until the user resets or leaves.
    m_stoppingForFocus = true;
    m_recording->stopRecording();
    m_stoppingForFocus = false;
    m_eventListener.cancel();
    m_service->stopListening();
}

OnboardingDictationShortcutNodeViewModel::OnboardingDictationShortcutNodeViewModel(
    OnboardingAnalyticsContext analytics, std::shared_ptr<OnboardingShortcutService> service,
    std::function<void(NodeFinishResult)> onFinish, QObject* parent)
    : OnboardingShortcutStepModel(dictationShortcutKind(service), std::move(analytics), service, std::move(onFinish),
                                  parent)
{
}

OnboardingListeningShortcutNodeViewModel::OnboardingListeningShortcutNodeViewModel(
    OnboardingAnalyticsContext analytics, std::shared_ptr<OnboardingShortcutService> service,
    std::function<void(NodeFinishResult)> onFinish, QObject* parent)
    : OnboardingShortcutStepModel(listeningShortcutKind(service), std::move(analytics), service, std::move(onFinish),
                                  parent)
{
}

OnboardingScreenshotShortcutNodeViewModel::OnboardingScreenshotShortcutNodeViewModel(
    OnboardingAnalyticsContext analytics, std::shared_ptr<OnboardingShortcutService> service,
    std::function<void(NodeFinishResult)> onFinish, QObject* parent)
    : OnboardingShortcutStepModel(screenshotShortcutKind(service), std::move(analytics), service, std::move(onFinish),
                                  parent)
{
}

} // namespace OnboardingFlow
