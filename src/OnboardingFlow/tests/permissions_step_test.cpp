// The permissions step's model on scripted desktops: which cards, their texts, the requests, the
// proof that an accessibility grant works, the relaunch offer and what survives a relaunch.
#include "OnboardingFlow/Screens/permissions_step.h"
#include "OnboardingFlow/testing/permission_fakes.h"
#include "OnboardingFlow/testing/recording_analytics_service.h"

#include "Foundation/testing/run.h"
#include "Foundation/user_defaults.h"

#include <QSignalSpy>
#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

using namespace OnboardingFlow;
using namespace OnboardingFlow::testing;
using Kind = AccessibilityVerificationState::Kind;
using namespace std::chrono_literals;

const QSet<QString> dictateOnly{QStringLiteral("dictate")};

class PermissionsStepTest : public fdn::testing::FakeClockTest
{
protected:
    std::unique_ptr<OnboardingPermissionsNodeViewModel> make(QSet<QString> useCases = dictateOnly,
                                                             bool legacySpeech = false)
    {
        OnboardingPermissionsServices services;
        services.verificationMarker = marker;
        services.screenRecordingResultMarker = resultMarker;
        services.screenRecording = screen;
        services.capabilityProbes = probes;
        services.microphone = microphone;
        services.speechRecognition = speech;
        services.permissionPresenter = presenter;
        services.privacySettings = panels;
        services.activation = activation;
        services.bundleLocation = [] { return QStringLiteral("applications"); };
        services.includeLegacySpeechRecognition = legacySpeech;
        OnboardingPermissionsNodeViewModel::Inputs inputs;
        inputs.selectedUseCases = std::move(useCases);
        inputs.onFinish = [this](NodeFinishResult result) { finishes.push_back(result); };
        inputs.analytics = {analytics, QStringLiteral("permissions"), QStringLiteral("permissions"), {}};
        inputs.accessibilityPermitting = trust;
        inputs.onRequestRelaunch = [this] { ++relaunches; };
        inputs.services = services;
        inputs.clock = &clock;
        return std::make_unique<OnboardingPermissionsNodeViewModel>(std::move(inputs));
    }

    // The events of one name, in order.
    std::vector<AnalyticsProperties> sent(OnboardingAnalyticEvent event) const
    {
        std::vector<AnalyticsProperties> out;
        for (const auto& e : analytics->events) {
            if (e.name == readableName(event))
                out.push_back(e.properties);
        }
        return out;
    }

    // Tasks just spawned start first, so their sleeps count from now.
    void advance(fdn::Duration d)
    {
        fdn::testing::runUntilIdle(clock);
        clock.advance(d);
        fdn::testing::runUntilIdle(clock);
    }

    std::shared_ptr<RecordingAnalyticsService> analytics = std::make_shared<RecordingAnalyticsService>();
    std::shared_ptr<FakeAccessibilityPermitting> trust = std::make_shared<FakeAccessibilityPermitting>();
    std::shared_ptr<FakeVerificationMarker> marker = std::make_shared<FakeVerificationMarker>();
    std::shared_ptr<FakeResultMarker> resultMarker = std::make_shared<FakeResultMarker>();
    std::shared_ptr<FakeScreenRecording> screen = std::make_shared<FakeScreenRecording>();
    std::shared_ptr<ScriptedCapabilityProbes> probes = std::make_shared<ScriptedCapabilityProbes>(clock);
    std::shared_ptr<FakeMicrophoneAccess> microphone = std::make_shared<FakeMicrophoneAccess>();
    std::shared_ptr<FakeSpeechRecognition> speech = std::make_shared<FakeSpeechRecognition>();
    std::shared_ptr<RecordingPermissionPresenter> presenter = std::make_shared<RecordingPermissionPresenter>();
    std::shared_ptr<FakePrivacySettings> panels = std::make_shared<FakePrivacySettings>();
    std::shared_ptr<FakeActivation> activation = std::make_shared<FakeActivation>();
    std::vector<NodeFinishResult> finishes;
    int relaunches = 0;
};

