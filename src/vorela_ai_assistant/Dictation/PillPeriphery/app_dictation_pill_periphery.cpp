#include "Dictation/PillPeriphery/app_dictation_pill_periphery.h"

#include "AppUI/floating_panel.h"

#include "AudioRecordingKit/audio_device_id.h"
#include "AudioRecordingKit/audio_recorder.h"
#include "Dictation/Input/ClamshellDisplay/clamshell_display_state.h"
#include "DictationSession/dictation_device_selection_strategy.h"
#include "Dictation/Adapters/dictation_settings_service_adapter.h"
#include "Dictation/Pill/dictation_pill_service.h"
#include "Dictation/PillPeriphery/pill_banners.h"
#include "Dictation/PillPeriphery/pill_warmup_watch.h"
#include "Dictation/Input/InputCapture/audio_input_capture_state_cache.h"
#include "Foundation/clock.h"
#include "Foundation/errors.h"
#include "Foundation/executor.h"
#include "Foundation/follow.h"
#include "Settings/dictation_user_settings.h"

#include <QCursor>

#include <algorithm>

namespace vorela {

using AudioRecordingKit::AudioInputDevice;
using DictationFlow::DictationError;
using DictationFlow::DictationIdleContext;
using DictationFlow::DictationMicrophoneWarning;
using DictationFlow::DictationPillMode;
using DictationFlow::DictationState;
using DictationFlow::DictationTooltip;
using Transition = DictationPillMicrophoneWarningState::Transition;

namespace {

const DictationState permissionDeniedState = DictationState::idle(
    DictationIdleContext::error(DictationError::permissionDenied));
const DictationState noMicrophoneState = DictationState::idle(
    DictationIdleContext::error(DictationError::noMicrophoneAvailable));

bool isRecording(const DictationState& state)
{
    return state.stateCase() == DictationState::Case::recording;
}

bool isSignalTooltip(const std::optional<DictationTooltip>& tooltip)
{
    return tooltip
        && (tooltip->tooltipCase() == DictationTooltip::Case::silence
            || tooltip->tooltipCase() == DictationTooltip::Case::noMicSignal);
}

} // namespace

QPointF microphoneWarningCardOrigin(QPointF pillOrigin, qreal pillWidth, QSizeF cardSize,
                                    const QRectF& horizontalBounds, const QRectF& verticalBounds)
{
    using P = AppDictationPillPeriphery;
    qreal x = pillOrigin.x() + (pillWidth - cardSize.width()) * 0.5;
    const qreal above = pillOrigin.y() - P::cardGap - cardSize.height();
    qreal y = above >= verticalBounds.top() ? above : pillOrigin.y() + P::pillBodyHeight + P::cardGap;
    x = std::max(horizontalBounds.left(), std::min(x, horizontalBounds.right() - cardSize.width()));
    // The top wins when the card is taller than the bounds: its action stays reachable.
    y = std::max(verticalBounds.top(), std::min(y, verticalBounds.bottom() - cardSize.height()));
    return {x, y};
}

// The pill's answers to the banners and the warm-up watch, over the service and this periphery.
class AppDictationPillPeriphery::Host final : public PillBannersHost, public PillWarmupHost
{
public:
    explicit Host(AppDictationPillPeriphery& owner) : owner(owner) {}

    DictationState currentDictationState() const override
    {
        const auto service = owner.service();
        return service ? service->currentDictationState() : DictationState::idle();
    }
    DictationPillMode effectivePillMode() const override
    {
        const auto service = owner.service();
        return service ? service->effectivePillMode() : DictationPillMode::dontShow;
    }
    std::optional<AudioInputDevice> tipInputDevice() const override { return owner.judgedDevice(); }
    std::optional<DictationMicrophoneWarning> activeMicrophoneWarning() const override
    {
        const auto service = owner.service();
        return service ? service->microphoneWarningState().activeWarning : std::nullopt;
    }
    std::shared_ptr<DictationUserSettings> dictationSettings() const override
    {
        return owner.m_deps.dictationSettings ? owner.m_deps.dictationSettings() : nullptr;
    }
    void bluetoothTipVisibilityChanged(bool visible) override
    {
        if (const auto service = owner.service())
            service->setBluetoothTipVisible(visible);
    }
    std::optional<QUuid> currentSessionId() const override
    {
        const auto service = owner.service();
        return service ? service->currentSessionId() : std::nullopt;
    }
    BannerServiceType* bannerService() override
    {
        if (!banners && owner.m_deps.bannerService)
            banners = owner.m_deps.bannerService();
        return banners.get();
    }
    // A pill-high strip at the pill's place and of its width; the banner's card 8 above it.
    BannerPlacement pillTipPlacement() const override { return BannerPlacement::aboveRect(owner.pillAnchor(), 8); }
    bool isOnboardingPracticeShown() const override
    {
        const auto service = owner.service();
        return service && service->isOnboardingHostActive();
    }
    void openMicrophoneSelection() override { owner.openMicrophoneSelection(); }
    void openHomePage() override
    {
        if (const auto service = owner.service())
            service->openHomePage();
    }

