#pragma once
// The permissions screen's model: which permissions the chosen uses need, one granted flag each
// kept current, each request run the way this desktop needs it, proof that an accessibility grant
// really works before the step may finish, and a relaunch offer when it does not. Main thread;
// probes run off it through their service and report back here.

#include "OnboardingFlow/Screens/permission_services.h"
#include "OnboardingFlow/flow_session_state.h"
#include "OnboardingFlow/onboarding_analytics.h"

#include "Foundation/clock.h"
#include "Foundation/task.h"
#include "Foundation/value.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace OnboardingFlow {

struct AccessibilityVerificationState
{
    enum class Kind { verifying, unverified, confirmingGrant, verified, needsRelaunch, failedAfterRelaunch };
    Kind kind = Kind::unverified;
    // From 1; only for verifying.
    int attempt = 0;

    static AccessibilityVerificationState verifying(int attempt) { return {Kind::verifying, attempt}; }
    static AccessibilityVerificationState of(Kind kind) { return {kind, 0}; }
    bool is(Kind other) const { return kind == other; }
    bool operator==(const AccessibilityVerificationState& other) const
    {
        return kind == other.kind && (kind != Kind::verifying || attempt == other.attempt);
    }
};

QString rawValue(AccessibilityVerificationState::Kind kind);

class OnboardingPermissionsNodeViewModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool accessibilityGranted READ accessibilityGranted NOTIFY stateChanged)
    Q_PROPERTY(bool microphoneGranted READ microphoneGranted NOTIFY stateChanged)
    Q_PROPERTY(bool screenRecordingGranted READ screenRecordingGranted NOTIFY stateChanged)
    Q_PROPERTY(bool speechRecognitionGranted READ speechRecognitionGranted NOTIFY stateChanged)
    Q_PROPERTY(QString accessibilityVerification READ accessibilityVerificationName NOTIFY stateChanged)
    Q_PROPERTY(bool microphonePromptWillAppear READ microphonePromptWillAppear NOTIFY stateChanged)
    Q_PROPERTY(bool speechRecognitionPromptWillAppear READ speechRecognitionPromptWillAppear NOTIFY stateChanged)
    Q_PROPERTY(bool microphoneRevokedMidSession READ microphoneRevokedMidSession NOTIFY stateChanged)
    Q_PROPERTY(bool needsRestartForMicrophone READ needsRestartForMicrophone NOTIFY stateChanged)
    Q_PROPERTY(QString activePermission READ activePermissionName NOTIFY stateChanged)
    Q_PROPERTY(bool isRestarting READ isRestarting NOTIFY stateChanged)
    Q_PROPERTY(bool requiresMicrophone READ requiresMicrophone NOTIFY stateChanged)
    Q_PROPERTY(bool canContinue READ canContinue NOTIFY stateChanged)
    Q_PROPERTY(bool allGranted READ allGranted NOTIFY stateChanged)
    Q_PROPERTY(bool canOpenAccessibilitySettings READ canOpenAccessibilitySettings CONSTANT)
    // One map a card: permission, title, subtitle, allowTitle, showsAllow, iconName, imageName,
    // isGranted, isActive, verification (empty for the cards without one).
    Q_PROPERTY(QVariantList cards READ cards NOTIFY stateChanged)