TEST_F(PermissionsStepTest, CardsFollowTheChosenUses)
{
    using P = PermissionType;
    struct Case
    {
        QSet<QString> useCases;
        bool legacySpeech;
        QList<P> cards;
        bool requiresMicrophone;
    };
    const Case cases[] = {
        {{}, false, {P::accessibility, P::microphone}, false},
        {{}, true, {P::accessibility, P::microphone, P::speechRecognition}, false},
        {{QStringLiteral("listen")}, true, {P::accessibility}, false},
        {dictateOnly, false, {P::accessibility, P::microphone}, true},
        {dictateOnly, true, {P::accessibility, P::microphone, P::speechRecognition}, true},
        {{QStringLiteral("dictate"), QStringLiteral("listen")}, false, {P::accessibility, P::microphone}, true},
    };
    for (const Case& c : cases) {
        const auto model = make(c.useCases, c.legacySpeech);
        EXPECT_EQ(model->requiredPermissions(), c.cards) << c.useCases.values().join(u',').toStdString();
        EXPECT_FALSE(model->requiredPermissions().contains(P::screenRecording));
        EXPECT_EQ(model->requiresMicrophone(), c.requiresMicrophone);
    }
}

TEST_F(PermissionsStepTest, ActiveCardIsTheFirstNotGranted)
{
    struct Case
    {
        bool accessibility;
        PermissionAuthorization microphone;
        PermissionType active;
    };
    const Case cases[] = {
        {false, PermissionAuthorization::authorized, PermissionType::accessibility},
        {true, PermissionAuthorization::denied, PermissionType::microphone},
        {true, PermissionAuthorization::authorized, PermissionType::accessibility},
    };
    for (const Case& c : cases) {
        trust->granted = c.accessibility;
        microphone->status = c.microphone;
        EXPECT_EQ(make()->activePermission(), c.active);
    }
}

TEST_F(PermissionsStepTest, CardTextsFollowTheMicrophoneState)
{
    trust->granted = true;
    const auto model = make();
    model->startMonitoring(true);
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(model->microphoneGranted() == false);
    EXPECT_EQ(model->buttonTitle(PermissionType::microphone), QStringLiteral("Open System Settings"));
    EXPECT_TRUE(model->subtitle(PermissionType::microphone).startsWith(u"Vorela can't record from a microphone"));

    microphone->status = PermissionAuthorization::authorized;
    advance(1s);
    EXPECT_TRUE(model->microphoneGranted());
    EXPECT_EQ(model->buttonTitle(PermissionType::microphone), QStringLiteral("Allow Access"));

    // The source went away while the step was up: a restart brings it back.
    microphone->status = PermissionAuthorization::denied;
    advance(1s);
    EXPECT_TRUE(model->microphoneRevokedMidSession());
    EXPECT_TRUE(model->needsRestartForMicrophone());
    EXPECT_EQ(model->buttonTitle(PermissionType::microphone), QStringLiteral("Restart Vorela"));
    EXPECT_TRUE(model->subtitle(PermissionType::microphone).startsWith(u"The microphone went away"));

    microphone->status = PermissionAuthorization::authorized;
    advance(1s);
    EXPECT_FALSE(model->microphoneRevokedMidSession());
    const auto results = sent(OnboardingAnalyticEvent::allow_microphone_access_result);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[1].value(QStringLiteral("permission_status")), QStringLiteral("denied"));
    EXPECT_EQ(results[2].value(QStringLiteral("permission_status")), QStringLiteral("granted"));
}

