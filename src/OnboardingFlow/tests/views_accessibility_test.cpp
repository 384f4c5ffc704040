// Screen readers see the shared onboarding views: a window of them in a child process, walked
// over the accessibility bus. Decorative illustrations and the welcome film stay hidden.
#include "Platform/Accessibility/tests/accessibility_walk.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

namespace {

using Platform::Accessibility::testing::AccessibilityHost;
using Platform::Accessibility::testing::AccessibleNodes;
using Platform::Accessibility::testing::contains;
using Platform::Accessibility::testing::describe;

TEST(OnboardingViewsAccessibility, ControlsHaveRolesAndNames)
{
    ASSERT_TRUE(qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN")) << "needs scripts/headless-desktop";
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("views.qml"));
    QFile qml(file);
    ASSERT_TRUE(qml.open(QIODevice::WriteOnly));
    qml.write(R"(
        import QtQuick
        import Vorela.DesignKit
        import Vorela.OnboardingFlow
        import OnboardingTest
        Rectangle {
            width: 1100; height: 900
            FakeAuthFormViewModel { id: fake }
            Column {
                width: 520
                spacing: 8
                OnboardingStepper { width: parent.width; currentPhase: 1 }
                OnboardingProgressBar { width: parent.width; progress: 0.4 }
                OnboardingTitleSection { title: "Set up Vorela"; subtitle: "It takes a minute" }
                OnboardingFooter { width: parent.width }
                OnboardingTopNavButton { titleKey: "Skip"; leadingArrow: true }
                OnboardingNextButton { titleKey: "Next step" }
                AuthEmailForm { width: parent.width; viewModel: fake }
                AuthTermsText { }
                RecordingHintRow { width: parent.width; conflictMessage: "Used by Read aloud" }
                SocialSignInButton { width: parent.width; provider: "google" }
                FlowLayout {
                    width: parent.width
                    OnboardingChip { title: "Writing emails"; isSelected: true }
                    OnboardingChip { title: "Coding" }
                }
            }
            Column {
                x: 560
                width: 520
                spacing: 8
                OnboardingVideoView { width: 200; height: 120; resourceName: "no_such_clip" }
                OnboardingVideoView { width: 200; height: 120; resourceName: "onboarding_intro_1" }
                OnboardingAnimationView { width: 120; height: 120; resourceName: "onboarding_survey_loupe" }
                WelcomeValueAnimationView { width: 514; height: 85 }
                OnboardingMicPermissionCard { }
            }
            OnboardingErrorAlert { shown: true; errorCase: "graphLoadFailed" }
        }
    )");
    qml.close();

    AccessibilityHost host;
    ASSERT_TRUE(host.start(QStringLiteral(VORELA_ACCESSIBILITY_HOST), {file})) << host.error().toStdString();
    AccessibleNodes nodes;
    const QStringList missing = host.missing(
        {{QStringLiteral("label"), QStringLiteral("Introduction, Permissions, Setup, Learn")},
         {QStringLiteral("progress bar"), QStringLiteral("40 %")},
         {QStringLiteral("heading"), QStringLiteral("Set up Vorela")},
         {QStringLiteral("label"), QStringLiteral("It takes a minute")},
         {QStringLiteral("push button"), QStringLiteral("Back")},
         {QStringLiteral("push button"), QStringLiteral("Continue")},
         {QStringLiteral("push button"), QStringLiteral("Skip")},
         {QStringLiteral("push button"), QStringLiteral("Next step")},
         {QStringLiteral("push button"), QStringLiteral("Show password")},
         {QStringLiteral("push button"), QStringLiteral("Forgot password?")},
         {QStringLiteral("push button"), QStringLiteral("Terms of Service")},
         {QStringLiteral("push button"), QStringLiteral("Privacy Policy")},
         {QStringLiteral("label"), QStringLiteral("Shortcut conflict: Used by Read aloud")},
         {QStringLiteral("push button"), QStringLiteral("Continue with Google")},
         {QStringLiteral("push button"), QStringLiteral("Writing emails")},
         {QStringLiteral("push button"), QStringLiteral("Coding")},
         {QStringLiteral("graphic"), QStringLiteral("Video not available")},
         {QStringLiteral("push button"), QStringLiteral("Grant Permission")},
         {QStringLiteral("push button"), QStringLiteral("Try Again")},
         {QStringLiteral("label"), QStringLiteral("The set-up could not be loaded. Please restart Vorela.")}},
        &nodes);
    EXPECT_TRUE(missing.isEmpty()) << missing.join(QStringLiteral(", ")).toStdString();
    // The stepper is one element: its labels are not there on their own. Only the missing clip
    // shows a placeholder; hidden spinners and the hint behind the conflict stay out.
    EXPECT_FALSE(contains(nodes, QStringLiteral("label"), QStringLiteral("Permissions")));
    EXPECT_EQ(std::count_if(nodes.begin(), nodes.end(),
                            [](const auto& node) { return node.name == QStringLiteral("Video not available"); }),
              1);
    EXPECT_FALSE(contains(nodes, QStringLiteral("animation"), QStringLiteral("Loading")));
    EXPECT_FALSE(contains(nodes, QStringLiteral("label"), QStringLiteral("Press a new shortcut")));
    if (HasFailure())
        std::cerr << "found:\n" << describe(nodes);
}

} // namespace