    ObservedCapture observedCapture() const override
    {
        const auto service = owner.service();
        if (!service)
            return {};
        const DictationObservableState& observable = service->dictation().observableState();
        const auto stateCase = observable.state().stateCase();
        return {stateCase != DictationState::Case::idle, observable.audioLevel(), observable.isCaptureLive()};
    }
    std::optional<AudioInputDevice> watchedInputDevice() const override { return owner.judgedDevice(); }
    std::vector<AudioInputDevice> availableInputDevices() const override { return owner.m_availableInputDevices; }
    void setPanelAudioLevel(float level) override
    {
        if (const auto service = owner.service())
            service->panel().setAudioLevel(level);
    }
    void setPanelCaptureLive(bool live) override
    {
        if (const auto service = owner.service())
            service->panel().setCaptureLive(live);
    }
    void refreshRecordingSignalTooltip() override { owner.refreshRecordingSignalTooltip(); }
    fdn::TaskSlot& audioLevelTask() override
    {
        const auto service = owner.service();
        return service ? service->audioLevelTask() : orphanSlot;
    }

    AppDictationPillPeriphery& owner;
    std::shared_ptr<BannerServiceType> banners;
    fdn::TaskSlot orphanSlot;
};

AppDictationPillPeriphery::AppDictationPillPeriphery(Dependencies dependencies)
    : m_deps(std::move(dependencies))
    , m_host(std::make_shared<Host>(*this))
{
    if (!m_deps.pointerLocation)
        m_deps.pointerLocation = [] { return QPointF(QCursor::pos()); };
    const fdn::Logger logger(QStringLiteral("DictationPillService"));
    m_banners = PillBanners::create(std::static_pointer_cast<PillBannersHost>(m_host), m_deps.analyticsService, logger,
                                    *m_deps.clock);
    m_warmupWatch = PillWarmupWatch::create(std::static_pointer_cast<PillWarmupHost>(m_host), logger, *m_deps.clock);
}

AppDictationPillPeriphery::~AppDictationPillPeriphery() = default;

std::shared_ptr<DictationPillService> AppDictationPillPeriphery::service() const
{
    return m_deps.service.lock();
}

DictationMicrophoneWarningEventTracker& AppDictationPillPeriphery::tracker()
{
    if (!m_tracker)
        m_tracker = std::make_unique<DictationMicrophoneWarningEventTracker>(m_deps.analyticsService,
                                                                             m_deps.observability);
    return *m_tracker;
}

// ---- Devices ----------------------------------------------------------------------------------

bool AppDictationPillPeriphery::isClamshellActive() const
{
    return m_deps.clamshellMonitor && m_deps.clamshellMonitor->topology().isClamshellModeActive();
}

std::optional<AudioInputDevice> AppDictationPillPeriphery::resolveInputDevice() const
{
    if (auto configured = DictationRecorderSelection::deviceMatchingUID(m_configuredMicrophoneUID,
                                                                        m_availableInputDevices))
        return configured;
    return DictationRecorderSelection::automaticFallbackDevice(m_availableInputDevices, isClamshellActive());
}

std::optional<AudioInputDevice> AppDictationPillPeriphery::judgedDevice() const
{
    const auto service = this->service();
    if (service && service->dictation().activeSessionId() && m_deps.recorder)
        if (auto current = m_deps.recorder->currentDevice())
            return current;
    return resolveInputDevice();
}

std::optional<AudioInputDeviceCaptureState> AppDictationPillPeriphery::captureState(const AudioInputDevice& device)
{
    const auto service = this->service();
    if (!service || !service->captureStateCache())
        return std::nullopt;
    return service->captureStateCache()->snapshot(AudioRecordingKit::sourceIndexOfDevice(device.id));
}

bool AppDictationPillPeriphery::isInputDeviceSilenced(const std::optional<AudioInputDevice>& device)
{
    if (!device)
        return false;
    const std::optional<AudioInputDeviceCaptureState> state = captureState(*device);
    if (!state)
        return false;
    return state->isMuted == true || (state->inputVolume && *state->inputVolume <= 0.001F);
}

// ---- Detection and evaluation -----------------------------------------------------------------

std::optional<DictationMicrophoneWarning> AppDictationPillPeriphery::detectMicrophoneWarning()
{
    const auto service = this->service();
    if (!service)
        return std::nullopt;
    const DictationState& state = service->currentDictationState();
    if (state == permissionDeniedState
        || service->microphoneWarningState().activeWarning == DictationMicrophoneWarning::microphonePermissionDenied) {
        const bool refused = m_permissionStatus == AudioRecordingKit::MicrophonePermissionStatus::denied
            || m_permissionStatus == AudioRecordingKit::MicrophonePermissionStatus::restricted;
        return refused ? std::optional(DictationMicrophoneWarning::microphonePermissionDenied) : std::nullopt;
    }
    const std::optional<AudioInputDevice> device = judgedDevice();
    if (!device)
        return state == noMicrophoneState ? std::optional(DictationMicrophoneWarning::noInputDeviceAvailable)
                                          : std::nullopt;
    const ClamshellDisplayTopology topology = m_deps.clamshellMonitor ? m_deps.clamshellMonitor->topology()
                                                                      : ClamshellDisplayTopology{};
    return vorela::evaluateMicrophoneWarning(device, topology, captureState(*device));
}

bool AppDictationPillPeriphery::isCaptureStatePending()
{
    const auto service = this->service();
    if (!service || !service->captureStateCache())
        return false;
    if (service->currentDictationState() == permissionDeniedState
        || service->microphoneWarningState().activeWarning == DictationMicrophoneWarning::microphonePermissionDenied)
        return false;
    const std::optional<AudioInputDevice> device = judgedDevice();
    if (!device)
        return false;
    const auto index = AudioRecordingKit::sourceIndexOfDevice(device->id);
    if (service->captureStateCache()->hasSnapshot(index))
        return false;
    service->captureStateCache()->snapshot(index);
    return true;
}

DictationMicrophoneWarningEventContext AppDictationPillPeriphery::makeMicrophoneWarningContext(
    DictationMicrophoneWarning w)
{
    DictationMicrophoneWarningEventContext context;
    context.warning = w;
    context.selectedDevice = judgedDevice();
    if (const auto service = this->service()) {
        context.activationMode = service->dictation().observableState().activationMode();
        context.pillMode = service->pillMode();
        context.sessionId = service->dictation().activeSessionId();
        if (!context.sessionId)
            context.sessionId = service->currentSessionId();
    }
    context.isInputDeviceSilenced = isInputDeviceSilenced(context.selectedDevice);
    context.isClamshellActive = isClamshellActive();
    context.isAutomaticSelection = !m_configuredMicrophoneUID.has_value();
    m_activeContext = context;
    return context;
}

DictationMicrophoneWarningEventContext AppDictationPillPeriphery::contextFor(DictationMicrophoneWarning w)
{
    if (m_activeContext && m_activeContext->warning == w)
        return *m_activeContext;
    return makeMicrophoneWarningContext(w);
}

void AppDictationPillPeriphery::evaluateMicrophoneWarning(bool refreshDetection, double elapsed)
{
    const auto service = this->service();
    if (!service)
        return;
    DictationPillMicrophoneWarningState& warnings = service->microphoneWarningState();
    const DictationState state = service->currentDictationState();
    const std::optional<DictationMicrophoneWarning> active = warnings.activeWarning;
    const bool visible = warnings.visibleWarning.has_value();
    if (!active && !isRecording(state) && state != noMicrophoneState && !visible && state != permissionDeniedState)
        return;

    if (refreshDetection && !isCaptureStatePending())
        m_lastEvaluatedWarning = detectMicrophoneWarning();
    const std::optional<DictationMicrophoneWarning> slotted = resolveBannerSlot(m_lastEvaluatedWarning,
                                                                                service->isBluetoothTipVisible());

    if (active && slotted && *slotted != *active) {
        tracker().trackCleared(DictationMicrophoneWarningClearReason::replaced, contextFor(*active));
        if (m_activeContext && m_activeContext->warning == *active)
            m_activeContext.reset();
    }
    const Transition transition = warnings.apply(slotted);
    if (active && !slotted) {
        tracker().trackCleared(DictationMicrophoneWarningClearReason::recovered, contextFor(*active));
        if (m_activeContext && m_activeContext->warning == *active)
            m_activeContext.reset();
    }
    presentMicrophoneWarningTransition(transition);
    if (service->microphoneWarningState().visibleWarning)
        service->microphoneWarningState().isCountdownPaused = isPointerOverMicrophoneWarning();
    service->microphoneWarningState().tick(elapsed);
    syncMicrophoneWarningPanel();
    // The tip above the pill follows it while the pill moves.
    if (service->isBluetoothTipVisible() && m_host->banners)
        m_host->banners->repositionActive(pillAnchor(), 8);
}

QRectF AppDictationPillPeriphery::pillAnchor() const
{
    const auto service = this->service();
    const qreal width = service && service->hasPanel() ? service->panel().width() : 0;
    return {cardPillOrigin(), QSizeF(width, 28)};
}

void AppDictationPillPeriphery::presentMicrophoneWarningTransition(const Transition& transition)
{
    const auto service = this->service();
    if (!service)
        return;
    switch (transition.kind()) {
    case Transition::Case::none:
        return;
    case Transition::Case::hide: {
        hideMicrophoneWarningPanel();
        const bool recording = isRecording(service->currentDictationState());
        if (recording) {
            refreshRecordingSignalTooltip();
        } else {
            stopMicrophoneHealthPolling();
            service->refreshVisibility();
            if (service->effectivePillMode() == DictationPillMode::showAlways)
                service->startPositionMonitor();
            else
                service->stopPositionMonitor();
        }
        if (service->effectivePillMode() == DictationPillMode::dontShow && recording)
            service->hide();
        return;
    }
    case Transition::Case::show:
        break;
    }
    const DictationMicrophoneWarning warning = *transition.warning();
    auto& pill = service->panel();
    pill.setDictationState(service->currentDictationState());
    pill.setActivationMode(service->dictation().observableState().activationMode());
    const std::optional<DictationTooltip>& tooltip = pill.viewModel().currentTooltip();
    const bool quietTooltip = isSignalTooltip(tooltip)
        || (tooltip && tooltip->tooltipCase() == DictationTooltip::Case::noSpeech);
    if (quietTooltip || warning == DictationMicrophoneWarning::noInputDeviceAvailable)
        pill.setCurrentTooltip(std::nullopt);
    applyMicrophoneWarningEligibility(warning);
    if (!service->microphoneWarningState().visibleWarning
        || !isMicrophoneWarningEligible(service->currentDictationState(), service->effectivePillMode(),
                                        pill.viewModel().currentTooltip()))
        return;
    if (m_activeContext && m_activeContext->warning == warning)
        return;
    tracker().trackShown(makeMicrophoneWarningContext(warning));
}

void AppDictationPillPeriphery::applyMicrophoneWarningEligibility(DictationMicrophoneWarning warning)
{
    const auto service = this->service();
    if (!service)
        return;
    auto& pill = service->panel();
    pill.setDictationState(service->currentDictationState());
    pill.setActivationMode(service->dictation().observableState().activationMode());
    const bool eligible = isMicrophoneWarningEligible(service->currentDictationState(), service->effectivePillMode(),
                                                      pill.viewModel().currentTooltip());
    if (!eligible) {
        hideMicrophoneWarningPanel();
        updateMicrophoneHealthPolling();
        return;
    }
    if (isRecording(service->currentDictationState()))
        startAudioLevelMonitoring();
    startMicrophoneHealthPolling();
    service->startPositionMonitor();
    service->show();
    showMicrophoneWarningPanel(warning);
}

// ---- The card ---------------------------------------------------------------------------------

double AppDictationPillPeriphery::countdownProgress() const
{
    const auto service = this->service();
    if (!service || !service->microphoneWarningState().visibleWarning)
        return 0;
    const std::optional<double>& remaining = service->microphoneWarningState().remainingDuration;
    if (!remaining)
        return 1;
    return std::clamp(*remaining / 5.0, 0.0, 1.0);
}

QPointF AppDictationPillPeriphery::cardPillOrigin() const
{
    const auto service = this->service();
    if (!service)
        return {};
    if (service->isPanelVisible())
        return service->panel().frameOrigin();
    if (const std::optional<QPointF>& custom = service->customOrigin())
        return service->panel().clampedOrigin(*custom, DictationFlow::PillPositionBounds::DockHandling::aware);
    return service->defaultOrigin();
}

QPointF AppDictationPillPeriphery::microphoneWarningPanelOrigin(QPointF pillOrigin, QSizeF panelSize) const
{
    const auto service = this->service();
    const qreal pillWidth = service && service->hasPanel() ? service->panel().width() : 0;
    const std::optional<PillScreen> screen = service ? service->screen(pillOrigin) : std::nullopt;
    if (!screen)
        return {pillOrigin.x() + (pillWidth - panelSize.width()) * 0.5, pillOrigin.y() - cardGap - panelSize.height()};
    const QRectF visible = screen->frames.availableGeometry;
    const QRectF vertical = service->isInFullScreenSpace() ? screen->frames.geometry : visible;
    return microphoneWarningCardOrigin(pillOrigin, pillWidth, panelSize, visible, vertical);
}

bool AppDictationPillPeriphery::isPointerOverMicrophoneWarning() const
{
    const auto service = this->service();
    if (!service)
        return false;
    const QPointF pointer = m_deps.pointerLocation();
    if (service->hasPanel() && service->isPanelVisible() && service->panel().containsScreenPoint(pointer))
        return true;
    if (!service->hasWarningPanel() || !service->warningPanel().isVisible())
        return false;
    return QRectF(service->warningPanel().geometry()).adjusted(-8, -8, 8, 8).contains(pointer);
}

void AppDictationPillPeriphery::showMicrophoneWarningPanel(DictationMicrophoneWarning warning)
{
    const auto service = this->service();
    if (!service)
        return;
    auto& card = service->warningPanel();
    const bool fadeIn = !card.isVisible() || AppUI::panelOpacity(card) < 1;
    const int presentation = ++m_presentationID;
    const auto& warnings = service->microphoneWarningState();
    card.update(warning, countdownProgress(), warnings.isCountdownPaused);
    card.setPosition(microphoneWarningPanelOrigin(cardPillOrigin(), QSizeF(card.size())).toPoint());
    if (fadeIn)
        AppUI::setPanelOpacity(card, 0);
    card.show();
    card.raise();
    std::weak_ptr<Host> weak = m_host;
    fdn::Clock* clock = &service->clock();
    m_fadeInTask.replace(
        fdn::mainExecutor(), [weak, clock, presentation, warning, fadeIn](std::stop_token stop) -> QCoro::Task<void> {
            co_await fdn::yieldTo(fdn::mainExecutor());
            const auto host = weak.lock();
            if (!host || stop.stop_requested())
                co_return;
            AppDictationPillPeriphery& self = host->owner;
            const auto pill = self.service();
            if (!pill || self.m_presentationID != presentation || pill->warningPanel().warning() != warning)
                co_return;
            auto& shown = pill->warningPanel();
            shown.setPosition(self.microphoneWarningPanelOrigin(self.cardPillOrigin(), QSizeF(shown.size())).toPoint());
            if (!fadeIn)
                co_return;
            const auto began = clock->continuousNow();
            double share = 0;
            while (share < 1.0) {
                try {
                    QCoro::Task<void> waiting = clock->sleepContinuous(std::chrono::milliseconds(16), stop);
                    co_await std::move(waiting);
                } catch (const fdn::CancellationError&) {
                    co_return;
                }
                const auto alive = weak.lock();
                if (!alive || stop.stop_requested() || alive->owner.m_presentationID != presentation)
                    co_return;
                share = std::min(1.0, std::chrono::duration<double>(clock->continuousNow() - began) / cardFadeIn);
                if (const auto still = alive->owner.service())
                    AppUI::setPanelOpacity(still->warningPanel(), share);
            }
        });
}

void AppDictationPillPeriphery::hideMicrophoneWarningPanel()
{
    const auto service = this->service();
    if (!service || !service->hasWarningPanel())
        return;
    ++m_presentationID;
    m_fadeInTask.cancel();
    auto& card = service->warningPanel();
    card.hide();
    card.update(std::nullopt, 1, false);
    AppUI::setPanelOpacity(card, 1);
}

void AppDictationPillPeriphery::syncMicrophoneWarningPanel()
{
    const auto service = this->service();
    if (!service)
        return;
    const auto& warnings = service->microphoneWarningState();
    if (!warnings.visibleWarning) {
        hideMicrophoneWarningPanel();
        return;
    }
    const std::optional<DictationTooltip> tooltip = service->hasPanel() ? service->panel().viewModel().currentTooltip()
                                                                        : std::nullopt;
    if (!isMicrophoneWarningEligible(service->currentDictationState(), service->effectivePillMode(), tooltip)) {
        hideMicrophoneWarningPanel();
        return;
    }
    if (service->hasWarningPanel() && service->warningPanel().warning()) {
        auto& card = service->warningPanel();
        card.updateCountdown(countdownProgress(), warnings.isCountdownPaused);
        const QPoint origin = microphoneWarningPanelOrigin(cardPillOrigin(), QSizeF(card.size())).toPoint();
        if (origin != card.position())
            card.setPosition(origin);
        return;
    }
    const DictationMicrophoneWarning visible = *warnings.visibleWarning;
    showMicrophoneWarningPanel(visible);
    if (!m_activeContext || m_activeContext->warning != visible)
        tracker().trackShown(makeMicrophoneWarningContext(visible));
}

// ---- Polling ----------------------------------------------------------------------------------

void AppDictationPillPeriphery::startMicrophoneHealthPolling()
{
    const auto service = this->service();
    if (!service)
        return;
    const bool recording = isRecording(service->currentDictationState());
    const auto mode = recording ? DictationPillService::MicrophoneWarningPollingMode::recording
                                : DictationPillService::MicrophoneWarningPollingMode::persistentWarning;
    if (!(m_microphoneHealthTask.isRunning() && service->microphoneHealthPollingMode() == mode)) {
        service->microphoneHealthPollingMode() = mode;
        std::weak_ptr<Host> weak = m_host;
        m_microphoneHealthTask.replace(fdn::mainExecutor(),
                                       [weak, recording, clock = m_deps.clock](std::stop_token stop) {
            return pollLoop(weak, recording, *clock, stop);
        });
    }
    if (!m_microphoneTopologyTask.isRunning())
        startTopologyWatch();
}

QCoro::Task<void> AppDictationPillPeriphery::pollLoop(std::weak_ptr<Host> weak, bool recording, fdn::Clock& clock,
                                                      std::stop_token stop)
{
    const auto tick = recording ? recordingPollInterval : persistentWarningPollInterval;
    const double elapsed = std::chrono::duration<double>(tick).count();
    if (const auto host = weak.lock(); host && !stop.stop_requested())
        host->owner.evaluateMicrophoneWarning(true, elapsed);
    else
        co_return;
    int counter = recording ? 1 : 0;
    while (true) {
        try {
            QCoro::Task<void> waiting = clock.sleepContinuous(tick, stop);
            co_await std::move(waiting);
        } catch (const fdn::CancellationError&) {
            co_return;
        }
        const auto host = weak.lock();
        if (!host || stop.stop_requested())
            co_return;
        host->owner.evaluateMicrophoneWarning(!recording || counter == 0, elapsed);
        if (recording)
            counter = (counter + 1) % recordingDetectionEvery;
    }
}

void AppDictationPillPeriphery::updateMicrophoneHealthPolling()
{
    const auto service = this->service();
    if (!service)
        return;
    const auto& warnings = service->microphoneWarningState();
    const bool keep = isRecording(service->currentDictationState())
        || ((warnings.activeWarning || warnings.visibleWarning)
            && service->effectivePillMode() == DictationPillMode::showAlways);
    if (!keep) {
        stopMicrophoneHealthPolling();
        return;
    }
    startMicrophoneHealthPolling();
    service->startPositionMonitor();
}

void AppDictationPillPeriphery::stopMicrophoneHealthPolling()
{
    m_microphoneHealthTask.cancel();
    if (const auto service = this->service())
        service->microphoneHealthPollingMode().reset();
    m_microphoneTopologyTask.cancel();
}

void AppDictationPillPeriphery::startTopologyWatch()
{
    if (!m_deps.clamshellMonitor)
        return;
    auto stream = std::make_shared<fdn::AsyncStream<ClamshellDisplayTopology>>(
        m_deps.clamshellMonitor->topologyUpdates());
    std::weak_ptr<Host> weak = m_host;
    m_microphoneTopologyTask.replace(fdn::mainExecutor(), [weak, stream](std::stop_token stop) -> QCoro::Task<void> {
        auto reevaluate = [](Host& host, const ClamshellDisplayTopology&) {
            if (const auto service = host.owner.service(); service && service->captureStateCache())
                service->captureStateCache()->invalidate(false);
            host.owner.evaluateMicrophoneWarning(true, 0);
        };
        co_await fdn::forEachWhileAlive(weak, std::move(*stream), stop, reevaluate);
    });
}

// ---- Watches ----------------------------------------------------------------------------------

void AppDictationPillPeriphery::observeConfiguredMicrophone()
{
    const std::shared_ptr<DictationUserSettings> settings = m_deps.dictationSettings ? m_deps.dictationSettings()
                                                                                     : nullptr;
    std::weak_ptr<Host> weak = m_host;
    if (m_deps.recorder) {
        std::shared_ptr<AudioRecordingKit::AudioRecorder> recorder = m_deps.recorder;
        auto permissions = std::make_shared<fdn::AsyncStream<AudioRecordingKit::MicrophonePermissionStatus>>(
            recorder->permissionStream());
        m_permissionTask.replace(
            fdn::mainExecutor(), [weak, recorder, permissions](std::stop_token stop) -> QCoro::Task<void> {
                QCoro::Task<AudioRecordingKit::MicrophonePermissionStatus> asking = recorder->permissionStatus();
                const auto status = co_await std::move(asking);
                if (const auto host = weak.lock(); host && !stop.stop_requested())
                    host->owner.m_permissionStatus = status;
                else
                    co_return;
                auto store = [](Host& host, AudioRecordingKit::MicrophonePermissionStatus next) {
                    host.owner.m_permissionStatus = next;
                };
                co_await fdn::forEachWhileAlive(weak, std::move(*permissions), stop, store);
            });
    }
    if (!settings)
        return;
    m_microphoneDeviceSelectionTask.replace(
        fdn::mainExecutor(), [weak, settings](std::stop_token stop) -> QCoro::Task<void> {
            auto apply = [weak](const QString& uid) {
                const auto host = weak.lock();
                if (!host)
                    return false;
                host->owner.m_configuredMicrophoneUID = uid.isEmpty() ? std::nullopt : std::optional(uid);
                host->owner.evaluateMicrophoneWarning(true, 0);
                return true;
            };
            QCoro::Task<QString> reading = settings->microphoneDeviceUID->currentValue();
            const QString current = co_await std::move(reading);
            if (stop.stop_requested() || !apply(current))
                co_return;
            QCoro::Task<void> following = settings->microphoneDeviceUID->forEachValue(
                [apply](QString uid) -> QCoro::Task<void> {
                    apply(uid);
                    co_return;
                },
                stop);
            co_await std::move(following);
        });
}

void AppDictationPillPeriphery::observeMicrophonePickerSelection()
{
    m_pickerSelectionObserver.remove();
    std::weak_ptr<Host> weak = m_host;
    m_pickerSelectionObserver = m_deps.notificationCenter->addObserver(microphonePickerSelectionSavedNotification(),
                                                                       nullptr, fdn::mainExecutor(),
                                                                       [weak](const fdn::Notification& notification) {
        const QVariant value = notification.userInfo.value(QStringLiteral("deviceUID"));
        std::optional<QString> uid;
        if (value.typeId() == QMetaType::QString && !value.toString().isEmpty())
            uid = value.toString();
        fdn::spawn(fdn::mainExecutor(), [weak, uid]() -> QCoro::Task<void> {
            if (const auto host = weak.lock())
                host->owner.handleMicrophonePickerSelectionSaved(uid);
            co_return;
        });
    });
}

void AppDictationPillPeriphery::startMicrophoneInventoryObservation()
{
    if (!m_deps.recorder)
        return;
    auto changes = std::make_shared<fdn::AsyncStream<AudioRecordingKit::DeviceChangeEvent>>(
        m_deps.recorder->deviceChangeStream());
    std::weak_ptr<Host> weak = m_host;
    m_microphoneInventoryTask.replace(fdn::mainExecutor(), [weak, changes](std::stop_token stop) -> QCoro::Task<void> {
        if (const auto host = weak.lock()) {
            QCoro::Task<void> refreshing = host->owner.refreshInputDevices();
            co_await std::move(refreshing);
        }
        while (true) {
            std::optional<AudioRecordingKit::DeviceChangeEvent> change = co_await changes->next(stop);
            if (!change || stop.stop_requested())
                co_return;
            const auto host = weak.lock();
            if (!host)
                co_return;
            QCoro::Task<void> refreshing = host->owner.refreshInputDevices();
            co_await std::move(refreshing);
        }
    });
}

QCoro::Task<void> AppDictationPillPeriphery::refreshInputDevices()
{
    std::weak_ptr<Host> weak = m_host;
    QCoro::Task<std::vector<AudioInputDevice>> listing = m_deps.recorder->availableDevices();
    std::vector<AudioInputDevice> devices = co_await std::move(listing);
    const auto host = weak.lock();
    if (!host)
        co_return;
    AppDictationPillPeriphery& self = host->owner;
    self.m_availableInputDevices = std::move(devices);
    self.m_warmupWatch->keepWarnedDevices(self.m_availableInputDevices);
    if (const auto service = self.service(); service && service->captureStateCache())
        service->captureStateCache()->invalidate(false);
    self.evaluateMicrophoneWarning(true, 0);
}

void AppDictationPillPeriphery::stopMicrophoneObservation()
{
    m_microphoneDeviceSelectionTask.cancel();
    m_microphoneInventoryTask.cancel();
    m_permissionTask.cancel();
    m_pickerSelectionObserver.remove();
}

void AppDictationPillPeriphery::handleMicrophonePickerSelectionSaved(std::optional<QString> deviceUID)
{
    if (!m_pendingSelection)
        return;
    const PendingSelection pending = *m_pendingSelection;
    m_pendingSelection.reset();
    const qint64 elapsedMs = pending.createdAt.msecsTo(m_deps.clock->wallNow());
    if (double(elapsedMs) / 1000.0 > DictationPillService::warningDrivenMicrophoneSelectionFollowUpWindow)
        return;
    DictationMicrophoneWarningEventContext context = pending.context;
    context.selectedDevice = deviceUID
        ? DictationRecorderSelection::deviceMatchingUID(deviceUID, m_availableInputDevices)
        : DictationRecorderSelection::firstDefaultDevice(m_availableInputDevices);
    context.isInputDeviceSilenced = isInputDeviceSilenced(context.selectedDevice);
    context.isAutomaticSelection = !deviceUID.has_value();
    context.isClamshellActive = isClamshellActive();
    tracker().trackMicrophoneSelectionChanged(context);
}

void AppDictationPillPeriphery::clearWarningDrivenMicrophoneSelection()
{
    m_pendingSelection.reset();
}

// ---- Dismissal, reset, transient permission card ----------------------------------------------

void AppDictationPillPeriphery::dismissMicrophoneWarning()
{
    const auto service = this->service();
    if (service)
        presentMicrophoneWarningTransition(service->microphoneWarningState().dismiss(false));
}

void AppDictationPillPeriphery::dismissMicrophoneWarningByUser()
{
    const auto service = this->service();
    if (!service)
        return;
    const auto& warnings = service->microphoneWarningState();
    const std::optional<DictationMicrophoneWarning> w = warnings.visibleWarning ? warnings.visibleWarning
                                                                                : warnings.activeWarning;
    if (w)
        tracker().trackDismissed(contextFor(*w));
    dismissMicrophoneWarning();
}

void AppDictationPillPeriphery::resetMicrophoneWarning()
{
    if (const auto service = this->service())
        service->microphoneWarningState() = DictationPillMicrophoneWarningState{};
    m_activeContext.reset();
    m_lastEvaluatedWarning.reset();
    hideMicrophoneWarningPanel();
}

void AppDictationPillPeriphery::clearMicrophoneWarning()
{
    if (const auto service = this->service())
        service->microphoneWarningState() = DictationPillMicrophoneWarningState{};
    m_activeContext.reset();
    m_lastEvaluatedWarning.reset();
    presentMicrophoneWarningTransition(Transition::hide());
}

void AppDictationPillPeriphery::expireTransientPermissionWarningIfNeeded()
{
    const auto service = this->service();
    if (!service)
        return;
    if (service->microphoneWarningState().visibleWarning != DictationMicrophoneWarning::microphonePermissionDenied
        || service->effectivePillMode() == DictationPillMode::showAlways)
        return;
    service->microphoneWarningState().dismiss(true);
    hideMicrophoneWarningPanel();
    updateMicrophoneHealthPolling();
}

bool AppDictationPillPeriphery::rearmExpiredTransientMicrophoneWarningIfNeeded()
{
    const auto service = this->service();
    if (!service || !service->microphoneWarningState().dismissedWarningExpiredWithTransientWindow
        || service->effectivePillMode() != DictationPillMode::showAlways)
        return false;
    service->logger().info(
        "rearmExpiredTransientMicrophoneWarning: entering showAlways with an expired permission card - re-evaluating");
    resetMicrophoneWarning();
    evaluateMicrophoneWarning(true, 0);
    return true;
}

// ---- Tooltip and routing ----------------------------------------------------------------------

void AppDictationPillPeriphery::refreshRecordingSignalTooltip()
{
    const auto service = this->service();
    if (!service || !isRecording(service->currentDictationState()))
        return;
    const DictationObservableState& observable = service->dictation().observableState();
    const bool signalProblem = observable.hasNoMicSignal() || observable.isSilent();
    const DictationTooltip signal = observable.hasNoMicSignal() ? DictationTooltip::noMicSignal()
                                                                : DictationTooltip::silence();
    auto& pill = service->panel();
    const std::optional<DictationTooltip> current = pill.viewModel().currentTooltip();
    const auto& warnings = service->microphoneWarningState();
    auto keepOrQuiet = [&]() -> std::optional<DictationTooltip> {
        if (signalProblem)
            return signal;
        return isSignalTooltip(current) ? std::nullopt : current;
    };
    std::optional<DictationTooltip> wanted;
    if (warnings.activeWarning == DictationMicrophoneWarning::mutedInputDevice)
        wanted = std::nullopt;
    else if (!warnings.activeWarning)
        wanted = keepOrQuiet();
    else if (warnings.visibleWarning == warnings.activeWarning && warnings.dismissedWarning != warnings.activeWarning)
        wanted = std::nullopt;
    else
        wanted = keepOrQuiet();
    if (wanted != current)
        pill.setCurrentTooltip(wanted);
}

void AppDictationPillPeriphery::endDictationForMicrophoneChange()
{
    const auto service = this->service();
    if (!service)
        return;
    PillDictationControl& dictation = service->dictation();
    const auto stateCase = dictation.observableState().state().stateCase();
    if (stateCase == DictationState::Case::cancelled) {
        dictation.cancelDictation();
    } else if (stateCase == DictationState::Case::recording) {
        dictation.cancelDictation();
        if (dictation.observableState().state().stateCase() == DictationState::Case::cancelled)
            dictation.cancelDictation();
    }
}

void AppDictationPillPeriphery::openMicrophoneSelection()
{
    endDictationForMicrophoneChange();
    showMicrophonePicker();
}

void AppDictationPillPeriphery::showMicrophonePicker()
{
    const auto service = this->service();
    if (!service)
        return;
    if (service->isOnboardingHostActive()) {
        service->handleOpenSoundSettingsTapped();
        return;
    }
    if (const auto shell = service->mainShellCoordinator())
        shell->openDictationPage(true);
}

void AppDictationPillPeriphery::performMicrophoneWarningAction(DictationMicrophoneWarning warning)
{
    const auto service = this->service();
    if (!service)
        return;
    const DictationMicrophoneWarningAction action = microphoneWarningAction(warning);
    const DictationMicrophoneWarningEventContext context = contextFor(warning);
    tracker().trackActionSelected(action, context);
    switch (action) {
    case DictationMicrophoneWarningAction::selectMicrophone:
        if (service->isOnboardingHostActive())
            m_pendingSelection.reset();
        else
            m_pendingSelection = PendingSelection{context, m_deps.clock->wallNow()};
        endDictationForMicrophoneChange();
        clearMicrophoneWarning();
        showMicrophonePicker();
        return;
    case DictationMicrophoneWarningAction::grantPermission:
    case DictationMicrophoneWarningAction::openSoundInputSettings:
        // The desktop's sound settings hold both the input device and its access.
        service->handleOpenSoundSettingsTapped();
        if (action == DictationMicrophoneWarningAction::grantPermission)
            dismissMicrophoneWarning();
        return;
    }
}

// ---- Banners and the warm-up watch ------------------------------------------------------------

void AppDictationPillPeriphery::maybeShowInterruptedBanner(const DictationStateEvent& event)
{
    m_banners->maybeShowInterruptedBanner({event.state, event.snapshot.lastTranscription, event.snapshot.sessionId});
}

void AppDictationPillPeriphery::maybeShowBluetoothTip()
{
    m_banners->maybeShowBluetoothTip();
}

void AppDictationPillPeriphery::hidePillBanners()
{
    if (BannerServiceType* banners = m_host->bannerService()) {
        banners->hidePanel(PillBanners::bluetoothTipId);
        banners->hidePanel(PillWarmupWatch::bannerId);
    }
}

void AppDictationPillPeriphery::startAudioLevelMonitoring()
{
    m_warmupWatch->startAudioLevelMonitoring();
}

void AppDictationPillPeriphery::startSlowWarmupWatch()
{
    m_warmupWatch->startSlowWarmupWatch();
}

void AppDictationPillPeriphery::stopSlowWarmupWatch()
{
    m_warmupWatch->stopSlowWarmupWatch();
}

} // namespace vorela