TEST_F(PermissionsStepTest, AccessibilityTextFollowsTheUses)
{
    struct Case
    {
        QSet<QString> useCases;
        QString text;
    };
    const Case cases[] = {
        {{QStringLiteral("dictate"), QStringLiteral("listen")},
         QStringLiteral("This lets Vorela put your spoken words into the right text box and read highlighted text to "
                        "generate audio")},
        {{QStringLiteral("listen")}, QStringLiteral("This lets Vorela read highlighted text to generate audio")},
        {dictateOnly, QStringLiteral("This lets Vorela put your spoken words into the right text box")},
        {{}, QStringLiteral("Enable accessibility access so Vorela can read and write text inside your favorite apps")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(make(c.useCases)->subtitle(PermissionType::accessibility), c.text);
}

TEST_F(PermissionsStepTest, AllowAccessConfirmsTheGrantEveryHalfSecondThenVerifies)
{
    microphone->status = PermissionAuthorization::authorized;
    const auto model = make();
    model->startMonitoring(true);
    fdn::testing::runUntilIdle(clock);
    // The desktop turns accessibility on at the press; the probe sees it on its third look.
    probes->script = {false, false, true, true};
    model->requestActivePermission(QRectF(10, 20, 300, 40));
    fdn::testing::runUntilIdle(clock);
    ASSERT_EQ(presenter->sources, QStringList{QStringLiteral("onboarding")});
    EXPECT_EQ(presenter->frames.front(), QRectF(10, 20, 300, 40));
    EXPECT_TRUE(model->accessibilityVerification().is(Kind::confirmingGrant));
    EXPECT_FALSE(model->canContinue());

    advance(500ms);
    EXPECT_EQ(probes->capabilityProbes, 2);
    EXPECT_FALSE(model->accessibilityGranted());
    advance(500ms);
    EXPECT_TRUE(model->accessibilityGranted());
    EXPECT_TRUE(model->accessibilityVerification().is(Kind::verified));
    EXPECT_TRUE(model->canContinue());
    EXPECT_TRUE(model->staleRevokeSuppressionDeadline().has_value());

    const QStringList expected{readableName(OnboardingAnalyticEvent::allow_accessibility_shown),
                               readableName(OnboardingAnalyticEvent::allow_accessibility_access_clicked),
                               readableName(OnboardingAnalyticEvent::allow_accessibility_access_result),
                               readableName(OnboardingAnalyticEvent::accessibility_verification_started),
                               readableName(OnboardingAnalyticEvent::accessibility_verification_succeeded)};
    EXPECT_EQ(analytics->names(), expected);
    EXPECT_EQ(sent(OnboardingAnalyticEvent::accessibility_verification_started)[0].value(QStringLiteral("attempts")),
              QStringLiteral("0"));
    const auto succeeded = sent(OnboardingAnalyticEvent::accessibility_verification_succeeded)[0];
    EXPECT_EQ(succeeded.value(QStringLiteral("attempts")), QStringLiteral("1"));
    EXPECT_EQ(succeeded.value(QStringLiteral("after_relaunch")), QStringLiteral("false"));
    EXPECT_EQ(succeeded.value(QStringLiteral("recovered_after_offer")), QStringLiteral("false"));

    model->continueToNextStep();
    ASSERT_EQ(finishes.size(), 1u);
    EXPECT_FALSE(finishes[0].overrideNextNodeID.has_value());
    EXPECT_FALSE(finishes[0].updatedPersonalization.has_value());
    const auto clicked = sent(OnboardingAnalyticEvent::onboarding_button_clicked);
    ASSERT_EQ(clicked.size(), 1u);
    EXPECT_EQ(clicked[0].value(QStringLiteral("button_name")), QStringLiteral("continue"));
    EXPECT_EQ(clicked[0].value(QStringLiteral("microphone_granted")), QStringLiteral("true"));
}

TEST_F(PermissionsStepTest, ConfirmationGivesUpAfterTwentyProbes)
{
    const auto model = make();
    model->startMonitoring(true);
    model->requestActivePermission(std::nullopt);
    fdn::testing::runUntilIdle(clock);
    advance(19 * 500ms);
    EXPECT_EQ(probes->capabilityProbes, 20);
    EXPECT_TRUE(model->accessibilityVerification().is(Kind::unverified));
    EXPECT_FALSE(model->tasks().grantConfirmationTask);
    advance(5s);
    EXPECT_EQ(probes->capabilityProbes, 20);
}

TEST_F(PermissionsStepTest, FiveFailedProbesOfferARelaunchAndABackgroundProbeRecovers)
{
    trust->granted = true;
    probes->readAnswer = true;
    const auto model = make();
    model->startMonitoring(true);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(model->accessibilityVerification(), AccessibilityVerificationState::verifying(1));
    advance(3s);
    EXPECT_EQ(model->accessibilityVerification(), AccessibilityVerificationState::verifying(2));
    advance(8999ms);
    EXPECT_EQ(model->accessibilityVerification(), AccessibilityVerificationState::verifying(4));
    advance(1ms);
    EXPECT_TRUE(model->accessibilityVerification().is(Kind::needsRelaunch));
    EXPECT_TRUE(model->didOfferAccessibilityRelaunch());
    const auto offered = sent(OnboardingAnalyticEvent::accessibility_verification_relaunch_offered);
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0].value(QStringLiteral("attempts")), QStringLiteral("5"));
    EXPECT_EQ(offered[0].value(QStringLiteral("bundle_location")), QStringLiteral("applications"));
    EXPECT_EQ(offered[0].value(QStringLiteral("ax_read_ok")), QStringLiteral("true"));

    probes->otherwise = true;
    advance(9999ms);
    EXPECT_TRUE(model->accessibilityVerification().is(Kind::needsRelaunch));
    advance(1ms);
    EXPECT_TRUE(model->accessibilityVerification().is(Kind::verified));
    const auto succeeded = sent(OnboardingAnalyticEvent::accessibility_verification_succeeded);
    ASSERT_EQ(succeeded.size(), 1u);
    EXPECT_EQ(succeeded[0].value(QStringLiteral("recovered_after_offer")), QStringLiteral("true"));
    EXPECT_EQ(succeeded[0].value(QStringLiteral("attempts")), QStringLiteral("6"));
    EXPECT_FALSE(model->didOfferAccessibilityRelaunch());
}

