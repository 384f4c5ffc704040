#include "OnboardingFlow/Screens/microphone_test_step.h"

#include "OnboardingFlow/onboarding_services.h"

#include "AudioRecordingKit/audio_device_manager.h"

#include "Foundation/executor.h"
#include "Foundation/follow.h"

#include <QPointer>
#include <QVariantMap>

#include <cmath>
#include <utility>

namespace OnboardingFlow {
namespace {

using ViewModel = OnboardingMicrophoneTestNodeViewModel;
using Device = OnboardingAudioDevice;

template<typename Rule>
std::optional<QString> firstMatching(const QList<Device>& devices, Rule rule)
{
    for (const Device& device : devices) {
        if (rule(device))
            return device.id;
    }
    return std::nullopt;
}

// Analytics name a device only by the dictation road's short hash: a Bluetooth id holds an
// address and its owner's name.
QString analyticsDeviceID(const std::optional<QString>& uid)
{
    return uid ? AudioRecordingKit::AudioDeviceManager::uidHash(*uid) : QStringLiteral("default");
}

} // namespace

std::optional<QString> preferredMicrophoneID(const QList<Device>& devices, bool clamshell)
{
    using Rule = bool (*)(const Device&);
    static const Rule clamshellRules[] = {
        [](const Device& d) { return d.isDefault && !d.isInternalMicrophone; },
        [](const Device& d) { return !d.isInternalMicrophone; },
        [](const Device& d) { return d.isDefault; },
        [](const Device&) { return true; },
    };
    static const Rule openRules[] = {
        [](const Device& d) { return d.isInternalMicrophone; },
        [](const Device& d) { return d.isDefault; },
        [](const Device&) { return true; },
    };
    const auto pick = [&](const auto& rules) -> std::optional<QString> {
        for (const Rule rule : rules) {
            if (auto id = firstMatching(devices, rule))
                return id;
        }
        return std::nullopt;
    };
    return clamshell ? pick(clamshellRules) : pick(openRules);
}

std::optional<QString> fallbackMicrophoneID(const QList<Device>& devices)
{
    if (auto id = firstMatching(devices, [](const Device& d) { return d.isDefault; }))
        return id;
    return devices.isEmpty() ? std::nullopt : std::optional<QString>(devices.first().id);
}

ViewModel::OnboardingMicrophoneTestNodeViewModel(std::function<void(NodeFinishResult)> onFinish,
                                                 OnboardingAnalyticsContext analytics,
                                                 std::shared_ptr<OnboardingMicrophoneService> microphoneService,
                                                 bool hasPreviouslyCompleted,
                                                 std::function<bool()> isMicrophoneAuthorized,
                                                 std::function<void()> openMicrophoneSettings, fdn::Clock* clock,
                                                 QObject* parent)
    : QObject(parent)
    , m_hasPreviouslyCompleted(hasPreviouslyCompleted)
    , m_onFinish(std::move(onFinish))
    , m_analytics(std::move(analytics))
    , m_microphoneService(std::move(microphoneService))
    , m_isMicrophoneAuthorized(std::move(isMicrophoneAuthorized))
    , m_openMicrophoneSettings(std::move(openMicrophoneSettings))
    , m_clock(clock ? clock : &fdn::defaultClock())
    , m_levelMeter(std::make_unique<AppUI::AudioMeter>())
{
    if (!m_isMicrophoneAuthorized)
        m_isMicrophoneAuthorized = [service = m_microphoneService] { return service->isMicrophoneAuthorized(); };
    if (!m_openMicrophoneSettings)
        m_openMicrophoneSettings = [service = m_microphoneService] { service->openMicrophoneSettings(); };
    connect(this, &ViewModel::didDetectAudioChanged, this, &ViewModel::canContinueChanged);
    connect(this, &ViewModel::hasPreviouslyCompletedChanged, this, &ViewModel::canContinueChanged);
    connect(this, &ViewModel::selectedDeviceUIDChanged, this, &ViewModel::devicesChanged);
}

ViewModel::~OnboardingMicrophoneTestNodeViewModel() = default;

void ViewModel::setAudioLevel(float level)
{
    m_levelMeter->setAveragePower(double(level));
    // A NaN never equals anything, so it always notifies.
    if (level == m_audioLevel)
        return;
    m_audioLevel = level;
    Q_EMIT audioLevelChanged();
}

void ViewModel::setDidDetectAudio(bool detected)
{
    if (detected == m_didDetectAudio)
        return;
    m_didDetectAudio = detected;
    Q_EMIT didDetectAudioChanged();
}

void ViewModel::setPreviouslyCompleted(bool completed)
{
    if (completed == m_hasPreviouslyCompleted)
        return;
    m_hasPreviouslyCompleted = completed;
    Q_EMIT hasPreviouslyCompletedChanged();
}

void ViewModel::setNoAudioWarning(bool shown)
{
    if (shown == m_showNoAudioWarning)
        return;
    m_showNoAudioWarning = shown;
    Q_EMIT showNoAudioWarningChanged();
}

void ViewModel::setPermissionError(bool shown)
{
    if (shown == m_showMicPermissionError)
        return;
    m_showMicPermissionError = shown;
    Q_EMIT showMicPermissionErrorChanged();
}

void ViewModel::setDevices(QList<Device> devices)
{
    if (devices == m_devices)
        return;
    m_devices = std::move(devices);
    Q_EMIT devicesChanged();
}

void ViewModel::setSelectedDeviceUID(std::optional<QString> uid)
{
    if (uid == m_selectedDeviceUID)
        return;
    m_selectedDeviceUID = std::move(uid);
    Q_EMIT selectedDeviceUIDChanged();
}

bool ViewModel::hasDevice(const std::optional<QString>& uid) const
{
    return uid && firstMatching(m_devices, [&](const Device& d) { return d.id == *uid; });
}

QVariantList ViewModel::deviceRows() const
{
    QVariantList rows;
    for (const Device& device : m_devices) {
        rows.append(QVariantMap{{QStringLiteral("id"), device.id},
                                {QStringLiteral("name"), device.name},
                                {QStringLiteral("isDefault"), device.isDefault},
                                {QStringLiteral("selected"), m_selectedDeviceUID == device.id}});
    }
    return rows;
}

QString ViewModel::selectedDeviceName() const
{
    for (const Device& device : m_devices) {
        if (m_selectedDeviceUID == device.id)
            return device.name;
    }
    for (const Device& device : m_devices) {
        if (device.isDefault)
            return device.name;
    }
    return QStringLiteral("Default");
}

void ViewModel::start()
{
    m_startTask.replace(fdn::mainExecutor(),
                        [this](std::stop_token token) -> QCoro::Task<void> { return runStart(std::move(token)); });
}

// The slot that runs this is the model's own: stop() and the model's end cancel it, and every
// wait below is followed by a look at the token before the model is touched again.
QCoro::Task<void> ViewModel::runStart(std::stop_token token)
{
    if (token.stop_requested())
        co_return;
    const std::shared_ptr<OnboardingMicrophoneService> service = m_microphoneService;
    if (!m_stopTask.isFinished()) {
        const fdn::TaskHandle<void> previousStop = std::exchange(m_stopTask, {});
        co_await previousStop.value();
    }
    if (token.stop_requested())
        co_return;
    setAudioLevel(0);
    setDidDetectAudio(false);
    setNoAudioWarning(false);
    checkMicrophonePermission();

    if (m_selectionSource != MicrophoneSelectionSource::explicitChoice) {
        std::optional<QString> saved = co_await service->savedDeviceUID();
        if (token.stop_requested())
            co_return;
        m_selectionSource = saved ? MicrophoneSelectionSource::saved : MicrophoneSelectionSource::automatic;
        setSelectedDeviceUID(std::move(saved));
    }
    co_await loadDevices();
    if (token.stop_requested())
        co_return;
    startDeviceChangeMonitoring();
    co_await meterChosenDevice(std::move(token));
}

QCoro::Task<void> ViewModel::loadDevices()
{
    QPointer<ViewModel> self(this);
    const std::shared_ptr<OnboardingMicrophoneService> service = m_microphoneService;
    QList<Device> devices = co_await service->availableDevices();
    if (!self)
        co_return;
    setDevices(std::move(devices));
    if (m_devices.isEmpty())
        co_return;
    if (hasDevice(m_selectedDeviceUID) && m_selectionSource != MicrophoneSelectionSource::automatic)
        co_return;
    const bool clamshell = co_await service->isClamshellModeActive();
    if (!self)
        co_return;
    m_selectionSource = MicrophoneSelectionSource::automatic;
    setSelectedDeviceUID(preferredMicrophoneID(m_devices, clamshell));
}

void ViewModel::scheduleRestart()
{
    m_restartTask.replace(fdn::mainExecutor(), [this](std::stop_token token) -> QCoro::Task<void> {
        return restartMonitoring(std::move(token));
    });
}

QCoro::Task<void> ViewModel::restartMonitoring(std::stop_token token)
{
    // A restart queued just before the model went still starts: it must not touch the model then.
    if (token.stop_requested())
        co_return;
    const std::shared_ptr<OnboardingMicrophoneService> service = m_microphoneService;
    m_levelTask.cancel();
    co_await service->stopLevelMonitoring();
    if (token.stop_requested())
        co_return;
    co_await meterChosenDevice(std::move(token));
}

// Metering moves to the chosen device; a start undone when the caller was cancelled meanwhile.
QCoro::Task<void> ViewModel::meterChosenDevice(std::stop_token token)
{
    const std::shared_ptr<OnboardingMicrophoneService> service = m_microphoneService;
    co_await service->selectDevice(m_selectedDeviceUID.value_or(QString()));
    if (token.stop_requested())
        co_return;
    co_await service->startLevelMonitoring();
    if (token.stop_requested()) {
        co_await service->stopLevelMonitoring();
        co_return;
    }
    startLevelMonitoring();
    startNoAudioTimer();
}

void ViewModel::startLevelMonitoring()
{
    m_levelTask.replace(fdn::mainExecutor(), [self = QPointer(this)](std::stop_token token) -> QCoro::Task<void> {
        if (!self)
            co_return;
        fdn::AsyncStream<float> levels = self->m_microphoneService->audioLevels();
        auto show = [](ViewModel& model, float level) {
            model.setAudioLevel(level);
            // NaN and negative levels are no sound; the comparison fails for NaN.
            if (!model.m_didDetectAudio && level > detectionThreshold) {
                model.setDidDetectAudio(true);
                model.setNoAudioWarning(false);
                model.m_noAudioTask.cancel();
            }
        };
        co_await fdn::forEachWhileAlive(self, std::move(levels), token, show);
    });
}

void ViewModel::startDeviceChangeMonitoring()
{
    m_deviceChangeTask.replace(fdn::mainExecutor(),
                               [self = QPointer(this)](std::stop_token token) -> QCoro::Task<void> {
                                   if (!self)
                                       co_return;
                                   fdn::AsyncStream<DeviceChange> changes = self->m_microphoneService->deviceChanges();
                                   while (auto change = co_await changes.next(token)) {
                                       if (token.stop_requested() || !self)
                                           co_return;
                                       const std::optional<QString> before = self->m_selectedDeviceUID;
                                       co_await self->loadDevices();
                                       if (token.stop_requested() || !self)
                                           co_return;
                                       if (self->m_selectedDeviceUID != before)
                                           self->scheduleRestart();
                                   }
                               });
}

void ViewModel::startNoAudioTimer()
{
    m_noAudioTask.cancel();
    if (m_didDetectAudio)
        return;
    setNoAudioWarning(false);
    m_noAudioTask.replace(fdn::mainExecutor(),
                          [self = QPointer(this), clock = m_clock,
                           timeout = m_noAudioTimeout](std::stop_token token) -> QCoro::Task<void> {
                              try {
                                  co_await clock->sleepContinuous(timeout, token);
                              } catch (const fdn::CancellationError&) {
                              }
                              if (!self || token.stop_requested() || self->m_didDetectAudio)
                                  co_return;
                              if (self->m_isMicrophoneAuthorized()) {
                                  if (!self->m_showMicPermissionError)
                                      self->setNoAudioWarning(true);
                              } else {
                                  self->checkMicrophonePermission();
                              }
                          });
}

void ViewModel::checkMicrophonePermission()
{
    const bool authorized = m_isMicrophoneAuthorized();
    if (authorized && m_showMicPermissionError) {
        setPermissionError(false);
        scheduleRestart();
    } else if (!authorized && !m_showMicPermissionError) {
        m_noAudioTask.cancel();
        setNoAudioWarning(false);
        setPermissionError(true);
    }
}

void ViewModel::dismissPermissionError()
{
    if (!m_showMicPermissionError)
        return;
    setPermissionError(false);
    startNoAudioTimer();
}

void ViewModel::grantPermission()
{
    m_analytics.track(OnboardingAnalyticEvent::onboarding_button_clicked,
                      {{QStringLiteral("button_name"), QStringLiteral("grant_mic_permission")}});
    openMicrophoneSettings();
}

void ViewModel::openMicrophoneSettings()
{
    m_openMicrophoneSettings();
}

void ViewModel::handleDeviceSelection(const QString& uid)
{
    const bool listed = hasDevice(uid);
    const std::optional<QString> resolved = listed ? std::optional<QString>(uid) : fallbackMicrophoneID(m_devices);
    const std::optional<QString> previous = m_selectedDeviceUID;
    const MicrophoneSelectionSource previousSource = m_selectionSource;
    setSelectedDeviceUID(resolved);
    if (!listed)
        m_selectionSource = MicrophoneSelectionSource::automatic;
    else if (previousSource == MicrophoneSelectionSource::explicitChoice || resolved != previous)
        m_selectionSource = MicrophoneSelectionSource::explicitChoice;
    m_analytics.track(OnboardingAnalyticEvent::onboarding_button_clicked,
                      {{QStringLiteral("button_name"), QStringLiteral("device_selected")},
                       {QStringLiteral("device_uid"), analyticsDeviceID(resolved)}});
    if (resolved == previous)
        return;
    scheduleRestart();
}

void ViewModel::handleContinue()
{
    const std::optional<QString> kept = m_selectionSource != MicrophoneSelectionSource::automatic
            && hasDevice(m_selectedDeviceUID)
        ? m_selectedDeviceUID
        : std::nullopt;
    m_analytics.track(OnboardingAnalyticEvent::onboarding_screen_result,
                      {{QStringLiteral("result"), QStringLiteral("complete")},
                       {QStringLiteral("device_uid"), analyticsDeviceID(kept)}});
    if (!m_hasTrackedMicrophoneTested) {
        m_hasTrackedMicrophoneTested = true;
        m_analytics.track(QStringLiteral("Microphone Tested"),
                          {{QStringLiteral("is_onboarding"), QStringLiteral("true")}});
    }
    fdn::spawn(fdn::mainExecutor(), [service = m_microphoneService, kept](std::stop_token) -> QCoro::Task<void> {
        co_await service->saveDeviceUID(kept.value_or(QString()));
    });
    setPreviouslyCompleted(true);
    m_levelTask.cancel();
    m_deviceChangeTask.cancel();
    m_restartTask.cancel();
    m_noAudioTask.cancel();
    if (m_onFinish)
        m_onFinish(NodeFinishResult{});
}

void ViewModel::stop()
{
    setAudioLevel(0);
    setDidDetectAudio(false);
    m_startTask.cancel();
    m_levelTask.cancel();
    m_deviceChangeTask.cancel();
    m_restartTask.cancel();
    m_noAudioTask.cancel();
    m_stopTask = fdn::spawn(fdn::mainExecutor(), [service = m_microphoneService](std::stop_token) -> QCoro::Task<void> {
        co_await service->stopLevelMonitoring();
    });
}

} // namespace OnboardingFlow
