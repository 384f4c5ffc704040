#include "Dictation/PillPeriphery/pill_banners.h"

#include "Analytics/analytics_service.h"
#include "Dictation/Session/Orchestrator/dictation_input_devices.h"
#include "Dictation/PillPeriphery/pill_banner_strings.h"
#include "Foundation/clock.h"
#include "Foundation/executor.h"
#include "Foundation/task.h"
#include "LoggingSupport/redacted.h"
#include "Settings/dictation_user_settings.h"

#include <algorithm>

namespace vorela {

using AudioRecordingKit::AudioInputDevice;
using AudioRecordingKit::AudioInputDeviceType;
using DictationFlow::DictationPillMode;
using DictationFlow::DictationState;

namespace {

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString sessionIdText(const std::optional<QUuid>& sessionId)
{
    return sessionId ? sessionId->toString(QUuid::WithoutBraces).toUpper() : QStringLiteral("undefined");
}

QString warningCaseName(DictationFlow::DictationMicrophoneWarning warning)
{
    switch (warning) {
    case DictationFlow::DictationMicrophoneWarning::clamshellModeBuiltInMicrophone:
        return QStringLiteral("clamshellModeBuiltInMicrophone");
    case DictationFlow::DictationMicrophoneWarning::mutedInputDevice:
        return QStringLiteral("mutedInputDevice");
    case DictationFlow::DictationMicrophoneWarning::savedMicrophoneUnavailable:
        return QStringLiteral("savedMicrophoneUnavailable");
    case DictationFlow::DictationMicrophoneWarning::microphonePermissionDenied:
        return QStringLiteral("microphonePermissionDenied");
    case DictationFlow::DictationMicrophoneWarning::noInputDeviceAvailable:
        break;
    }
    return QStringLiteral("noInputDeviceAvailable");
}

bool isRecording(const DictationState& state)
{
    return state.stateCase() == DictationState::Case::recording;
}

} // namespace

bool isBluetoothInputDevice(const AudioInputDevice& device)
{
    return device.deviceType == AudioInputDeviceType::bluetoothHFP
        || device.deviceType == AudioInputDeviceType::bluetoothA2DP;
}

BannerContent makeInterruptedSavedBanner(std::function<void()> onOpenHome)
{
    BannerContent content;
    content.badge = BannerContent::Badge{pillBannerString("banner.headsUpBadge"), QStringLiteral("dialog-warning"),
                                         BannerContent::Badge::Style::neutral};
    content.title = pillBannerString("dictation.interruptedSaved.title");
    content.body = pillBannerString("dictation.interruptedSaved.message");
    content.primaryAction = BannerContent::Action{pillBannerString("dictation.interruptedSaved.cta"),
                                                  QStringLiteral("dictation_interrupted_saved_open_home"),
                                                  std::move(onOpenHome)};
    content.isDismissible = true;
    content.autoDismissAfter = 10.0;
    return content;
}

DictationInterruptedBannerEventTracker::DictationInterruptedBannerEventTracker(
    std::shared_ptr<AnalyticsService> analyticsService)
    : m_analyticsService(std::move(analyticsService))
{
}

void DictationInterruptedBannerEventTracker::trackShown(const std::optional<QUuid>& sessionId) const
{
    if (m_analyticsService)
        m_analyticsService->logRawEvent(QStringLiteral("Dictation Interrupted Saved Banner Shown"),
                                        {{QStringLiteral("session_id"), sessionIdText(sessionId)}});
}

void DictationInterruptedBannerEventTracker::trackOpenHome(const std::optional<QUuid>& sessionId) const
{
    if (m_analyticsService)
        m_analyticsService->logRawEvent(QStringLiteral("Dictation Interrupted Saved Banner Action Selected"),
                                        {{QStringLiteral("action"), QStringLiteral("open_home")},
                                         {QStringLiteral("session_id"), sessionIdText(sessionId)}});
}

std::shared_ptr<PillBanners> PillBanners::create(std::weak_ptr<PillBannersHost> host,
                                                 std::shared_ptr<AnalyticsService> analyticsService, fdn::Logger logger,
                                                 fdn::Clock& clock)
{
    return std::shared_ptr<PillBanners>(
        new PillBanners(std::move(host), std::move(analyticsService), std::move(logger), clock));
}

PillBanners::PillBanners(std::weak_ptr<PillBannersHost> host, std::shared_ptr<AnalyticsService> analyticsService,
                         fdn::Logger logger, fdn::Clock& clock)
    : m_host(std::move(host))
    , m_analyticsService(std::move(analyticsService))
    , m_logger(std::move(logger))
    , m_clock(clock)
{
}

BluetoothDictationTipEventTracker& PillBanners::bluetoothTipEventTracker()
{
    if (!m_bluetoothTipEventTracker)
        m_bluetoothTipEventTracker = std::make_unique<BluetoothDictationTipEventTracker>(m_analyticsService);
    return *m_bluetoothTipEventTracker;
}

DictationInterruptedBannerEventTracker& PillBanners::interruptedBannerEventTracker()
{
    if (!m_interruptedBannerEventTracker)
        m_interruptedBannerEventTracker = std::make_unique<DictationInterruptedBannerEventTracker>(m_analyticsService);
    return *m_interruptedBannerEventTracker;
}

void PillBanners::maybeShowBluetoothTip()
{
    const auto host = m_host.lock();
    if (!host)
        return;
    const DictationState state = host->currentDictationState();
    if (!isRecording(state)) {
        m_logger.info(QStringLiteral("[BT-TIP] skip: state=") + state.description() + QStringLiteral(" not recording"));
        return;
    }
    if (host->effectivePillMode() == DictationPillMode::dontShow) {
        m_logger.info("[BT-TIP] skip: pillMode=dontShow");
        return;
    }
    const std::optional<AudioInputDevice> device = host->tipInputDevice();
    if (!device) {
        m_logger.info("[BT-TIP] skip: no input device resolved (sessionManager.currentInputDevice=nil)");
        return;
    }
    // Device names can name their owner: the log carries them redacted.
    m_logger.info(QStringLiteral("[BT-TIP] entry: device=")
                  + LoggingSupport::Redacted<QString>(device->name).description() + QStringLiteral(" type=")
                  + AudioRecordingKit::caseName(device->deviceType) + QStringLiteral(" isBluetooth=")
                  + boolText(isBluetoothInputDevice(*device)));
    std::weak_ptr<PillBanners> weak = weak_from_this();
    fdn::spawn(fdn::mainExecutor(), [weak, device = *device]() { return evaluateBluetoothTip(weak, device); });
}

QCoro::Task<void> PillBanners::evaluateBluetoothTip(std::weak_ptr<PillBanners> weak, AudioInputDevice device)
{
    std::shared_ptr<DictationUserSettings> settings;
    if (const auto self = weak.lock()) {
        if (const auto host = self->m_host.lock())
            settings = host->dictationSettings();
        else
            co_return;
    } else {
        co_return;
    }
    bool suppressed = false;
    double lastShownAt = 0;
    if (settings) {
        QCoro::Task<bool> readingSuppressed = settings->bluetoothTipSuppressed->currentValue();
        suppressed = co_await std::move(readingSuppressed);
        QCoro::Task<double> readingLastShown = settings->bluetoothTipLastShownAt->currentValue();
        lastShownAt = co_await std::move(readingLastShown);
    }
    const auto self = weak.lock();
    const auto host = self ? self->m_host.lock() : nullptr;
    if (!host)
        co_return;

    const QDateTime now = self->m_clock.wallNow();
    std::optional<QDateTime> lastShown;
    if (lastShownAt > 0)
        lastShown = QDateTime::fromMSecsSinceEpoch(qint64(lastShownAt * 1000.0), Qt::UTC);
    const std::optional<DictationFlow::DictationMicrophoneWarning> activeWarning = host->activeMicrophoneWarning();
    const double sinceShown = lastShown ? double(lastShown->msecsTo(now)) / 1000.0 : 0;
    const bool isBluetooth = isBluetoothInputDevice(device);
    self->m_logger.info(
        QStringLiteral("[BT-TIP] eligibility: isBluetooth=") + boolText(isBluetooth) + QStringLiteral(" suppressed=")
        + boolText(suppressed) + QStringLiteral(" lastShownAt=")
        + (lastShown ? lastShown->toString(Qt::ISODate) : QStringLiteral("never"))
        + QStringLiteral(" cooldownRemainingS=")
        + (lastShown ? QString::asprintf("%.0f", std::max(bluetoothTipCooldownSeconds - sinceShown, 0.0))
                     : QStringLiteral("n/a"))
        + QStringLiteral(" activeWarning=") + (activeWarning ? warningCaseName(*activeWarning) : QStringLiteral("nil"))
        + QStringLiteral(" blockingWarning=") + boolText(activeWarning.has_value()));
    if (!isBluetooth || suppressed || activeWarning || (lastShown && sinceShown < bluetoothTipCooldownSeconds)) {
        self->m_logger.info("[BT-TIP] declined by policy (see eligibility above)");
        co_return;
    }
    const DictationState state = host->currentDictationState();
    const DictationPillMode mode = host->effectivePillMode();
    if (!isRecording(state) || mode == DictationPillMode::dontShow) {
        self->m_logger.info(QStringLiteral("[BT-TIP] skip after awaits: state=") + state.description()
                            + QStringLiteral(" pillMode=") + DictationFlow::rawValue(mode));
        co_return;
    }
    BannerContent content = makeBluetoothTipBanner(
        device.name,
        [weak, device] {
        const auto alive = weak.lock();
        if (!alive)
            return;
        alive->bluetoothTipEventTracker().trackActionSelected(BluetoothTipAction::changeMic, device);
        if (const auto aliveHost = alive->m_host.lock())
            aliveHost->openMicrophoneSelection();
        },
        [weak, device] {
        const auto alive = weak.lock();
        if (!alive)
            return;
        alive->bluetoothTipEventTracker().trackActionSelected(BluetoothTipAction::dontShowAgain, device);
        fdn::spawn(fdn::mainExecutor(), [weak]() -> QCoro::Task<void> {
            const auto stillAlive = weak.lock();
            const auto aliveHost = stillAlive ? stillAlive->m_host.lock() : nullptr;
            const auto aliveSettings = aliveHost ? aliveHost->dictationSettings() : nullptr;
            if (!aliveSettings)
                co_return;
            QCoro::Task<void> writing = aliveSettings->bluetoothTipSuppressed->set(true);
            co_await std::move(writing);
        });
    });
    BannerServiceType* banners = host->bannerService();
    const bool presented = banners
        && banners->showIfIdle(std::move(content), bluetoothTipId, host->pillTipPlacement(),
                               [weak, device](BannerDismissReason reason) {
        if (const auto alive = weak.lock())
            alive->bluetoothTipDismissed(reason, device);
           });
    if (!presented) {
        self->m_logger.info("[BT-TIP] not presented: banner slot busy (bannerService.showIfIdle returned false)");
        co_return;
    }
    self->m_logger.info("[BT-TIP] presented");
    self->m_isBluetoothTipVisible = true;
    host->bluetoothTipVisibilityChanged(true);
    if (settings) {
        QCoro::Task<void> writing = settings->bluetoothTipLastShownAt->set(double(now.toMSecsSinceEpoch()) / 1000.0);
        co_await std::move(writing);
    }
    if (const auto alive = weak.lock())
        alive->bluetoothTipEventTracker().trackShown(device);
}

void PillBanners::bluetoothTipDismissed(BannerDismissReason reason, const AudioInputDevice& device)
{
    m_isBluetoothTipVisible = false;
    if (const auto host = m_host.lock())
        host->bluetoothTipVisibilityChanged(false);
    if (reason == BannerDismissReason::closeButton)
        bluetoothTipEventTracker().trackActionSelected(BluetoothTipAction::closed, device);
    else if (reason == BannerDismissReason::autoDismiss)
        bluetoothTipEventTracker().trackActionSelected(BluetoothTipAction::autoDismissed, device);
}

void PillBanners::maybeShowInterruptedBanner(const PillStateEvent& event)
{
    if (event.state != DictationState::idle(DictationFlow::DictationIdleContext::micDisconnected()))
        return;
    const auto host = m_host.lock();
    if (!host || host->currentDictationState() == event.state)
        return;
    if (!event.lastTranscription || event.lastTranscription->trimmed().isEmpty())
        return;
    const std::optional<QUuid> sessionId = event.sessionId ? event.sessionId : host->currentSessionId();
    std::weak_ptr<PillBanners> weak = weak_from_this();
    BannerContent content = makeInterruptedSavedBanner([weak, sessionId] {
        const auto alive = weak.lock();
        if (!alive)
            return;
        alive->interruptedBannerEventTracker().trackOpenHome(sessionId);
        if (const auto aliveHost = alive->m_host.lock())
            aliveHost->openHomePage();
    });
    if (BannerServiceType* banners = host->bannerService())
        banners->show(std::move(content), interruptedBannerId, host->pillTipPlacement());
    interruptedBannerEventTracker().trackShown(sessionId);
}

} // namespace vorela