TEST_F(PermissionsStepTest, RelaunchOfferTakenKeepsTheMarkerAndTheNextProcessReportsAfterRelaunch)
{
    trust->granted = true;
    {
        const auto model = make();
        model->startMonitoring(true);
        advance(12s);
        ASSERT_TRUE(model->accessibilityVerification().is(Kind::needsRelaunch));
        model->restartForAccessibility();
        EXPECT_EQ(relaunches, 1);
        EXPECT_TRUE(model->isRestarting());
        EXPECT_TRUE(marker->attempted);
        EXPECT_EQ(sent(OnboardingAnalyticEvent::onboarding_button_clicked)[0].value(QStringLiteral("button_name")),
                  QStringLiteral("accessibility_tap_denied_relaunch"));
        model->stopMonitoring();
    }
    // The new process: its verification fails again, then recovers in the background.
    analytics->events.clear();
    const auto model = make();
    model->startMonitoring(true);
    advance(12s);
    EXPECT_TRUE(model->accessibilityVerification().is(Kind::failedAfterRelaunch));
    const auto failed = sent(OnboardingAnalyticEvent::accessibility_verification_failed_after_relaunch);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].value(QStringLiteral("after_relaunch")), QStringLiteral("true"));
    probes->otherwise = true;
    advance(10s);
    EXPECT_TRUE(model->accessibilityVerification().is(Kind::verified));
    EXPECT_FALSE(marker->attempted);
    EXPECT_EQ(
        sent(OnboardingAnalyticEvent::accessibility_verification_succeeded)[0].value(QStringLiteral("after_relaunch")),
        QStringLiteral("true"));
}