public:
    static constexpr fdn::Duration verificationAttemptInterval = std::chrono::seconds(3);
    static constexpr int verificationMaxAttempts = 5;
    static constexpr fdn::Duration verificationBackgroundRetryInterval = std::chrono::seconds(10);
    static constexpr fdn::Duration grantConfirmationProbeInterval = std::chrono::milliseconds(500);
    static constexpr int grantConfirmationMaxAttempts = 20;
    static constexpr fdn::Duration staleRevokeSuppressionWindow = std::chrono::seconds(5);
    static constexpr fdn::Duration relaunchSafetyNetDelay = std::chrono::seconds(10);
    static constexpr fdn::Duration statusPollInterval = std::chrono::seconds(1);

    struct Inputs
    {
        QSet<QString> selectedUseCases;
        std::function<void(NodeFinishResult)> onFinish;
        OnboardingAnalyticsContext analytics;
        // Never granted when null.
        std::shared_ptr<AppUI::AccessibilityPermitting> accessibilityPermitting;
        // Expected to end this process and start the application again.
        std::function<void()> onRequestRelaunch;
        // Members left out are filled by withDefaults().
        OnboardingPermissionsServices services;
        // The system clock when null.
        fdn::Clock* clock = nullptr;
    };

    explicit OnboardingPermissionsNodeViewModel(Inputs inputs, QObject* parent = nullptr);
    ~OnboardingPermissionsNodeViewModel() override;

    bool accessibilityGranted() const { return m_accessibilityGranted; }
    const AccessibilityVerificationState& accessibilityVerification() const { return m_accessibilityVerification; }
    QString accessibilityVerificationName() const { return rawValue(m_accessibilityVerification.kind); }
    bool microphoneGranted() const { return m_microphoneGranted; }
    bool screenRecordingGranted() const { return m_screenRecordingGranted; }
    bool speechRecognitionGranted() const { return m_speechRecognitionGranted; }
    bool microphonePromptWillAppear() const { return m_microphonePromptWillAppear; }
    bool speechRecognitionPromptWillAppear() const { return m_speechRecognitionPromptWillAppear; }
    bool microphoneRevokedMidSession() const { return m_microphoneRevokedMidSession; }
    PermissionType activePermission() const { return m_activePermission; }
    QString activePermissionName() const { return rawValue(m_activePermission); }
    bool isRestarting() const { return m_isRestarting; }
    bool didOfferAccessibilityRelaunch() const { return m_didOfferAccessibilityRelaunch; }
    bool requiresMicrophone() const { return m_requiresMicrophone; }
    int verificationAttemptsMade() const { return m_verificationAttemptsMade; }
    bool awaitingAccessibilityGrantReturn() const { return m_awaitingAccessibilityGrantReturn; }
    std::optional<fdn::ContinuousInstant> staleRevokeSuppressionDeadline() const
    {
        return m_staleRevokeSuppressionDeadline;
    }
    bool awaitingScreenRecordingRelaunch() const { return m_awaitingScreenRecordingRelaunch; }
    bool didResignWhileAwaiting() const { return m_didResignWhileAwaiting; }
    const QSet<QString>& selectedUseCases() const { return m_selectedUseCases; }
    bool includeLegacySpeechRecognition() const { return m_services.includeLegacySpeechRecognition; }

    QList<PermissionType> requiredPermissions() const;
    bool isGranted(PermissionType permission) const;
    bool needsSystemSettings(PermissionType permission) const;
    bool needsRestartForMicrophone() const;
    QString subtitle(PermissionType permission) const;
    QString buttonTitle(PermissionType permission) const;
    // A button that opens nothing on this desktop is not shown.
    bool showsButton(PermissionType permission) const;
    bool canContinue() const;
    // Every required permission granted (an empty list counts).
    bool allGranted() const;
    bool canOpenAccessibilitySettings() const;
    QVariantList cards() const;

    // The frame of the control that asked, in screen coordinates, or none.
    void requestActivePermission(std::optional<QRectF> sourceFrame);
    Q_INVOKABLE void requestActivePermissionFrom(const QRectF& sourceFrame);
    Q_INVOKABLE void requestActivePermissionWithoutFrame();
    Q_INVOKABLE void continueToNextStep();
    Q_INVOKABLE void restartForAccessibility();
    Q_INVOKABLE void startVerification();
    // The accessibility card's recovery actions.
    Q_INVOKABLE void openAccessibilitySettings();
    Q_INVOKABLE void recheckAccessibility();
    // The screen may point at another card.
    Q_INVOKABLE void setActivePermissionName(const QString& raw);

    // What one status poll tick does: the cached statuses read and applied.
    void refreshStatuses();

    // The screen is shown / goes away.
    Q_INVOKABLE void startMonitoring(bool requiresMicrophone);
    Q_INVOKABLE void stopMonitoring();

    // For tests: which long-running tasks are in place.
    struct Tasks
    {
        bool pollTimer = false;
        bool accessibilityObserver = false;
        bool verificationTask = false;
        bool grantConfirmationTask = false;
        bool micRequestTask = false;
        bool relaunchSafetyNet = false;
        int focusObservers = 0;
        bool operator==(const Tasks&) const = default;
    };
    Tasks tasks() const;

