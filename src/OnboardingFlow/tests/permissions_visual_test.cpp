// The permissions step on the headless desktop over a scripted desktop: every card state, the
// mock alerts, the success pane and the restart overlay, light and dark, with the items that
// carry each state.
#include "OnboardingFlow/Screens/permissions_step.h"
#include "OnboardingFlow/testing/permission_fakes.h"
#include "OnboardingFlow/testing/recording_analytics_service.h"

#include "Foundation/fake_clock.h"
#include "Foundation/testing/run.h"
#include "VRLDesignKit/appearance.h"
#include "VRLDesignKit/testing/visual_test.h"

#include <QQmlEngine>
#include <QQmlPropertyMap>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace OnboardingFlow;
using namespace OnboardingFlow::testing;
using VRLDesignKit::Appearance;
using namespace std::chrono_literals;

class PermissionsVisual : public ::testing::Test
{
protected:
    VRLDesignKit::Appearance appearance;

    void SetUp() override
    {
        ASSERT_TRUE(VisualTesting::canRun()) << "no display: run under scripts/headless-desktop";
        // The looping scenes, the spinner and the alert's pulse run on real time as well as on
        // the stepped clock: shots show the settled look reduced motion gives.
        VRLDesignKit::DesktopAppearance stillDesktop;
        stillDesktop.animationsEnabled = false;
        appearance.setDesktop(stillDesktop);
    }

    std::shared_ptr<OnboardingPermissionsNodeViewModel> make(QSet<QString> useCases = {QStringLiteral("dictate")},
                                                             bool legacySpeech = false)
    {
        OnboardingPermissionsServices services;
        services.verificationMarker = marker;
        services.screenRecordingResultMarker = std::make_shared<FakeResultMarker>();
        services.screenRecording = std::make_shared<FakeScreenRecording>();
        services.capabilityProbes = probes;
        services.microphone = microphone;
        services.speechRecognition = speech;
        services.permissionPresenter = std::make_shared<RecordingPermissionPresenter>();
        services.privacySettings = std::make_shared<FakePrivacySettings>();
        services.activation = std::make_shared<FakeActivation>();
        services.bundleLocation = [] { return QStringLiteral("other"); };
        services.includeLegacySpeechRecognition = legacySpeech;
        OnboardingPermissionsNodeViewModel::Inputs inputs;
        inputs.selectedUseCases = std::move(useCases);
        inputs.analytics = {analytics, QStringLiteral("permissions"), QStringLiteral("permissions"), {}};
        inputs.accessibilityPermitting = trust;
        inputs.services = services;
        inputs.clock = &clock;
        auto model = std::make_shared<OnboardingPermissionsNodeViewModel>(std::move(inputs));
        QQmlEngine::setObjectOwnership(model.get(), QQmlEngine::CppOwnership);
        return model;
    }

    // The step over `model` in both appearances; `drive` brings the model to the state shot (it
    // runs after the view started monitoring), `check` sees the view before each shot.
    template<typename Drive, typename Check>
    void shootBoth(const std::shared_ptr<OnboardingPermissionsNodeViewModel>& model, const char* name, Drive drive,
                   Check check)
    {
        static QObject* shown = nullptr;
        static const bool registered = [] {
            qmlRegisterSingletonType<QQmlPropertyMap>(
                "OnboardingPermissionsTest", 1, 0, "TestStep", [](QQmlEngine*, QJSEngine*) -> QObject* {
                    auto* map = new QQmlPropertyMap();
                    map->insert(QStringLiteral("viewModel"), QVariant::fromValue(shown));
                    return map;
                });
            return true;
        }();
        Q_UNUSED(registered);
        shown = model.get();
        for (const bool dark : {false, true}) {
            SCOPED_TRACE(dark ? "dark" : "light");
            appearance.setForcedDark(dark);
            auto view = VisualTesting::loadSnippet(
                appearance,
                "import QtQuick\nimport Vorela.OnboardingFlow\nimport OnboardingPermissionsTest\n"
                "OnboardingPermissionsNodeView { objectName: \"shot\"; width: 1100; height: 720; "
                "viewModel: TestStep.viewModel }");
            ASSERT_TRUE(view);
            fdn::testing::runUntilIdle(clock);
            drive();
            fdn::testing::runUntilIdle(clock);
            QTest::mouseMove(view.get(), QPoint(1, view->height() - 1));
            VisualTesting::settle(*view);
            check(*view);
            EXPECT_TRUE(VisualTesting::matchesReference(
                VisualTesting::grab(*view), QString::fromLatin1(name) + (dark ? "_dark" : "_light"),
                QStringLiteral(VORELA_REFERENCE_DIR), QStringLiteral(VORELA_VISUAL_OUTPUT_DIR)));
            view.reset();
            fdn::testing::runUntilIdle(clock);
        }
    }