TEST_F(PermissionsStepTest, RelaunchThatDoesNotHappenIsAbandonedAfterTenSeconds)
{
    trust->granted = true;
    const auto model = make();
    model->startMonitoring(true);
    advance(12s);
    model->restartForAccessibility();
    EXPECT_FALSE(model->tasks().pollTimer);
    advance(9999ms);
    EXPECT_TRUE(model->isRestarting());
    advance(1ms);
    EXPECT_FALSE(model->isRestarting());
    EXPECT_FALSE(marker->attempted);
    EXPECT_TRUE(model->tasks().pollTimer);
    EXPECT_TRUE(model->tasks().verificationTask);
}

TEST_F(PermissionsStepTest, RevocationRightAfterAConfirmedGrantIsStale)
{
    struct Case
    {
        fdn::Duration after;
        bool stillGranted;
    };
    for (const Case& c : {Case{3s, true}, Case{6s, false}}) {
        trust->report(false);
        probes->script = {true};
        probes->otherwise = true;
        const auto model = make(dictateOnly);
        model->startMonitoring(false);
        model->requestActivePermission(std::nullopt);
        fdn::testing::runUntilIdle(clock);
        ASSERT_TRUE(model->accessibilityVerification().is(Kind::verified));
        advance(c.after);
        // The bus still answers "not granted" from before the change.
        trust->report(false);
        fdn::testing::runUntilIdle(clock);
        EXPECT_EQ(model->accessibilityGranted(), c.stillGranted);
        EXPECT_EQ(model->accessibilityVerification().is(Kind::verified), c.stillGranted);
        model->stopMonitoring();
    }
}

TEST_F(PermissionsStepTest, GrantReportedByTheStreamClearsTheSuppressionAndVerifies)
{
    probes->otherwise = true;
    const auto model = make();
    model->startMonitoring(true);
    fdn::testing::runUntilIdle(clock);
    trust->report(true);
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(model->accessibilityGranted());
    EXPECT_FALSE(model->staleRevokeSuppressionDeadline().has_value());
    EXPECT_TRUE(model->accessibilityVerification().is(Kind::verified));
    // Not granted now counts at once.
    trust->report(false);
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(model->accessibilityVerification().is(Kind::unverified));
    EXPECT_EQ(model->activePermission(), PermissionType::accessibility);
}

TEST_F(PermissionsStepTest, MicrophoneRequestOpensThePanelOnlyWhenRefused)
{
    struct Case
    {
        bool grants;
        bool panelOpened;
    };
    for (const Case& c : {Case{true, false}, Case{false, true}}) {
        panels->opened.clear();
        trust->granted = true;
        microphone->status = PermissionAuthorization::denied;
        microphone->grantsOnRequest = c.grants;
        const auto model = make();
        model->startMonitoring(true);
        ASSERT_EQ(model->activePermission(), PermissionType::microphone);
        model->requestActivePermission(std::nullopt);
        fdn::testing::runUntilIdle(clock);
        EXPECT_EQ(model->microphoneGranted(), c.grants);
        EXPECT_EQ(panels->opened == std::vector<PrivacyPane>{PrivacyPane::microphone}, c.panelOpened);
        EXPECT_EQ(sent(OnboardingAnalyticEvent::allow_microphone_access_clicked).size(), 1u);
        model->stopMonitoring();
        analytics->events.clear();
    }
}

TEST_F(PermissionsStepTest, MicrophoneWithoutAPanelHidesTheSettingsButton)
{
    trust->granted = true;
    panels->hasMicrophonePanel = false;
    const auto model = make();
    EXPECT_FALSE(model->showsButton(PermissionType::microphone));
    panels->hasMicrophonePanel = true;
    EXPECT_TRUE(model->showsButton(PermissionType::microphone));
}

