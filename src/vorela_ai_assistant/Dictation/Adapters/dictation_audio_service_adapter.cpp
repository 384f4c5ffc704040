#include "Dictation/Adapters/dictation_audio_service_adapter.h"

#include "AudioRecordingKit/audio_device_id.h"
#include "AudioRecordingKit/intelligent_device_selection.h"
#include "DictationSession/dictation_device_selection_strategy.h"
#include "Dictation/Input/InputCapture/audio_input_capture_state_cache.h"

#include "Foundation/errors.h"
#include "Foundation/executor.h"
#include "Foundation/follow.h"

#include <utility>

namespace vorela {

using AudioRecordingKit::AudioInputDevice;
using AudioRecordingKit::AudioInputDeviceType;
using DictationFlow::DictationAudioDevice;
using DictationFlow::DictationMicrophoneWarning;
using DictationFlow::DictationSettingsState;

namespace {

QString deviceKey(const AudioInputDevice& device)
{
    return device.uid ? *device.uid : QString::number(device.id);
}

QString describe(const std::exception& error)
{
    if (const auto* recording = dynamic_cast<const AudioRecordingKit::AudioRecordingError*>(&error))
        return recording->description();
    return QString::fromUtf8(error.what());
}

bool sameDevice(const std::optional<AudioInputDevice>& a, const std::optional<AudioInputDevice>& b)
{
    return (!a && !b) || (a && b && a->id == b->id);
}

} // namespace

std::shared_ptr<DictationAudioServiceAdapter> DictationAudioServiceAdapter::create(Dependencies dependencies)
{
    return std::make_shared<DictationAudioServiceAdapter>(Passkey{}, std::move(dependencies));
}

DictationAudioServiceAdapter::DictationAudioServiceAdapter(Passkey, Dependencies dependencies)
    : m_dependencies(std::move(dependencies))
{
    if (!m_dependencies.captureStateReader) {
        std::weak_ptr<AudioInputCaptureStateCache> cache = m_dependencies.captureStateCache;
        m_dependencies.captureStateReader = [cache](const AudioInputDevice& device) {
            const std::shared_ptr<AudioInputCaptureStateCache> shared = cache.lock();
            if (!shared)
                return std::optional<AudioInputDeviceCaptureState>();
            return std::optional<AudioInputDeviceCaptureState>(
                shared->snapshot(AudioRecordingKit::sourceIndexOfDevice(device.id))
                    .value_or(AudioInputDeviceCaptureState{}));
        };
    }
}

DictationAudioServiceAdapter::~DictationAudioServiceAdapter()
{
    if (m_levelTask)
        m_levelTask->cancel();
    m_microphoneWarningRefreshTask.cancel();
    m_deviceTask.cancel();
    m_displayTask.cancel();
    m_captureStateTask.cancel();
    m_deferredCaptureRefreshTask.cancel();
    m_debounceTask.cancel();
}

QList<DictationAudioDevice> DictationAudioServiceAdapter::mapDevices(const std::vector<AudioInputDevice>& devices)
{
    QList<DictationAudioDevice> mapped;
    for (const AudioInputDevice& device : AudioRecordingKit::sortedForPicker(devices))
        mapped.push_back({deviceKey(device), device.displayName(), device.isDefault, device.isNonPhysicalDevice()});
    return mapped;
}

// ---- Reading the situation ---------------------------------------------------------------------

bool DictationAudioServiceAdapter::isDictationSessionActive() const
{
    if (const auto state = m_state.lock(); state && state->isDictationActive())
        return true;
    return m_dependencies.dictationSessionActiveReader && m_dependencies.dictationSessionActiveReader();
}

std::optional<AudioInputDevice> DictationAudioServiceAdapter::automaticDevice() const
{
    const bool clamshell = m_dependencies.clamshellMonitor
        && m_dependencies.clamshellMonitor->topology().isClamshellModeActive();
    return DictationRecorderSelection::automaticFallbackDevice(m_cachedDevices, clamshell);
}

std::optional<AudioInputDevice> DictationAudioServiceAdapter::resolvedDevice() const
{
    const auto state = m_state.lock();
    if (!state)
        return std::nullopt;
    if (auto saved = DictationRecorderSelection::deviceMatchingUID(state->microphoneDeviceUID(), m_cachedDevices))
        return saved;
    return automaticDevice();
}

std::optional<AudioInputDevice> DictationAudioServiceAdapter::currentOrResolvedDevice() const
{
    if (auto current = m_dependencies.recorder->currentDevice())
        return current;
    return resolvedDevice();
}

std::optional<AudioInputDeviceCaptureState> DictationAudioServiceAdapter::captureState(
    const AudioInputDevice& device) const
{
    return m_dependencies.captureStateReader ? m_dependencies.captureStateReader(device) : std::nullopt;
}

bool DictationAudioServiceAdapter::hasSavedUID() const
{
    const auto state = m_state.lock();
    return state && state->microphoneDeviceUID() && !state->microphoneDeviceUID()->isEmpty();
}

QCoro::Task<void> DictationAudioServiceAdapter::awaitCaptureState(const std::optional<AudioInputDevice>& device)
{
    if (!device || !m_dependencies.captureStateCache)
        co_return;
    const fdn::TaskHandle<void> refresh = m_dependencies.captureStateCache->refresh(
        AudioRecordingKit::sourceIndexOfDevice(device->id));
    co_await refresh.finished();
}

namespace {

std::optional<DictationMicrophoneWarning> evaluate(const MicrophoneWarningRule& rule,
                                                   const std::optional<AudioInputDevice>& device,
                                                   const ClamshellDisplayTopology& topology,
                                                   const std::optional<AudioInputDeviceCaptureState>& captureState)
{
    return rule ? rule(device, topology, captureState) : std::nullopt;
}

} // namespace

// ---- The derived items of the page -------------------------------------------------------------

void DictationAudioServiceAdapter::refreshAutoDetectedDevice()
{
    const auto state = m_state.lock();
    if (!state)
        return;
    const std::optional<AudioInputDevice> device = automaticDevice();
    std::optional<AudioInputDeviceCaptureState> capture;
    std::optional<QString> name;
    if (device) {
        capture = captureState(*device);
        name = device->displayName();
    }
    const ClamshellDisplayTopology topology = m_dependencies.clamshellMonitor
        ? m_dependencies.clamshellMonitor->topology()
        : ClamshellDisplayTopology{};
    const bool recommended = !evaluate(m_dependencies.microphoneWarningRule, device, topology, capture);
    if (state->autoDetectedDeviceName() != name)
        state->setAutoDetectedDeviceName(name);
    if (state->isAutoDetectedDeviceRecommended() != recommended)
        state->setIsAutoDetectedDeviceRecommended(recommended);
}

void DictationAudioServiceAdapter::refreshMicrophoneWarning(std::optional<AudioInputDevice> device)
{
    const auto state = m_state.lock();
    if (state && state->isSavedMicrophoneUnavailable()) {
        if (state->microphoneWarning() != DictationMicrophoneWarning::savedMicrophoneUnavailable)
            state->setMicrophoneWarning(DictationMicrophoneWarning::savedMicrophoneUnavailable);
        return;
    }
    if (!device)
        device = currentOrResolvedDevice();
    std::optional<AudioInputDeviceCaptureState> capture;
    if (device)
        capture = captureState(*device);
    const ClamshellDisplayTopology topology = m_dependencies.clamshellMonitor
        ? m_dependencies.clamshellMonitor->topology()
        : ClamshellDisplayTopology{};
    const std::optional<DictationMicrophoneWarning> warning = evaluate(m_dependencies.microphoneWarningRule, device,
                                                                       topology, capture);
    if (state && state->microphoneWarning() != warning)
        state->setMicrophoneWarning(warning);
}

void DictationAudioServiceAdapter::refreshDerivedItems()
{
    refreshAutoDetectedDevice();
    refreshMicrophoneWarning();
}

void DictationAudioServiceAdapter::autoSelectIfNeeded(const QList<DictationAudioDevice>& mapped)
{
    const auto state = m_state.lock();
    if (!state || !state->microphoneDeviceUID())
        return;
    const QString uid = *state->microphoneDeviceUID();
    for (const DictationAudioDevice& device : mapped) {
        if (device.id == uid)
            return;
    }
    m_dependencies.logger.info(
        QStringLiteral("Saved microphone is unavailable; using automatic fallback without changing saved preference"));
}

void DictationAudioServiceAdapter::storeDevices(std::vector<AudioInputDevice> devices)
{
    m_cachedDevices = std::move(devices);
}

// ---- Selection ---------------------------------------------------------------------------------

QCoro::Task<bool> DictationAudioServiceAdapter::selectDevice(std::optional<QString> uid)
{
    co_return co_await selectDevice(std::move(uid), false);
}

QCoro::Task<bool> DictationAudioServiceAdapter::selectDevice(std::optional<QString> uid,
                                                             bool allowsAutomaticFallbackForMissingUID)
{
    const std::shared_ptr<DictationAudioServiceAdapter> self = shared_from_this();
    if (isDictationSessionActive()) {
        m_dependencies.logger.info(QStringLiteral("Skipping microphone device selection while dictation is active"));
        refreshDerivedItems();
        co_return false;
    }
    const bool wantsAutomatic = !uid || uid->isEmpty();
    std::optional<AudioInputDevice> device;
    if (wantsAutomatic) {
        device = automaticDevice();
    } else {
        device = DictationRecorderSelection::deviceMatchingUID(uid, m_cachedDevices);
        if (!device && allowsAutomaticFallbackForMissingUID)
            device = automaticDevice();
    }
    if (!device) {
        m_dependencies.logger.warning(
            QStringLiteral("No matching input device for uid=") + (wantsAutomatic ? QStringLiteral("automatic") : *uid)
            + QStringLiteral(" among ") + QString::number(m_cachedDevices.size()) + QStringLiteral(" cached devices"));
        co_return false;
    }
    try {
        co_await m_dependencies.recorder->selectDevice(*device);
    } catch (const fdn::CancellationError&) {
        throw;
    } catch (const std::exception& error) {
        m_dependencies.logger.error(QStringLiteral("selectDevice failed: ") + describe(error));
        co_return false;
    }
    co_await awaitCaptureState(device);
    refreshMicrophoneWarning(device);
    co_return wantsAutomatic || deviceKey(*device) == *uid;
}

QCoro::Task<void> DictationAudioServiceAdapter::reselect(std::optional<QString> uid)
{
    const std::shared_ptr<DictationAudioServiceAdapter> self = shared_from_this();
    if (!uid) {
        if (const auto state = m_state.lock())
            uid = state->microphoneDeviceUID();
    }
    const std::optional<AudioInputDevice> before = m_dependencies.recorder->currentDevice();
    co_await selectDevice(uid, true);
    const std::optional<AudioInputDevice> after = m_dependencies.recorder->currentDevice();
    co_await reconcileLevelMonitoring(!sameDevice(before, after));
    refreshMicrophoneWarning();
}

// ---- Refreshing --------------------------------------------------------------------------------

QCoro::Task<void> DictationAudioServiceAdapter::refreshDevices(std::shared_ptr<DictationSettingsState> state)
{
    const std::shared_ptr<DictationAudioServiceAdapter> self = shared_from_this();
    m_state = state;
    m_deviceTask.cancel();
    m_displayTask.cancel();
    m_captureStateTask.cancel();
    m_deferredCaptureRefreshTask.cancel();
    m_debounceTask.cancel();
    m_pendingDebouncedDeviceRefresh = false;
    m_pendingDebouncedTopologyRefresh = false;

    ++m_levelMonitoringRequestID;
    cancelLevelTasks();
    m_isLevelMonitoringRequested = false;
    // The page holds its state only weakly here: it may close while the devices are listed.
    state.reset();

    std::vector<AudioInputDevice> devices = co_await m_dependencies.recorder->availableDevices();
    if (const auto current = m_state.lock()) {
        storeDevices(std::move(devices));
        refreshAutoDetectedDevice();
        const QList<DictationAudioDevice> mapped = mapDevices(m_cachedDevices);
        current->setAvailableDevices(mapped);
        autoSelectIfNeeded(mapped);
        co_await awaitCaptureState(currentOrResolvedDevice());
        refreshMicrophoneWarning();
        co_await selectDevice(current->microphoneDeviceUID(), true);
        refreshMicrophoneWarning();
    }
    startObservers();
}

QCoro::Task<void> DictationAudioServiceAdapter::refreshAfterDeviceChange()
{
    const std::shared_ptr<DictationAudioServiceAdapter> self = shared_from_this();
    std::vector<AudioInputDevice> devices = co_await m_dependencies.recorder->availableDevices();
    const auto state = m_state.lock();
    if (!state)
        co_return;
    storeDevices(std::move(devices));
    const QList<DictationAudioDevice> mapped = mapDevices(m_cachedDevices);
    state->setAvailableDevices(mapped);
    if (m_dependencies.captureStateCache)
        m_dependencies.captureStateCache->invalidate(false);
    refreshAutoDetectedDevice();
    autoSelectIfNeeded(mapped);
    refreshMicrophoneWarning();
    co_await reselect(std::nullopt);
}

QCoro::Task<void> DictationAudioServiceAdapter::refreshAfterTopologyChange()
{
    const std::shared_ptr<DictationAudioServiceAdapter> self = shared_from_this();
    if (!m_state.expired())
        refreshAutoDetectedDevice();
    if (hasSavedUID()) {
        refreshMicrophoneWarning();
        co_return;
    }
    const std::optional<AudioInputDevice> automatic = automaticDevice();
    const std::optional<AudioInputDevice> current = m_dependencies.recorder->currentDevice();
    if (!sameDevice(automatic, current))
        co_await reselect(std::nullopt);
    else
        refreshMicrophoneWarning(current);
}

void DictationAudioServiceAdapter::startObservers()
{
    const std::weak_ptr<DictationAudioServiceAdapter> weak = weak_from_this();

    m_deviceTask.cancel();
    m_deviceTask = fdn::followWhileAlive(fdn::mainExecutor(), weak, m_dependencies.recorder->deviceChangeStream(),
                                         [](DictationAudioServiceAdapter& self, const auto&) {
        self.m_pendingDebouncedDeviceRefresh = true;
        self.scheduleDebouncedRefresh();
    });

    m_displayTask.cancel();
    if (m_dependencies.clamshellMonitor) {
        m_displayTask = fdn::followWhileAlive(fdn::mainExecutor(), weak,
                                              m_dependencies.clamshellMonitor->topologyUpdates(),
                                              [](DictationAudioServiceAdapter& self, const auto&) {
            self.refreshDerivedItems();
            if (!self.hasSavedUID()) {
                self.m_pendingDebouncedTopologyRefresh = true;
                self.scheduleDebouncedRefresh();
            }
        });
    }

    // The mute state and the volume, as the sound server reports their changes: nothing is read
    // while nothing changes.
    m_captureStateTask.cancel();
    if (m_dependencies.captureStateCache) {
        m_captureStateTask = fdn::spawn(fdn::mainExecutor(),
                                        [weak, stream = m_dependencies.captureStateCache->changes()](
                                            std::stop_token token) mutable -> QCoro::Task<void> {
                                            // Stored first: g++ 12 miscompiles a co_await used directly in a condition.
                                            while (true) {
                                                const auto changed = co_await stream.next(token);
                                                if (!changed)
                                                    co_return;
                                                const auto self = weak.lock();
                                                if (!self || token.stop_requested())
                                                    co_return;
                                                self->refreshAfterCaptureStateChange();
                                            }
                                        });
    }
}

void DictationAudioServiceAdapter::scheduleDebouncedRefresh()
{
    const std::weak_ptr<DictationAudioServiceAdapter> weak = weak_from_this();
    m_debounceTask.cancel();
    m_debounceTask = fdn::spawn(
        fdn::mainExecutor(),
        [weak, clock = m_dependencies.clock,
         interval = m_dependencies.deviceChangeDebounceInterval](std::stop_token token) -> QCoro::Task<void> {
            co_await clock->sleepContinuous(interval, token);
            const auto self = weak.lock();
            if (!self || token.stop_requested())
                co_return;
            const bool device = std::exchange(self->m_pendingDebouncedDeviceRefresh, false);
            const bool topology = std::exchange(self->m_pendingDebouncedTopologyRefresh, false);
            if (device)
                co_await self->refreshAfterDeviceChange();
            else if (topology)
                co_await self->refreshAfterTopologyChange();
        });
}

// ---- Warning refresh loops ---------------------------------------------------------------------

void DictationAudioServiceAdapter::refreshAfterCaptureStateChange()
{
    if (m_state.expired())
        return;
    if (!isDictationSessionActive()) {
        m_deferredCaptureRefreshTask.cancel();
        refreshDerivedItems();
        return;
    }
    // The page stays as it is while a dictation runs; checked again until it has ended.
    if (!m_deferredCaptureRefreshTask.isFinished())
        return;
    const std::weak_ptr<DictationAudioServiceAdapter> weak = weak_from_this();
    m_deferredCaptureRefreshTask = fdn::spawn(
        fdn::mainExecutor(),
        [weak, clock = m_dependencies.clock,
         interval = m_dependencies.microphoneWarningRefreshInterval](std::stop_token token) -> QCoro::Task<void> {
            for (;;) {
                co_await clock->sleepContinuous(interval, token);
                const auto self = weak.lock();
                if (!self || token.stop_requested() || self->m_state.expired())
                    co_return;
                if (!self->isDictationSessionActive()) {
                    self->refreshDerivedItems();
                    co_return;
                }
            }
        });
}

void DictationAudioServiceAdapter::startMonitoringWarningRefresh(std::int64_t requestID)
{
    const std::weak_ptr<DictationAudioServiceAdapter> weak = weak_from_this();
    m_microphoneWarningRefreshTask.cancel();
    m_microphoneWarningRefreshTask = fdn::spawn(
        fdn::mainExecutor(),
        [weak, requestID, clock = m_dependencies.clock,
         interval = m_dependencies.microphoneWarningRefreshInterval](std::stop_token token) -> QCoro::Task<void> {
            for (;;) {
                co_await clock->sleepContinuous(interval, token);
                const auto self = weak.lock();
                if (!self || token.stop_requested() || self->m_levelMonitoringRequestID != requestID
                    || !self->m_levelTask)
                    co_return;
                self->refreshDerivedItems();
            }
        });
}

// ---- The level meter ---------------------------------------------------------------------------

void DictationAudioServiceAdapter::cancelLevelTasks()
{
    m_microphoneWarningRefreshTask.cancel();
    m_microphoneWarningRefreshTask = {};
    if (m_levelTask)
        m_levelTask->cancel();
    m_levelTask.reset();
}

QCoro::Task<void> DictationAudioServiceAdapter::startLevelMonitoring()
{
    const std::shared_ptr<DictationAudioServiceAdapter> self = shared_from_this();
    m_isLevelMonitoringRequested = true;
    co_await startLevelMonitoringEngineIfNeeded();
}

QCoro::Task<void> DictationAudioServiceAdapter::stopLevelMonitoring()
{
    const std::shared_ptr<DictationAudioServiceAdapter> self = shared_from_this();
    m_isLevelMonitoringRequested = false;
    co_await stopLevelMonitoringEngine();
}

QCoro::Task<void> DictationAudioServiceAdapter::stopLevelMonitoringEngine()
{
    ++m_levelMonitoringRequestID;
    cancelLevelTasks();
    co_await m_dependencies.recorder->stopMonitoringLevels();
    if (const auto state = m_state.lock())
        state->setAudioLevel(0);
    refreshDerivedItems();
}

QCoro::Task<void> DictationAudioServiceAdapter::reconcileLevelMonitoring(bool deviceChanged)
{
    if (!m_isLevelMonitoringRequested)
        co_return;
    if (const auto state = m_state.lock(); state && state->isSavedMicrophoneUnavailable()) {
        if (m_levelTask) {
            m_dependencies.logger.info(
                QStringLiteral("Suspending microphone level monitoring: saved microphone disconnected"));
            co_await stopLevelMonitoringEngine();
        }
        co_return;
    }
    if (!m_levelTask) {
        co_await startLevelMonitoringEngineIfNeeded();
    } else if (deviceChanged) {
        co_await stopLevelMonitoringEngine();
        co_await startLevelMonitoringEngineIfNeeded();
    }
}

QCoro::Task<void> DictationAudioServiceAdapter::startLevelMonitoringEngineIfNeeded()
{
    if (m_levelTask)
        co_return;
    if (isDictationSessionActive()) {
        m_dependencies.logger.info(QStringLiteral("Skipping microphone level monitoring while dictation is active"));
        refreshDerivedItems();
        co_return;
    }
    if (const auto state = m_state.lock(); state && state->isSavedMicrophoneUnavailable()) {
        m_dependencies.logger.info(
            QStringLiteral("Skipping microphone level monitoring: saved microphone is unavailable"));
        refreshDerivedItems();
        co_return;
    }
    const std::int64_t requestID = ++m_levelMonitoringRequestID;
    m_levelTask.emplace();
    if (const auto state = m_state.lock()) {
        state->setAudioLevelSum(0);
        state->setAudioLevelCount(0);
        state->setAudioLevelPeak(0);
    }
    co_await awaitCaptureState(currentOrResolvedDevice());
    refreshDerivedItems();
    startMonitoringWarningRefresh(requestID);

    try {
        co_await m_dependencies.recorder->startMonitoringLevels();
    } catch (const fdn::CancellationError&) {
        throw;
    } catch (const std::exception& error) {
        m_dependencies.logger.error(QStringLiteral("startMonitoringLevels failed: ") + describe(error));
        ++m_levelMonitoringRequestID;
        m_microphoneWarningRefreshTask.cancel();
        m_microphoneWarningRefreshTask = {};
        m_levelTask.reset();
        if (const auto state = m_state.lock())
            state->setAudioLevel(0);
        refreshDerivedItems();
        co_return;
    }

    if (requestID != m_levelMonitoringRequestID) {
        // A stop or a reset came while the recorder was starting.
        if (!m_levelTask) {
            co_await m_dependencies.recorder->stopMonitoringLevels();
            if (const auto state = m_state.lock())
                state->setAudioLevel(0);
        }
        co_return;
    }
    const std::weak_ptr<DictationAudioServiceAdapter> weak = weak_from_this();
    m_levelTask = fdn::followWhileAlive(fdn::mainExecutor(), weak, m_dependencies.recorder->audioLevelStream(),
                                        [](DictationAudioServiceAdapter& self, float level) {
        const auto state = self.m_state.lock();
        if (!state)
            return;
        state->setAudioLevel(level);
        state->setAudioLevelSum(state->audioLevelSum() + level);
        state->setAudioLevelCount(state->audioLevelCount() + 1);
        if (level > state->audioLevelPeak())
            state->setAudioLevelPeak(level);
    });
}

} // namespace vorela