Q_SIGNALS:
    // Any observable field changed value.
    void stateChanged();

private:
    struct Statuses
    {
        PermissionAuthorization microphone = PermissionAuthorization::notDetermined;
        PermissionAuthorization speechRecognition = PermissionAuthorization::notDetermined;
        bool screenRecording = false;
    };
    Statuses readStatuses() const;
    void applyStatuses(const Statuses& statuses);
    void applyAccessibilityTrust(bool granted);
    void handleAccessibilityGranted(std::optional<fdn::ContinuousInstant> ignoreRevokesUntil);
    void updateActivePermission();
    void startStatusPolling();
    void startAccessibilityObserver();
    void startFocusObservers();
    void startGrantConfirmationIfNeeded();
    void resumeVerificationIfNeeded();
    void requestRelaunch(const QString& reason);
    void requestMicrophone();
    void requestScreenRecording();
    void requestSpeechRecognition();
    void markVerified();
    void offerRelaunch(bool readOk);
    QCoro::Task<void> runBackgroundRetry(std::stop_token token);
    // One capability probe of a run; true when the run is over (verified, cancelled, model gone).
    static QCoro::Task<bool> probeEndsRun(QPointer<OnboardingPermissionsNodeViewModel> self, std::stop_token token);
    AnalyticsProperties verificationProperties(bool afterRelaunch) const;
    void track(OnboardingAnalyticEvent event, const AnalyticsProperties& properties = {}) const;
    void trackDictationFlow(OnboardingAnalyticEvent event, const AnalyticsProperties& extra = {}) const;

    template<typename T>
    void write(T& field, const T& value);
    void setVerification(AccessibilityVerificationState state) { write(m_accessibilityVerification, state); }
    // A cancelled task only winds down.
    static bool running(const fdn::TaskHandle<void>& task)
    {
        return task.isValid() && !task.isFinished() && !task.isCancelled();
    }

    QSet<QString> m_selectedUseCases;
    std::function<void(NodeFinishResult)> m_onFinish;
    OnboardingAnalyticsContext m_analytics;
    std::shared_ptr<AppUI::AccessibilityPermitting> m_accessibilityPermitting;
    std::function<void()> m_onRequestRelaunch;
    OnboardingPermissionsServices m_services;
    fdn::Clock& m_clock;

    bool m_accessibilityGranted = false;
    AccessibilityVerificationState m_accessibilityVerification;
    bool m_microphoneGranted = false;
    bool m_screenRecordingGranted = false;
    bool m_speechRecognitionGranted = false;
    bool m_microphonePromptWillAppear = false;
    bool m_speechRecognitionPromptWillAppear = false;
    bool m_microphoneRevokedMidSession = false;
    PermissionType m_activePermission = PermissionType::accessibility;
    bool m_isRestarting = false;
    bool m_didOfferAccessibilityRelaunch = false;
    bool m_requiresMicrophone = false;
    int m_verificationAttemptsMade = 0;
    bool m_awaitingAccessibilityGrantReturn = false;
    std::optional<fdn::ContinuousInstant> m_staleRevokeSuppressionDeadline;
    bool m_hasTrackedAccessibilityShown = false;
    bool m_hasTrackedMicrophoneShown = false;
    bool m_hasTrackedSpeechRecognitionShown = false;
    bool m_hasTrackedScreenRecordingShown = false;
    bool m_awaitingScreenRecordingRelaunch = false;
    bool m_didResignWhileAwaiting = false;

    fdn::TaskHandle<void> m_pollTimer;
    fdn::TaskHandle<void> m_accessibilityObserver;
    fdn::TaskHandle<void> m_verificationTask;
    fdn::TaskHandle<void> m_grantConfirmationTask;
    fdn::TaskHandle<void> m_micRequestTask;
    fdn::TaskHandle<void> m_relaunchSafetyNet;
    std::vector<fdn::Subscription> m_focusObservers;
};

} // namespace OnboardingFlow