TEST_F(PermissionsStepTest, RevokedMicrophoneRestartsTheApplication)
{
    trust->granted = true;
    microphone->status = PermissionAuthorization::authorized;
    const auto model = make();
    model->startMonitoring(true);
    microphone->status = PermissionAuthorization::denied;
    advance(1s);
    ASSERT_TRUE(model->needsRestartForMicrophone());
    ASSERT_EQ(model->activePermission(), PermissionType::microphone);
    model->requestActivePermission(std::nullopt);
    EXPECT_EQ(relaunches, 1);
    EXPECT_EQ(microphone->requests, 0);
    EXPECT_EQ(sent(OnboardingAnalyticEvent::onboarding_button_clicked)[0].value(QStringLiteral("button_name")),
              QStringLiteral("microphone_revoked_relaunch"));
}

TEST_F(PermissionsStepTest, ScreenRecordingRelaunchesOnlyAfterTheUserLeftAndCameBack)
{
    struct Case
    {
        bool resigned;
        int relaunches;
    };
    for (const Case& c : {Case{true, 1}, Case{false, 0}}) {
        relaunches = 0;
        const auto model = make();
        model->startMonitoring(true);
        model->setActivePermissionName(QStringLiteral("screenRecording"));
        model->requestActivePermission(std::nullopt);
        EXPECT_EQ(screen->settingsOpened, 1);
        EXPECT_TRUE(resultMarker->pending);
        EXPECT_TRUE(model->awaitingScreenRecordingRelaunch());
        if (c.resigned)
            activation->resignActive();
        activation->becomeActive();
        EXPECT_EQ(relaunches, c.relaunches);
        model->stopMonitoring();
        // A relaunch in progress leaves the result for the next process.
        EXPECT_EQ(resultMarker->pending, c.resigned);
        screen->settingsOpened = 0;
    }
}

TEST_F(PermissionsStepTest, ScreenRecordingGrantedAtOnceNeedsNoRelaunch)
{
    screen->grantsOnRequest = true;
    const auto model = make();
    model->startMonitoring(true);
    model->setActivePermissionName(QStringLiteral("screenRecording"));
    model->requestActivePermission(std::nullopt);
    EXPECT_TRUE(model->screenRecordingGranted());
    EXPECT_FALSE(resultMarker->pending);
    EXPECT_FALSE(model->awaitingScreenRecordingRelaunch());
    EXPECT_EQ(screen->settingsOpened, 0);
    EXPECT_EQ(sent(OnboardingAnalyticEvent::allow_screen_recording_access_result).size(), 1u);
}

TEST_F(PermissionsStepTest, PendingScreenRecordingResultIsReportedOnceByTheNextProcess)
{
    resultMarker->pending = true;
    screen->granted = true;
    const auto model = make();
    model->startMonitoring(true);
    const auto results = sent(OnboardingAnalyticEvent::allow_screen_recording_access_result);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].value(QStringLiteral("granted")), QStringLiteral("true"));
    EXPECT_FALSE(resultMarker->pending);
    model->stopMonitoring();
    model->startMonitoring(true);
    EXPECT_EQ(sent(OnboardingAnalyticEvent::allow_screen_recording_access_result).size(), 1u);
}

TEST_F(PermissionsStepTest, ShownEventsGoOncePerModel)
{
    const auto model = make(dictateOnly, true);
    speech->status = PermissionAuthorization::notDetermined;
    for (int round = 0; round < 3; ++round) {
        model->startMonitoring(true);
        fdn::testing::runUntilIdle(clock);
        model->stopMonitoring();
    }
    EXPECT_EQ(sent(OnboardingAnalyticEvent::allow_accessibility_shown).size(), 1u);
    EXPECT_EQ(sent(OnboardingAnalyticEvent::allow_microphone_shown).size(), 1u);
    EXPECT_EQ(sent(OnboardingAnalyticEvent::allow_speech_recognition_shown).size(), 1u);
    EXPECT_TRUE(sent(OnboardingAnalyticEvent::allow_screen_recording_shown).empty());
}