    static QQuickItem* item(QQuickView& view, const QString& name)
    {
        // Repeated cards are children of the column, not of the object that made them.
        QQuickItem* found = VisualTesting::findItem(view, name);
        if (!found)
            found = VisualTesting::itemNamed(view.rootObject(), name);
        EXPECT_TRUE(found) << name.toStdString();
        return found;
    }
    static QQuickItem* inCard(QQuickView& view, const char* card, const char* name)
    {
        QQuickItem* cardItem = item(view, QStringLiteral("card.") + QLatin1String(card));
        QQuickItem* found = cardItem ? VisualTesting::itemNamed(cardItem, QString::fromLatin1(name)) : nullptr;
        EXPECT_TRUE(found) << card << "/" << name;
        return found;
    }
    static bool shows(QQuickView& view, const char* card, const char* name)
    {
        QQuickItem* found = inCard(view, card, name);
        return found && found->isVisible();
    }

    void advance(fdn::Duration d)
    {
        fdn::testing::runUntilIdle(clock);
        clock.advance(d);
        fdn::testing::runUntilIdle(clock);
    }

    fdn::FakeClock clock;
    std::shared_ptr<RecordingAnalyticsService> analytics = std::make_shared<RecordingAnalyticsService>();
    std::shared_ptr<FakeAccessibilityPermitting> trust = std::make_shared<FakeAccessibilityPermitting>();
    std::shared_ptr<FakeVerificationMarker> marker = std::make_shared<FakeVerificationMarker>();
    std::shared_ptr<ScriptedCapabilityProbes> probes = std::make_shared<ScriptedCapabilityProbes>(clock);
    std::shared_ptr<FakeMicrophoneAccess> microphone = std::make_shared<FakeMicrophoneAccess>();
    std::shared_ptr<FakeSpeechRecognition> speech = std::make_shared<FakeSpeechRecognition>();
};

TEST_F(PermissionsVisual, AccessibilityAskedThenConfirmingTheGrant)
{
    const auto model = make();
    shootBoth(
        model, "permissions_accessibility_active", [] {},
        [this](QQuickView& view) {
        EXPECT_TRUE(shows(view, "accessibility", "allowButton"));
        EXPECT_TRUE(shows(view, "accessibility", "subtitle"));
        EXPECT_TRUE(shows(view, "accessibility", "customIcon"));
        EXPECT_FALSE(shows(view, "microphone", "subtitle"));
        EXPECT_FALSE(shows(view, "microphone", "allowButton"));
        EXPECT_TRUE(item(view, QStringLiteral("video"))->isVisible());
        EXPECT_FALSE(item(view, QStringLiteral("nextButton"))->isEnabled());
        // The pointer over the disabled Next says why.
        QQuickItem* next = item(view, QStringLiteral("nextButton"));
        QTest::mouseMove(&view, next->mapToScene(QPointF(next->width() / 2, next->height() / 2)).toPoint());
        VisualTesting::settle(view);
        EXPECT_TRUE(item(view, QStringLiteral("nextTooltip"))->isVisible());
        });
    // The press starts the confirmation: a spinner in place of the button while probes fail.
    shootBoth(
        model, "permissions_accessibility_confirming", [&] { model->requestActivePermission(std::nullopt); },
        [this](QQuickView& view) {
        EXPECT_TRUE(shows(view, "accessibility", "verifyingRow"));
        EXPECT_FALSE(shows(view, "accessibility", "allowButton"));
        });
}

