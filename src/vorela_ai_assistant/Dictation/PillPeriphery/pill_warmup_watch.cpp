#include "Dictation/PillPeriphery/pill_warmup_watch.h"

#include "Dictation/PillPeriphery/pill_banner_strings.h"
#include "Foundation/errors.h"
#include "Foundation/executor.h"
#include "LoggingSupport/redacted.h"

namespace vorela {

namespace {

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Device names can name their owner ("Anna's headset"): logs carry them redacted.
QString deviceNameText(const std::optional<AudioRecordingKit::AudioInputDevice>& device, const QString& absent)
{
    return device ? LoggingSupport::Redacted<QString>(device->name).description() : absent;
}

} // namespace

QString inputDeviceKey(const AudioRecordingKit::AudioInputDevice& device)
{
    return device.uid ? *device.uid : QString::number(device.id);
}

BannerContent makeSlowMicrophoneBanner(bool builtInAvailable, std::function<void()> onChangeMicrophone)
{
    BannerContent content;
    content.badge = BannerContent::Badge{pillBannerString("banner.headsUpBadge"), QStringLiteral("dialog-warning"),
                                         BannerContent::Badge::Style::neutral};
    content.title = pillBannerString("dictation.slowMic.title");
    content.body = builtInAvailable ? pillBannerString("dictation.slowMic.body.builtIn")
                                    : pillBannerString("dictation.slowMic.body.generic");
    content.primaryAction = BannerContent::Action{pillBannerString("dictation.slowMic.changeMic"),
                                                  QStringLiteral("slow_microphone_change_mic"),
                                                  std::move(onChangeMicrophone)};
    content.isDismissible = true;
    content.autoDismissAfter = PillWarmupWatch::tipAutoDismissSeconds;
    return content;
}

std::shared_ptr<PillWarmupWatch> PillWarmupWatch::create(std::weak_ptr<PillWarmupHost> host, fdn::Logger logger,
                                                         fdn::Clock& clock)
{
    return std::shared_ptr<PillWarmupWatch>(new PillWarmupWatch(std::move(host), std::move(logger), clock));
}

PillWarmupWatch::PillWarmupWatch(std::weak_ptr<PillWarmupHost> host, fdn::Logger logger, fdn::Clock& clock)
    : m_host(std::move(host))
    , m_logger(std::move(logger))
    , m_clock(clock)
{
}

void PillWarmupWatch::startSlowWarmupWatch()
{
    if (m_watchTask)
        return;
    const auto host = m_host.lock();
    if (!host)
        return;
    m_watchStartedAt = m_clock.uptimeNow();
    m_loggedCaptureLive = false;
    const std::optional<AudioRecordingKit::AudioInputDevice> device = host->watchedInputDevice();
    m_logger.info(QStringLiteral("[SLOW-MIC] watch started: device=")
                  + deviceNameText(device, QStringLiteral("unknown")) + QStringLiteral(" type=")
                  + (device ? AudioRecordingKit::caseName(device->deviceType) : QStringLiteral("nil"))
                  + QStringLiteral(" isCaptureLiveAtStart=") + boolText(host->observedCapture().isCaptureLive));
    std::weak_ptr<PillWarmupWatch> weak = weak_from_this();
    m_watchTask = fdn::spawn(fdn::mainExecutor(), [weak, clock = &m_clock](std::stop_token stop) -> QCoro::Task<void> {
        try {
            QCoro::Task<void> waiting = clock->sleep(gracePeriod, stop);
            co_await std::move(waiting);
        } catch (const fdn::CancellationError&) {
        }
        if (stop.stop_requested())
            co_return;
        if (const auto self = weak.lock())
            self->raiseSlowWarmupWarningIfNeeded();
    });
}

void PillWarmupWatch::stopSlowWarmupWatch()
{
    if (m_watchTask)
        m_watchTask->cancel();
    m_watchTask.reset();
    m_watchStartedAt.reset();
}

void PillWarmupWatch::logCaptureLiveTransitionIfNeeded()
{
    if (m_loggedCaptureLive || !m_watchStartedAt)
        return;
    const auto host = m_host.lock();
    if (!host || !host->observedCapture().isCaptureLive)
        return;
    m_loggedCaptureLive = true;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(m_clock.uptimeNow() - *m_watchStartedAt);
    m_logger.info(
        QStringLiteral("[SLOW-MIC] isCaptureLive flipped true %1ms after recording start").arg(elapsed.count()));
}

void PillWarmupWatch::raiseSlowWarmupWarningIfNeeded()
{
    const auto host = m_host.lock();
    if (!host)
        return;
    const DictationFlow::DictationState state = host->currentDictationState();
    if (state.stateCase() != DictationFlow::DictationState::Case::recording) {
        m_logger.info(QStringLiteral("[SLOW-MIC] skip at grace: state=") + state.description()
                      + QStringLiteral(" not recording"));
        return;
    }
    const std::optional<AudioRecordingKit::AudioInputDevice> device = host->watchedInputDevice();
    const bool isCaptureLive = host->observedCapture().isCaptureLive;
    bool builtInAvailable = false;
    for (const AudioRecordingKit::AudioInputDevice& candidate : host->availableInputDevices())
        builtInAvailable = builtInAvailable || candidate.isInternalMicrophone();
    const bool rateLimited = device && m_warnedDeviceKeys.contains(inputDeviceKey(*device));
    m_logger.info(QStringLiteral("[SLOW-MIC] grace reached: isCaptureLive=") + boolText(isCaptureLive)
                  + QStringLiteral(" device=") + deviceNameText(device, QStringLiteral("nil"))
                  + QStringLiteral(" isInternal=")
                  + (device ? boolText(device->isInternalMicrophone()) : QStringLiteral("nil"))
                  + QStringLiteral(" builtInAvailable=") + boolText(builtInAvailable) + QStringLiteral(" rateLimited=")
                  + boolText(rateLimited));
    if (isCaptureLive || !device || device->isInternalMicrophone() || rateLimited) {
        m_logger.info("[SLOW-MIC] no warning raised (see grace inputs above)");
        return;
    }
    // Not remembered as warned: the tip may come at the device's first dictation after onboarding.
    if (host->isOnboardingPracticeShown()) {
        m_logger.info("[SLOW-MIC] not presented: over the onboarding practice");
        return;
    }
    BannerServiceType* banners = host->bannerService();
    std::weak_ptr<PillWarmupHost> weakHost = m_host;
    BannerContent content = makeSlowMicrophoneBanner(builtInAvailable, [weakHost] {
        if (const auto alive = weakHost.lock())
            alive->openMicrophoneSelection();
    });
    const bool presented = banners && banners->showIfIdle(std::move(content), bannerId, host->pillTipPlacement(), {});
    if (!presented) {
        m_logger.info("[SLOW-MIC] not presented: banner slot busy");
        return;
    }
    m_warnedDeviceKeys.insert(inputDeviceKey(*device));
    m_logger.info(QStringLiteral("[SLOW-MIC] banner presented device=")
                  + deviceNameText(device, QStringLiteral("nil")));
}

void PillWarmupWatch::startAudioLevelMonitoring()
{
    const auto host = m_host.lock();
    if (!host || host->audioLevelTask().isRunning())
        return;
    std::weak_ptr<PillWarmupWatch> weak = weak_from_this();
    host->audioLevelTask().replace(fdn::mainExecutor(), [weak](std::stop_token stop) { return pollLoop(weak, stop); });
}

QCoro::Task<void> PillWarmupWatch::pollLoop(std::weak_ptr<PillWarmupWatch> weak, std::stop_token stop)
{
    fdn::Clock* clock = nullptr;
    while (!stop.stop_requested()) {
        {
            const auto self = weak.lock();
            if (!self)
                co_return;
            clock = &self->m_clock;
            const auto host = self->m_host.lock();
            if (!host)
                co_return;
            const PillWarmupHost::ObservedCapture observed = host->observedCapture();
            if (!observed.isActiveOrCancelled)
                co_return;
            ++self->m_pollingTicks;
            host->setPanelAudioLevel(observed.audioLevel);
            host->setPanelCaptureLive(observed.isCaptureLive);
            self->logCaptureLiveTransitionIfNeeded();
            host->refreshRecordingSignalTooltip();
        }
        try {
            QCoro::Task<void> waiting = clock->sleep(pollingPeriod, stop);
            co_await std::move(waiting);
        } catch (const fdn::CancellationError&) {
        }
    }
}

void PillWarmupWatch::stopAudioLevelMonitoring()
{
    if (const auto host = m_host.lock())
        host->audioLevelTask().cancel();
}

void PillWarmupWatch::keepWarnedDevices(const std::vector<AudioRecordingKit::AudioInputDevice>& present)
{
    QSet<QString> keys;
    for (const AudioRecordingKit::AudioInputDevice& device : present)
        keys.insert(inputDeviceKey(device));
    m_warnedDeviceKeys.intersect(keys);
}

} // namespace vorela