TEST_F(PermissionsStepTest, MicrophoneIsCheckedAgainEachTimeTheStepAppears)
{
    struct Case
    {
        QSet<QString> useCases;
        int rechecks;
    };
    for (const Case& c : {Case{dictateOnly, 2}, Case{{QStringLiteral("listen")}, 0}}) {
        microphone->rechecks = 0;
        const auto model = make(c.useCases);
        for (int round = 0; round < 2; ++round) {
            model->startMonitoring(c.useCases.contains(QStringLiteral("dictate")));
            model->stopMonitoring();
        }
        EXPECT_EQ(microphone->rechecks, c.rechecks);
        EXPECT_EQ(microphone->requests, 0);
    }
}

TEST_F(PermissionsStepTest, LeavingDuringTheCheckStartsItOverOnReturn)
{
    trust->granted = true;
    const auto model = make();
    model->startMonitoring(true);
    advance(3s);
    ASSERT_EQ(model->accessibilityVerification(), AccessibilityVerificationState::verifying(2));
    model->stopMonitoring();
    EXPECT_TRUE(model->accessibilityVerification().is(Kind::unverified));
    const OnboardingPermissionsNodeViewModel::Tasks stopped{};
    EXPECT_EQ(model->tasks(), stopped);
    const int probesBefore = probes->capabilityProbes;
    advance(30s);
    EXPECT_EQ(probes->capabilityProbes, probesBefore);

    probes->otherwise = true;
    model->startMonitoring(true);
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(model->accessibilityVerification().is(Kind::verified));
    EXPECT_EQ(sent(OnboardingAnalyticEvent::accessibility_verification_started).size(), 2u);
}

TEST_F(PermissionsStepTest, ContinueWaitsForVerificationAndTheMicrophone)
{
    struct Case
    {
        QSet<QString> useCases;
        bool microphone;
        bool finishes;
    };
    const Case cases[] = {
        {dictateOnly, false, false},
        {dictateOnly, true, true},
        {{QStringLiteral("listen")}, false, true},
    };
    for (const Case& c : cases) {
        finishes.clear();
        analytics->events.clear();
        trust->granted = true;
        probes->otherwise = true;
        microphone->status = c.microphone ? PermissionAuthorization::authorized : PermissionAuthorization::denied;
        const auto model = make(c.useCases);
        model->continueToNextStep();
        EXPECT_TRUE(finishes.empty());
        model->startMonitoring(c.useCases.contains(QStringLiteral("dictate")));
        fdn::testing::runUntilIdle(clock);
        analytics->events.clear();
        model->continueToNextStep();
        EXPECT_EQ(finishes.size(), c.finishes ? 1u : 0u);
        EXPECT_EQ(analytics->events.size(), c.finishes ? 1u : 0u);
        model->stopMonitoring();
    }
}

TEST_F(PermissionsStepTest, SpeechRecognitionRequestByItsState)
{
    struct Case
    {
        PermissionAuthorization status;
        int requests;
        bool panel;
    };
    const Case cases[] = {
        {PermissionAuthorization::notDetermined, 1, false},
        {PermissionAuthorization::denied, 0, true},
        {PermissionAuthorization::restricted, 0, false},
    };
    for (const Case& c : cases) {
        speech->status = c.status;
        speech->requests = 0;
        panels->opened.clear();
        const auto model = make(dictateOnly, true);
        model->setActivePermissionName(QStringLiteral("speechRecognition"));
        model->requestActivePermission(std::nullopt);
        EXPECT_EQ(speech->requests, c.requests);
        EXPECT_EQ(!panels->opened.empty(), c.panel);
    }
}