TEST_F(PermissionsVisual, GrantedAccessibilityCheckAndItsRecovery)
{
    trust->granted = true;
    const auto model = make();
    shootBoth(
        model, "permissions_verifying_microphone_settings", [] {},
        [this](QQuickView& view) {
        EXPECT_TRUE(shows(view, "accessibility", "checkmark"));
        EXPECT_TRUE(shows(view, "accessibility", "verifyingRow"));
        EXPECT_FALSE(shows(view, "accessibility", "subtitle"));
        EXPECT_TRUE(shows(view, "microphone", "allowButton"));
        EXPECT_EQ(item(view, QStringLiteral("card.microphone"))->property("allowTitle"),
                  QStringLiteral("Open System Settings"));
        });
    shootBoth(
        model, "permissions_needs_relaunch", [&] { advance(12s); },
        [this](QQuickView& view) {
        EXPECT_TRUE(shows(view, "accessibility", "relaunchButton"));
        EXPECT_TRUE(shows(view, "accessibility", "recheckButton"));
        EXPECT_TRUE(shows(view, "accessibility", "verificationMessage"));
        EXPECT_FALSE(shows(view, "accessibility", "openSettingsButton"));
        });
    marker->attempted = true;
    shootBoth(
        model, "permissions_failed_after_relaunch",
        [&] {
        model->recheckAccessibility();
        advance(12s);
        },
        [this](QQuickView& view) {
        EXPECT_TRUE(shows(view, "accessibility", "verificationMessage"));
        EXPECT_TRUE(shows(view, "accessibility", "recheckButton"));
        EXPECT_FALSE(shows(view, "accessibility", "relaunchButton"));
        // No accessibility panel on this desktop: the button is not offered.
        EXPECT_FALSE(shows(view, "accessibility", "openSettingsButton"));
    });
    shootBoth(
        model, "permissions_restarting", [&] { model->restartForAccessibility(); },
        [this](QQuickView& view) { EXPECT_TRUE(item(view, QStringLiteral("restartOverlay"))->isVisible()); });
}

TEST_F(PermissionsVisual, MicrophoneGoneMidSessionThenEverythingGranted)
{
    trust->granted = true;
    probes->otherwise = true;
    microphone->status = PermissionAuthorization::authorized;
    const auto model = make();
    shootBoth(
        model, "permissions_all_granted", [] {},
        [this](QQuickView& view) {
        EXPECT_TRUE(item(view, QStringLiteral("nextButton"))->isEnabled());
        EXPECT_TRUE(item(view, QStringLiteral("successAnimation"))->isVisible());
        EXPECT_TRUE(shows(view, "microphone", "checkmark"));
        EXPECT_FALSE(shows(view, "accessibility", "verifyingRow"));
        // Its frames follow real time, not the shot's clock: the shot leaves it out (the
        // animation's own test checks what it draws).
        item(view, QStringLiteral("successAnimation"))->setOpacity(0);
        });
    shootBoth(
        model, "permissions_microphone_restart",
        [&] {
        microphone->status = PermissionAuthorization::denied;
        advance(1s);
        },
        [this](QQuickView& view) {
        EXPECT_TRUE(shows(view, "microphone", "allowButton"));
        EXPECT_TRUE(item(view, QStringLiteral("microphoneAlert"))->isVisible());
        EXPECT_FALSE(item(view, QStringLiteral("nextButton"))->isEnabled());
    });
}

TEST_F(PermissionsVisual, SpeechRecognitionAlertWhileItsPromptIsToCome)
{
    trust->granted = true;
    probes->otherwise = true;
    microphone->status = PermissionAuthorization::authorized;
    speech->status = PermissionAuthorization::notDetermined;
    const auto model = make({QStringLiteral("dictate")}, true);
    shootBoth(
        model, "permissions_speech_alert", [] {},
        [this](QQuickView& view) {
        EXPECT_TRUE(item(view, QStringLiteral("speechAlert"))->isVisible());
        EXPECT_TRUE(shows(view, "speechRecognition", "allowButton"));
        // Speech recognition never holds the step back.
        EXPECT_TRUE(item(view, QStringLiteral("nextButton"))->isEnabled());
        });
}

} // namespace
