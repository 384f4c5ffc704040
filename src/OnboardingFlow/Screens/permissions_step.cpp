#include "OnboardingFlow/Screens/permissions_step.h"

#include "OnboardingFlow/onboarding_resources.h"

#include "Foundation/executor.h"
#include "Foundation/follow.h"
#include "Foundation/log.h"

#include <QPointer>
#include <QVariantMap>

#include <utility>

namespace OnboardingFlow {
namespace {

const QString flowProperty = QStringLiteral("flow");
const QString voiceDictation = QStringLiteral("voice_dictation");

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString statusText(bool granted)
{
    return granted ? QStringLiteral("granted") : QStringLiteral("denied");
}

bool authorized(PermissionAuthorization status)
{
    return status == PermissionAuthorization::authorized;
}

} // namespace

QString rawValue(AccessibilityVerificationState::Kind kind)
{
    using Kind = AccessibilityVerificationState::Kind;
    switch (kind) {
    case Kind::verifying:
        return QStringLiteral("verifying");
    case Kind::unverified:
        return QStringLiteral("unverified");
    case Kind::confirmingGrant:
        return QStringLiteral("confirmingGrant");
    case Kind::verified:
        return QStringLiteral("verified");
    case Kind::needsRelaunch:
        return QStringLiteral("needsRelaunch");
    case Kind::failedAfterRelaunch:
        return QStringLiteral("failedAfterRelaunch");
    }
    return {};
}

OnboardingPermissionsNodeViewModel::OnboardingPermissionsNodeViewModel(Inputs inputs, QObject* parent)
    : QObject(parent)
    , m_selectedUseCases(std::move(inputs.selectedUseCases))
    , m_onFinish(std::move(inputs.onFinish))
    , m_analytics(std::move(inputs.analytics))
    , m_accessibilityPermitting(inputs.accessibilityPermitting ? std::move(inputs.accessibilityPermitting)
                                                               : std::make_shared<NoOpAccessibilityPermitting>())
    , m_onRequestRelaunch(std::move(inputs.onRequestRelaunch))
    , m_services(inputs.services.withDefaults())
    , m_clock(inputs.clock ? *inputs.clock : fdn::defaultClock())
{
    m_requiresMicrophone = m_selectedUseCases.contains(QStringLiteral("dictate"));
    m_accessibilityGranted = m_accessibilityPermitting->isGranted();
    const Statuses statuses = readStatuses();
    m_microphoneGranted = authorized(statuses.microphone);
    m_speechRecognitionGranted = authorized(statuses.speechRecognition);
    m_screenRecordingGranted = statuses.screenRecording;
    m_microphonePromptWillAppear = statuses.microphone == PermissionAuthorization::notDetermined;
    m_speechRecognitionPromptWillAppear = statuses.speechRecognition == PermissionAuthorization::notDetermined;
    m_activePermission = PermissionType::accessibility;
    for (const PermissionType permission : requiredPermissions()) {
        if (!isGranted(permission)) {
            m_activePermission = permission;
            break;
        }
    }
}

OnboardingPermissionsNodeViewModel::~OnboardingPermissionsNodeViewModel()
{
    for (const auto* task : {&m_pollTimer, &m_accessibilityObserver, &m_verificationTask, &m_grantConfirmationTask,
                             &m_micRequestTask, &m_relaunchSafetyNet})
        task->cancel();
}

template<typename T>
void OnboardingPermissionsNodeViewModel::write(T& field, const T& value)
{
    if (field == value)
        return;
    field = value;
    Q_EMIT stateChanged();
}

QList<PermissionType> OnboardingPermissionsNodeViewModel::requiredPermissions() const
{
    const bool dictate = m_selectedUseCases.contains(QStringLiteral("dictate"));
    const bool listen = m_selectedUseCases.contains(QStringLiteral("listen"));
    const bool legacy = m_services.includeLegacySpeechRecognition;
    QList<PermissionType> out{PermissionType::accessibility};
    if (dictate || listen) {
        if (dictate)
            out.append(PermissionType::microphone);
        if (dictate && legacy)
            out.append(PermissionType::speechRecognition);
        return out;
    }
    out.append(PermissionType::microphone);
    if (legacy)
        out.append(PermissionType::speechRecognition);
    return out;
}

bool OnboardingPermissionsNodeViewModel::isGranted(PermissionType permission) const
{
    switch (permission) {
    case PermissionType::accessibility:
        return m_accessibilityGranted;
    case PermissionType::microphone:
        return m_microphoneGranted;
    case PermissionType::screenRecording:
        return m_screenRecordingGranted;
    case PermissionType::speechRecognition:
        return m_speechRecognitionGranted;
    }
    return false;
}

bool OnboardingPermissionsNodeViewModel::needsSystemSettings(PermissionType permission) const
{
    if (permission == PermissionType::microphone)
        return !m_microphoneGranted && !m_microphonePromptWillAppear;
    if (permission == PermissionType::speechRecognition)
        return !m_speechRecognitionGranted && !m_speechRecognitionPromptWillAppear;
    return false;
}

bool OnboardingPermissionsNodeViewModel::needsRestartForMicrophone() const
{
    return m_microphoneRevokedMidSession && !m_microphoneGranted && !m_microphonePromptWillAppear;
}

QString OnboardingPermissionsNodeViewModel::subtitle(PermissionType permission) const
{
    if (needsSystemSettings(permission)) {
        if (permission == PermissionType::microphone) {
            if (needsRestartForMicrophone())
                return QStringLiteral("The microphone went away while Vorela was running. Restart Vorela and it will "
                                      "look for it again, picking up right where you left off.");
            return QStringLiteral("Vorela can't record from a microphone. Connect one, or turn it on in Settings "
                                  "\u2192 Sound \u2192 Input, then come back.");
        }
        if (permission == PermissionType::speechRecognition)
            return QStringLiteral("Speech recognition isn't set up. Vorela needs its on-device speech model for "
                                  "offline dictation.");
        return {};
    }
    switch (permission) {
    case PermissionType::microphone:
        return QStringLiteral(
            "Enable microphone access to type with your voice. It's only used while you're actively dictating.");
    case PermissionType::screenRecording:
        return QStringLiteral("Vorela never records your screen. This permission lets it snapshot the area you drag "
                              "to select, then turn that text into audio");
    case PermissionType::speechRecognition:
        return localizedString(QStringLiteral("onboarding.permissions.speechRecognition.subtitle"));
    case PermissionType::accessibility:
        break;
    }
    const bool dictate = m_selectedUseCases.contains(QStringLiteral("dictate"));
    const bool listen = m_selectedUseCases.contains(QStringLiteral("listen"));
    if (dictate && listen)
        return QStringLiteral("This lets Vorela put your spoken words into the right text box and read highlighted "
                              "text to generate audio");
    if (listen)
        return QStringLiteral("This lets Vorela read highlighted text to generate audio");
    if (dictate)
        return QStringLiteral("This lets Vorela put your spoken words into the right text box");
    return QStringLiteral("Enable accessibility access so Vorela can read and write text inside your favorite apps");
}

QString OnboardingPermissionsNodeViewModel::buttonTitle(PermissionType permission) const
{
    if (permission == PermissionType::microphone && needsRestartForMicrophone())
        return QStringLiteral("Restart Vorela");
    if (needsSystemSettings(permission))
        return QStringLiteral("Open System Settings");
    return QStringLiteral("Allow Access");
}

bool OnboardingPermissionsNodeViewModel::showsButton(PermissionType permission) const
{
    if (permission == PermissionType::microphone && needsRestartForMicrophone())
        return true;
    if (!needsSystemSettings(permission))
        return true;
    return m_services.privacySettings->canOpen(
        permission == PermissionType::microphone ? PrivacyPane::microphone : PrivacyPane::speechRecognition);
}

bool OnboardingPermissionsNodeViewModel::canContinue() const
{
    return m_accessibilityGranted && m_accessibilityVerification.is(AccessibilityVerificationState::Kind::verified)
        && (!m_requiresMicrophone || m_microphoneGranted);
}

bool OnboardingPermissionsNodeViewModel::allGranted() const
{
    for (const PermissionType permission : requiredPermissions()) {
        if (!isGranted(permission))
            return false;
    }
    return true;
}

bool OnboardingPermissionsNodeViewModel::canOpenAccessibilitySettings() const
{
    return m_services.privacySettings->canOpen(PrivacyPane::accessibility);
}

QVariantList OnboardingPermissionsNodeViewModel::cards() const
{
    struct Look
    {
        const char* title;
        const char* icon;
        const char* image;
    };
    auto look = [](PermissionType permission) -> Look {
        switch (permission) {
        case PermissionType::accessibility:
            return {"Allow accessibility access", "macwindow.on.rectangle", "onboarding_permission_accessibility"};
        case PermissionType::microphone:
            return {"Allow access to the microphone", "mic", ""};
        case PermissionType::screenRecording:
            return {"Allow screen recording access", "rectangle.dashed.badge.record", ""};
        case PermissionType::speechRecognition:
            return {"Allow speech recognition", "waveform", ""};
        }
        return {"", "", ""};
    };
    QVariantList out;
    for (const PermissionType permission : requiredPermissions()) {
        const Look l = look(permission);
        const bool granted = isGranted(permission);
        out.append(QVariantMap{
            {QStringLiteral("permission"), rawValue(permission)},
            {QStringLiteral("title"), QString::fromUtf8(l.title)},
            {QStringLiteral("subtitle"), subtitle(permission)},
            {QStringLiteral("allowTitle"), buttonTitle(permission)},
            {QStringLiteral("showsAllow"), showsButton(permission)},
            {QStringLiteral("iconName"), QString::fromUtf8(l.icon)},
            {QStringLiteral("imageName"), QString::fromUtf8(l.image)},
            {QStringLiteral("isGranted"), granted},
            {QStringLiteral("isActive"), !granted && permission == m_activePermission},
            {QStringLiteral("verification"),
             permission == PermissionType::accessibility ? rawValue(m_accessibilityVerification.kind) : QString()},
        });
    }
    return out;
}

OnboardingPermissionsNodeViewModel::Statuses OnboardingPermissionsNodeViewModel::readStatuses() const
{
    return Statuses{m_services.microphone->authorization(), m_services.speechRecognition->authorization(),
                    m_services.screenRecording->isGranted()};
}

void OnboardingPermissionsNodeViewModel::track(OnboardingAnalyticEvent event,
                                               const AnalyticsProperties& properties) const
{
    m_analytics.track(event, properties);
}

void OnboardingPermissionsNodeViewModel::trackDictationFlow(OnboardingAnalyticEvent event,
                                                            const AnalyticsProperties& extra) const
{
    AnalyticsProperties properties{{flowProperty, voiceDictation}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        properties.insert(it.key(), it.value());
    m_analytics.track(event, properties);
}

AnalyticsProperties OnboardingPermissionsNodeViewModel::verificationProperties(bool afterRelaunch) const
{
    return {{QStringLiteral("attempts"), QString::number(m_verificationAttemptsMade)},
            {QStringLiteral("after_relaunch"), boolText(afterRelaunch)},
            {flowProperty, voiceDictation}};
}

// Statuses and accessibility reports.

void OnboardingPermissionsNodeViewModel::applyStatuses(const Statuses& statuses)
{
    applyAccessibilityTrust(m_accessibilityPermitting->isGranted());

    const bool microphone = authorized(statuses.microphone);
    if (microphone != m_microphoneGranted) {
        trackDictationFlow(OnboardingAnalyticEvent::allow_microphone_access_result,
                           {{QStringLiteral("permission_status"), statusText(microphone)}});
        if (m_microphoneGranted)
            write(m_microphoneRevokedMidSession, true);
        if (microphone)
            write(m_microphoneRevokedMidSession, false);
        write(m_microphoneGranted, microphone);
    }

    const bool speech = authorized(statuses.speechRecognition);
    if (speech != m_speechRecognitionGranted) {
        trackDictationFlow(OnboardingAnalyticEvent::allow_speech_recognition_access_result,
                           {{QStringLiteral("permission_status"), statusText(speech)}});
        write(m_speechRecognitionGranted, speech);
        if (speech && !m_awaitingScreenRecordingRelaunch)
            m_services.activation->activate();
    }

    if (statuses.screenRecording != m_screenRecordingGranted) {
        track(OnboardingAnalyticEvent::allow_screen_recording_access_result,
              {{QStringLiteral("granted"), boolText(statuses.screenRecording)}});
        m_services.screenRecordingResultMarker->setResultPending(false);
        write(m_screenRecordingGranted, statuses.screenRecording);
    }

    write(m_microphonePromptWillAppear, statuses.microphone == PermissionAuthorization::notDetermined);
    write(m_speechRecognitionPromptWillAppear, statuses.speechRecognition == PermissionAuthorization::notDetermined);
    updateActivePermission();
}

void OnboardingPermissionsNodeViewModel::applyAccessibilityTrust(bool granted)
{
    if (!granted && m_staleRevokeSuppressionDeadline && m_clock.continuousNow() < *m_staleRevokeSuppressionDeadline)
        return;
    if (granted == m_accessibilityGranted)
        return;
    if (granted) {
        handleAccessibilityGranted(std::nullopt);
        return;
    }
    trackDictationFlow(OnboardingAnalyticEvent::allow_accessibility_access_result,
                       {{QStringLiteral("permission_status"), QStringLiteral("denied")}});
    write(m_accessibilityGranted, false);
    m_verificationTask.cancel();
    m_verificationTask = {};
    setVerification(AccessibilityVerificationState::of(AccessibilityVerificationState::Kind::unverified));
    updateActivePermission();
}

void OnboardingPermissionsNodeViewModel::handleAccessibilityGranted(
    std::optional<fdn::ContinuousInstant> ignoreRevokesUntil)
{
    trackDictationFlow(OnboardingAnalyticEvent::allow_accessibility_access_result,
                       {{QStringLiteral("permission_status"), QStringLiteral("granted")}});
    write(m_accessibilityGranted, true);
    m_staleRevokeSuppressionDeadline = ignoreRevokesUntil;
    m_grantConfirmationTask.cancel();
    m_grantConfirmationTask = {};
    m_awaitingAccessibilityGrantReturn = false;
    startVerification();
    if (!m_microphoneGranted && !m_hasTrackedMicrophoneShown) {
        m_hasTrackedMicrophoneShown = true;
        trackDictationFlow(OnboardingAnalyticEvent::allow_microphone_shown);
    }
    updateActivePermission();
}

void OnboardingPermissionsNodeViewModel::updateActivePermission()
{
    for (const PermissionType permission : requiredPermissions()) {
        if (!isGranted(permission)) {
            write(m_activePermission, permission);
            return;
        }
    }
}

void OnboardingPermissionsNodeViewModel::setActivePermissionName(const QString& raw)
{
    if (const auto permission = permissionTypeFromRawValue(raw))
        write(m_activePermission, *permission);
}

// Long-running work. Every task holds the model weakly and looks at its token after each wait.

void OnboardingPermissionsNodeViewModel::startStatusPolling()
{
    m_pollTimer.cancel();
    QPointer<OnboardingPermissionsNodeViewModel> self(this);
    fdn::Clock* clock = &m_clock;
    m_pollTimer = fdn::spawn(fdn::mainExecutor(), [self, clock](std::stop_token token) -> QCoro::Task<void> {
        while (!token.stop_requested()) {
            co_await clock->sleepContinuous(statusPollInterval, token, statusPollInterval);
            if (token.stop_requested() || !self)
                co_return;
            self->refreshStatuses();
        }
    });
}

void OnboardingPermissionsNodeViewModel::refreshStatuses()
{
    applyStatuses(readStatuses());
}

void OnboardingPermissionsNodeViewModel::startAccessibilityObserver()
{
    m_accessibilityObserver.cancel();
    m_accessibilityObserver = fdn::followWhileAlive(
        fdn::mainExecutor(), QPointer(this), m_accessibilityPermitting->grantUpdates(),
        [](OnboardingPermissionsNodeViewModel& self, bool granted) { self.applyAccessibilityTrust(granted); });
}

void OnboardingPermissionsNodeViewModel::startFocusObservers()
{
    m_focusObservers.clear();
    QPointer<OnboardingPermissionsNodeViewModel> self(this);
    m_focusObservers.push_back(m_services.activation->observeDidResignActive([self] {
        if (self && self->m_awaitingScreenRecordingRelaunch && !self->m_didResignWhileAwaiting)
            self->m_didResignWhileAwaiting = true;
    }));
    m_focusObservers.push_back(m_services.activation->observeDidBecomeActive([self] {
        if (!self)
            return;
        self->startGrantConfirmationIfNeeded();
        if (self->m_awaitingScreenRecordingRelaunch && self->m_didResignWhileAwaiting) {
            self->m_awaitingScreenRecordingRelaunch = false;
            self->m_didResignWhileAwaiting = false;
            self->requestRelaunch(QStringLiteral("screen_recording_relaunch"));
        }
    }));
}

void OnboardingPermissionsNodeViewModel::startGrantConfirmationIfNeeded()
{
    if (!m_awaitingAccessibilityGrantReturn || m_accessibilityGranted || running(m_grantConfirmationTask))
        return;
    setVerification(AccessibilityVerificationState::of(AccessibilityVerificationState::Kind::confirmingGrant));
    QPointer<OnboardingPermissionsNodeViewModel> self(this);
    m_grantConfirmationTask = fdn::spawn(fdn::mainExecutor(), [self](std::stop_token token) -> QCoro::Task<void> {
        for (int probe = 1; probe <= grantConfirmationMaxAttempts; ++probe) {
            if (!self)
                co_return;
            auto probes = self->m_services.capabilityProbes;
            const bool works = co_await probes->verifyCapability();
            if (token.stop_requested() || !self)
                co_return;
            if (works) {
                self->handleAccessibilityGranted(self->m_clock.continuousNow() + staleRevokeSuppressionWindow);
                co_return;
            }
            if (probe < grantConfirmationMaxAttempts)
                co_await self->m_clock.sleep(grantConfirmationProbeInterval, token);
        }
        if (token.stop_requested() || !self)
            co_return;
        self->m_grantConfirmationTask = {};
        if (!self->m_accessibilityVerification.is(AccessibilityVerificationState::Kind::confirmingGrant))
            co_return;
        if (self->m_accessibilityPermitting->isGranted()) {
            self->write(self->m_accessibilityGranted, true);
            self->m_awaitingAccessibilityGrantReturn = false;
            self->startVerification();
            self->updateActivePermission();
        } else {
            self->setVerification(AccessibilityVerificationState::of(AccessibilityVerificationState::Kind::unverified));
        }
    });
}

void OnboardingPermissionsNodeViewModel::startVerification()
{
    m_verificationTask.cancel();
    m_verificationAttemptsMade = 0;
    const bool afterRelaunch = m_services.verificationMarker->relaunchAttempted();
    track(OnboardingAnalyticEvent::accessibility_verification_started, verificationProperties(afterRelaunch));
    QPointer<OnboardingPermissionsNodeViewModel> self(this);
    m_verificationTask = fdn::spawn(fdn::mainExecutor(), [self](std::stop_token token) -> QCoro::Task<void> {
        for (int attempt = 1;; ++attempt) {
            if (token.stop_requested() || !self)
                co_return;
            self->write(self->m_verificationAttemptsMade, attempt);
            self->setVerification(AccessibilityVerificationState::verifying(attempt));
            const bool over = co_await probeEndsRun(self, token);
            if (over)
                co_return;
            if (attempt == verificationMaxAttempts)
                break;
            co_await self->m_clock.sleep(verificationAttemptInterval, token);
        }
        auto probes = self->m_services.capabilityProbes;
        const bool readOk = co_await probes->verifyReadCapability();
        if (token.stop_requested() || !self)
            co_return;
        self->offerRelaunch(readOk);
        co_await self->runBackgroundRetry(token);
    });
}

void OnboardingPermissionsNodeViewModel::offerRelaunch(bool readOk)
{
    using Kind = AccessibilityVerificationState::Kind;
    const bool afterRelaunch = m_services.verificationMarker->relaunchAttempted();
    setVerification(
        AccessibilityVerificationState::of(afterRelaunch ? Kind::failedAfterRelaunch : Kind::needsRelaunch));
    write(m_didOfferAccessibilityRelaunch, true);
    AnalyticsProperties properties = verificationProperties(afterRelaunch);
    properties.insert(QStringLiteral("bundle_location"), m_services.bundleLocation());
    properties.insert(QStringLiteral("ax_read_ok"), boolText(readOk));
    track(afterRelaunch ? OnboardingAnalyticEvent::accessibility_verification_failed_after_relaunch
                        : OnboardingAnalyticEvent::accessibility_verification_relaunch_offered,
          properties);
}

// Runs inside the verification task: the model is alive at each step it checks.
QCoro::Task<void> OnboardingPermissionsNodeViewModel::runBackgroundRetry(std::stop_token token)
{
    QPointer<OnboardingPermissionsNodeViewModel> self(this);
    fdn::Clock* clock = &m_clock;
    while (!token.stop_requested()) {
        co_await clock->sleepContinuous(verificationBackgroundRetryInterval, token);
        if (token.stop_requested() || !self)
            co_return;
        self->write(self->m_verificationAttemptsMade, self->m_verificationAttemptsMade + 1);
        const bool over = co_await probeEndsRun(self, token);
        if (over)
            co_return;
    }
}

QCoro::Task<bool> OnboardingPermissionsNodeViewModel::probeEndsRun(QPointer<OnboardingPermissionsNodeViewModel> self,
                                                                   std::stop_token token)
{
    auto probes = self->m_services.capabilityProbes;
    const bool works = co_await probes->verifyCapability();
    if (token.stop_requested() || !self)
        co_return true;
    if (works)
        self->markVerified();
    co_return works;
}

void OnboardingPermissionsNodeViewModel::markVerified()
{
    const bool afterRelaunch = m_services.verificationMarker->relaunchAttempted();
    const bool offered = m_didOfferAccessibilityRelaunch;
    setVerification(AccessibilityVerificationState::of(AccessibilityVerificationState::Kind::verified));
    static const fdn::Logger logger(QStringLiteral("OnboardingFlow.Permissions"));
    logger.info(QStringLiteral("Onboarding: accessibility verified"));
    m_services.verificationMarker->setRelaunchAttempted(false);
    write(m_didOfferAccessibilityRelaunch, false);
    AnalyticsProperties properties = verificationProperties(afterRelaunch);
    properties.insert(QStringLiteral("recovered_after_offer"), boolText(offered));
    track(OnboardingAnalyticEvent::accessibility_verification_succeeded, properties);
}

void OnboardingPermissionsNodeViewModel::resumeVerificationIfNeeded()
{
    using Kind = AccessibilityVerificationState::Kind;
    if (!m_accessibilityGranted || running(m_verificationTask))
        return;
    if (m_accessibilityVerification.is(Kind::unverified)) {
        startVerification();
        return;
    }
    if (m_accessibilityVerification.is(Kind::needsRelaunch)
        || m_accessibilityVerification.is(Kind::failedAfterRelaunch)) {
        QPointer<OnboardingPermissionsNodeViewModel> self(this);
        m_verificationTask = fdn::spawn(fdn::mainExecutor(), [self](std::stop_token token) -> QCoro::Task<void> {
            if (self)
                co_await self->runBackgroundRetry(token);
        });
    }
}

void OnboardingPermissionsNodeViewModel::requestRelaunch(const QString& reason)
{
    m_pollTimer.cancel();
    write(m_isRestarting, true);
    track(OnboardingAnalyticEvent::onboarding_button_clicked, {{QStringLiteral("button_name"), reason}});
    if (m_onRequestRelaunch)
        m_onRequestRelaunch();
    m_relaunchSafetyNet.cancel();
    QPointer<OnboardingPermissionsNodeViewModel> self(this);
    fdn::Clock* clock = &m_clock;
    m_relaunchSafetyNet = fdn::spawn(fdn::mainExecutor(), [self, clock](std::stop_token token) -> QCoro::Task<void> {
        co_await clock->sleepContinuous(relaunchSafetyNetDelay, token);
        if (token.stop_requested() || !self)
            co_return;
        self->write(self->m_isRestarting, false);
        self->m_services.verificationMarker->setRelaunchAttempted(false);
        self->startStatusPolling();
        self->resumeVerificationIfNeeded();
    });
}

void OnboardingPermissionsNodeViewModel::restartForAccessibility()
{
    const bool afterRelaunch = m_services.verificationMarker->relaunchAttempted();
    track(OnboardingAnalyticEvent::accessibility_verification_relaunch_clicked, verificationProperties(afterRelaunch));
    m_services.verificationMarker->setRelaunchAttempted(true);
    requestRelaunch(QStringLiteral("accessibility_tap_denied_relaunch"));
}

// The primary action.

void OnboardingPermissionsNodeViewModel::requestActivePermission(std::optional<QRectF> sourceFrame)
{
    switch (m_activePermission) {
    case PermissionType::accessibility:
        trackDictationFlow(OnboardingAnalyticEvent::allow_accessibility_access_clicked);
        m_awaitingAccessibilityGrantReturn = true;
        m_services.permissionPresenter->presentAccessibilityRequest(sourceFrame, QStringLiteral("onboarding"));
        // Granting happens inside this application: no switch away and back announces the
        // user's return, so the confirmation starts now.
        startGrantConfirmationIfNeeded();
        return;
    case PermissionType::microphone:
        trackDictationFlow(OnboardingAnalyticEvent::allow_microphone_access_clicked);
        if (needsRestartForMicrophone())
            requestRelaunch(QStringLiteral("microphone_revoked_relaunch"));
        else
            requestMicrophone();
        return;
    case PermissionType::screenRecording:
        requestScreenRecording();
        return;
    case PermissionType::speechRecognition:
        trackDictationFlow(OnboardingAnalyticEvent::allow_speech_recognition_access_clicked);
        requestSpeechRecognition();
        return;
    }
}

void OnboardingPermissionsNodeViewModel::requestActivePermissionFrom(const QRectF& sourceFrame)
{
    requestActivePermission(sourceFrame);
}

void OnboardingPermissionsNodeViewModel::requestActivePermissionWithoutFrame()
{
    requestActivePermission(std::nullopt);
}

void OnboardingPermissionsNodeViewModel::requestMicrophone()
{
    const PermissionAuthorization before = m_services.microphone->authorization();
    m_micRequestTask.cancel();
    QPointer<OnboardingPermissionsNodeViewModel> self(this);
    m_micRequestTask = fdn::spawn(fdn::mainExecutor(), [self, before](std::stop_token token) -> QCoro::Task<void> {
        if (!self)
            co_return;
        auto microphone = self->m_services.microphone;
        const bool granted = co_await microphone->requestAccess();
        if (token.stop_requested() || !self)
            co_return;
        self->applyStatuses(self->readStatuses());
        if (granted && before == PermissionAuthorization::notDetermined && !self->m_awaitingScreenRecordingRelaunch)
            self->m_services.activation->activate();
        if (!granted && before != PermissionAuthorization::notDetermined)
            self->m_services.privacySettings->open(PrivacyPane::microphone);
    });
}

void OnboardingPermissionsNodeViewModel::requestScreenRecording()
{
    track(OnboardingAnalyticEvent::allow_screen_recording_access_clicked);
    if (m_services.screenRecording->isGranted()) {
        applyStatuses(readStatuses());
        return;
    }
    m_awaitingScreenRecordingRelaunch = true;
    m_didResignWhileAwaiting = false;
    m_services.screenRecordingResultMarker->setResultPending(true);
    if (m_services.screenRecording->request()) {
        m_awaitingScreenRecordingRelaunch = false;
        m_didResignWhileAwaiting = false;
        m_services.screenRecordingResultMarker->setResultPending(false);
        applyStatuses(readStatuses());
        return;
    }
    m_services.screenRecording->openSystemSettings();
}

void OnboardingPermissionsNodeViewModel::requestSpeechRecognition()
{
    switch (m_services.speechRecognition->authorization()) {
    case PermissionAuthorization::denied:
        m_services.privacySettings->open(PrivacyPane::speechRecognition);
        return;
    case PermissionAuthorization::notDetermined:
        m_services.speechRecognition->requestAuthorization();
        return;
    case PermissionAuthorization::restricted:
    case PermissionAuthorization::authorized:
        return;
    }
}

void OnboardingPermissionsNodeViewModel::openAccessibilitySettings()
{
    track(OnboardingAnalyticEvent::onboarding_button_clicked,
          {{QStringLiteral("button_name"), QStringLiteral("accessibility_verification_open_settings")}});
    m_services.privacySettings->open(PrivacyPane::accessibility);
}

void OnboardingPermissionsNodeViewModel::recheckAccessibility()
{
    track(OnboardingAnalyticEvent::onboarding_button_clicked,
          {{QStringLiteral("button_name"), QStringLiteral("accessibility_verification_recheck")}});
    startVerification();
}

void OnboardingPermissionsNodeViewModel::continueToNextStep()
{
    if (!canContinue())
        return;
    track(OnboardingAnalyticEvent::onboarding_button_clicked,
          {{QStringLiteral("button_name"), QStringLiteral("continue")},
           {QStringLiteral("microphone_granted"), boolText(m_microphoneGranted)},
           {QStringLiteral("speech_recognition_granted"), boolText(m_speechRecognitionGranted)}});
    m_pollTimer.cancel();
    if (m_onFinish)
        m_onFinish(NodeFinishResult{});
}

// Lifecycle.

void OnboardingPermissionsNodeViewModel::startMonitoring(bool requiresMicrophone)
{
    write(m_requiresMicrophone, requiresMicrophone);
    // There is no prompt to wait for: whether the microphone records is checked on each showing.
    if (requiredPermissions().contains(PermissionType::microphone))
        m_services.microphone->recheck();
    applyStatuses(readStatuses());
    resumeVerificationIfNeeded();
    if (m_services.screenRecordingResultMarker->isResultPending()) {
        m_services.screenRecordingResultMarker->setResultPending(false);
        track(OnboardingAnalyticEvent::allow_screen_recording_access_result,
              {{QStringLiteral("granted"), boolText(m_screenRecordingGranted)}});
    }
    startStatusPolling();
    startAccessibilityObserver();
    startFocusObservers();

    const QList<PermissionType> required = requiredPermissions();
    if (!m_accessibilityGranted && !m_hasTrackedAccessibilityShown) {
        m_hasTrackedAccessibilityShown = true;
        trackDictationFlow(OnboardingAnalyticEvent::allow_accessibility_shown);
    }
    if (required.contains(PermissionType::microphone) && !m_microphoneGranted && !m_hasTrackedMicrophoneShown) {
        m_hasTrackedMicrophoneShown = true;
        trackDictationFlow(OnboardingAnalyticEvent::allow_microphone_shown);
    }
    if (required.contains(PermissionType::speechRecognition) && !m_speechRecognitionGranted
        && !m_hasTrackedSpeechRecognitionShown) {
        m_hasTrackedSpeechRecognitionShown = true;
        trackDictationFlow(OnboardingAnalyticEvent::allow_speech_recognition_shown);
    }
    if (required.contains(PermissionType::screenRecording) && !m_screenRecordingGranted
        && !m_hasTrackedScreenRecordingShown) {
        m_hasTrackedScreenRecordingShown = true;
        track(OnboardingAnalyticEvent::allow_screen_recording_shown);
    }
}

void OnboardingPermissionsNodeViewModel::stopMonitoring()
{
    using Kind = AccessibilityVerificationState::Kind;
    m_pollTimer.cancel();
    for (auto* task : {&m_accessibilityObserver, &m_verificationTask, &m_grantConfirmationTask}) {
        task->cancel();
        *task = {};
    }
    m_awaitingAccessibilityGrantReturn = false;
    m_staleRevokeSuppressionDeadline.reset();
    if (m_accessibilityVerification.is(Kind::verifying) || m_accessibilityVerification.is(Kind::confirmingGrant))
        setVerification(AccessibilityVerificationState::of(Kind::unverified));
    m_micRequestTask.cancel();
    m_focusObservers.clear();
    m_relaunchSafetyNet.cancel();
    m_awaitingScreenRecordingRelaunch = false;
    m_didResignWhileAwaiting = false;
    if (!m_isRestarting)
        m_services.screenRecordingResultMarker->setResultPending(false);
}

OnboardingPermissionsNodeViewModel::Tasks OnboardingPermissionsNodeViewModel::tasks() const
{
    return Tasks{running(m_pollTimer),
                 running(m_accessibilityObserver),
                 running(m_verificationTask),
                 running(m_grantConfirmationTask),
                 running(m_micRequestTask),
                 running(m_relaunchSafetyNet),
                 static_cast<int>(m_focusObservers.size())};
}

} // namespace OnboardingFlow