TEST_F(PermissionsStepTest, StateChangesNotifyOnlyWhenAValueChanges)
{
    microphone->status = PermissionAuthorization::authorized;
    const auto model = make();
    model->startMonitoring(true);
    fdn::testing::runUntilIdle(clock);
    QSignalSpy changes(model.get(), &OnboardingPermissionsNodeViewModel::stateChanged);
    advance(3s);
    EXPECT_EQ(changes.count(), 0);
    microphone->status = PermissionAuthorization::denied;
    advance(1s);
    EXPECT_GT(changes.count(), 0);
}

TEST(PermissionMarkersTest, FlagsReadFalseFreshAndSurviveANewReader)
{
    const auto suite = fdn::UserDefaults::suite(QStringLiteral("com.vorela.tests.permissionMarkers.")
                                                + QString::number(QCoreApplication::applicationPid()));
    ASSERT_TRUE(suite);
    fdn::UserDefaults& defaults = *suite;
    defaults.remove(UserDefaultsAccessibilityVerificationMarker::key);
    defaults.remove(UserDefaultsScreenRecordingResultMarker::key);
    UserDefaultsAccessibilityVerificationMarker relaunch(defaults);
    UserDefaultsScreenRecordingResultMarker pending(defaults);
    EXPECT_FALSE(relaunch.relaunchAttempted());
    EXPECT_FALSE(pending.isResultPending());
    relaunch.setRelaunchAttempted(true);
    pending.setResultPending(true);
    EXPECT_TRUE(UserDefaultsAccessibilityVerificationMarker(defaults).relaunchAttempted());
    EXPECT_TRUE(UserDefaultsScreenRecordingResultMarker(defaults).isResultPending());
    EXPECT_EQ(defaults.persistedObject(QStringLiteral("onboarding.accessibilityVerification.relaunchAttempted")),
              QJsonValue(true));
    EXPECT_EQ(defaults.persistedObject(QStringLiteral("onboarding.permissions.screenRecording.resultPending")),
              QJsonValue(true));
    defaults.remove(UserDefaultsAccessibilityVerificationMarker::key);
    defaults.remove(UserDefaultsScreenRecordingResultMarker::key);
}

TEST(PermissionMarkersTest, BundleLocationFromTheExecutablePath)
{
    const QString home = QStringLiteral("/home/ana");
    const std::pair<const char*, const char*> cases[] = {
        {"/tmp/.mount_VorelaXq1/usr/bin/vorela", "translocated"},
        {"/tmp/.mount_x/home/ana/Downloads/vorela", "translocated"},
        {"/usr/bin/vorela", "applications"},
        {"/opt/vorela/bin/vorela", "applications"},
        {"/home/ana/.local/bin/vorela", "applications"},
        {"/home/ana/Downloads/vorela/vorela", "downloads"},
        {"/media/usb/vorela/vorela", "other"},
        {"/home/bob/.local/bin/vorela", "other"},
    };
    for (const auto& [path, category] : cases)
        EXPECT_EQ(bundleLocationCategory(QString::fromUtf8(path), home), QString::fromUtf8(category)) << path;
}

TEST(PermissionMarkersTest, PermissionNamesRoundTrip)
{
    for (const PermissionType permission : allPermissionTypes())
        EXPECT_EQ(permissionTypeFromRawValue(rawValue(permission)), permission);
    EXPECT_FALSE(permissionTypeFromRawValue(QStringLiteral("camera")).has_value());
}

TEST(PermissionMarkersTest, StandInAccessibilityAnswersFalseOnceAndEnds)
{
    NoOpAccessibilityPermitting none;
    auto stream = none.grantUpdates();
    auto read = [&stream]() -> QCoro::Task<std::optional<bool>> { co_return co_await stream.next(); };
    const auto first = fdn::testing::runTask(read());
    ASSERT_TRUE(first.has_value());
    EXPECT_FALSE(*first);
    EXPECT_FALSE(fdn::testing::runTask(read()).has_value());
}

} // namespace
