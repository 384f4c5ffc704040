// Screen readers see the shared onboarding views: a window of them in a child process, walked
// over the accessibility bus. Decorative illustrations and the welcome film stay hidden.
#include "Platform/Accessibility/tests/accessibility_walk.h"

#include <QFile>
#include <QProcess>
#include <QTest>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

namespace {

// The walk window's QML, written where the host reads it.
QString writeQml(const QTemporaryDir& dir, const char* name, const char* text)
{
    const QString file = dir.filePath(QString::fromLatin1(name));
    QFile qml(file);
    if (!qml.open(QIODevice::WriteOnly) || qml.write(text) < 0)
        return {};
    return file;
}

using Platform::Accessibility::testing::AccessibilityHost;
using Platform::Accessibility::testing::AccessibleNodes;
using Platform::Accessibility::testing::contains;
using Platform::Accessibility::testing::describe;
using Platform::Accessibility::testing::find;

// Starts the host on a window of `body`, a QML object that may use the onboarding views and the
// tests' sign-in form model.
::testing::AssertionResult showInHost(AccessibilityHost& host, const QByteArray& body)
{
    if (!qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN"))
        return ::testing::AssertionFailure() << "needs scripts/headless-desktop";
    QTemporaryDir dir;
    const QString file = writeQml(
        dir, "window.qml", QByteArray("import QtQuick\nimport Vorela.OnboardingFlow\nimport OnboardingTest\n" + body));
    if (file.isEmpty())
        return ::testing::AssertionFailure() << "cannot write the window's QML";
    if (!host.start(QStringLiteral(VORELA_ACCESSIBILITY_HOST), {file}))
        return ::testing::AssertionFailure() << host.error().toStdString();
    return ::testing::AssertionSuccess();
}

TEST(OnboardingViewsAccessibility, ControlsHaveRolesAndNames)
{
    ASSERT_TRUE(qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN")) << "needs scripts/headless-desktop";
    QTemporaryDir dir;
    const QString file = writeQml(dir, "views.qml", R"(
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
    ASSERT_FALSE(file.isEmpty());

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

// The password goes over the bus as bullets only: typed into the form, hidden or shown, no node's
// name or text holds it, and the password field answers one bullet per character. (Qt 6.4 names
// the role "text"; its number says password text.)
TEST(OnboardingViewsAccessibility, ThePasswordAnswersBulletsOnly)
{
    ASSERT_TRUE(qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN")) << "needs scripts/headless-desktop";
    QTemporaryDir dir;
    const QString file = writeQml(dir, "form.qml", R"(
        import QtQuick
        import Vorela.OnboardingFlow
        import OnboardingTest
        Rectangle {
            width: 500; height: 400
            FakeAuthFormViewModel { id: fake; email: "ada@example.org" }
            AuthEmailForm { id: form; x: 20; y: 20; width: 400; viewModel: fake }
            // Shown on screen after a moment: the bus must still give bullets.
            Timer { interval: 6000; running: true; onTriggered: form.isPasswordVisible = true }
        }
    )");
    ASSERT_FALSE(file.isEmpty());

    AccessibilityHost host;
    ASSERT_TRUE(host.start(QStringLiteral(VORELA_ACCESSIBILITY_HOST), {file})) << host.error().toStdString();
    AccessibleNodes nodes;
    ASSERT_TRUE(host.missing({{QStringLiteral("text"), QStringLiteral("Password")}}, &nodes).isEmpty())
        << describe(nodes);
    const auto field = find(nodes, QStringLiteral("text"), QStringLiteral("Password"));
    ASSERT_TRUE(field);
    // Into the password as a person goes: the e-mail field, then Tab.
    const auto email = find(nodes, QStringLiteral("text"), QStringLiteral("Email"));
    ASSERT_TRUE(email);
    ASSERT_TRUE(host.click(*email)) << host.error().toStdString();
    const QString typed = QStringLiteral("hunter2Zq");
    for (const QStringList& arguments :
         {QStringList{QStringLiteral("key"), QStringLiteral("Tab")},
          QStringList{QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), typed}}) {
        QProcess xdotool;
        xdotool.start(QStringLiteral("xdotool"), arguments);
        ASSERT_TRUE(xdotool.waitForFinished(10000) && xdotool.exitCode() == 0) << "xdotool failed";
    }

    for (const bool shown : {false, true}) {
        SCOPED_TRACE(shown ? "shown" : "hidden");
        if (shown)
            QTest::qWait(6500);
        const AccessibleNodes walked = host.walk(
            [](const AccessibleNodes& n) { return contains(n, QStringLiteral("text"), QStringLiteral("Password")); });
        int bulletFields = 0;
        for (const auto& node : walked) {
            EXPECT_FALSE(node.name.contains(QStringLiteral("hunter"))) << node.roleName.toStdString();
            const std::optional<QString> text = host.text(node);
            if (!text)
                continue;
            EXPECT_FALSE(text->contains(QStringLiteral("hunter"))) << node.roleName.toStdString();
            EXPECT_FALSE(text->contains(QStringLiteral("Zq"))) << node.roleName.toStdString();
            if (node.roleName == QStringLiteral("text") && node.name == QStringLiteral("Password")) {
                ++bulletFields;
                EXPECT_EQ(node.role, 40u) << "password text";
                EXPECT_EQ(text->size(), typed.size());
                EXPECT_EQ(text->count(QChar(0x25CF)) + text->count(QChar(0x2022)), typed.size()) << text->toStdString();
            }
        }
        EXPECT_EQ(bulletFields, 1) << describe(walked);
    }
}

// Each time the sign-in error comes on screen it takes the focus a screen reader follows, from
// wherever the user was, so the message is read out.
TEST(OnboardingViewsAccessibility, TheSignInErrorTakesTheFocusEachTimeItComes)
{
    // As the step's model does: an attempt clears the last error, its failure sets one.
    AccessibilityHost host;
    ASSERT_TRUE(showInHost(host, R"(
        Item {
            width: 1100; height: 720
            FakeAuthFormViewModel {
                id: fake
                email: "ada@example.org"
                password: "secret-pw"
                onAttempted: (method) => {
                    clearError();
                    errorMessage = method === "google" ? "Google did not answer" : "Wrong password for this account";
                }
            }
            OnboardingAuthenticationNodeView { anchors.fill: parent; viewModel: fake }
        }
    )"));

    constexpr uint focusedState = 1u << 12;
    const auto focused = [](const AccessibleNodes& nodes, const QString& roleName, const QString& name) {
        const auto node = find(nodes, roleName, name);
        return node && !node->states.isEmpty() && (node->states.first() & focusedState) != 0;
    };
    AccessibleNodes nodes;
    ASSERT_TRUE(
        host.missing({{QStringLiteral("push button"), QStringLiteral("Continue with Google")}}, &nodes).isEmpty())
        << describe(nodes);

    ASSERT_TRUE(host.press(*find(nodes, QStringLiteral("push button"), QStringLiteral("Continue with Google"))));
    nodes = host.walk([&](const AccessibleNodes& n) {
        return focused(n, QStringLiteral("label"), QStringLiteral("Google did not answer"));
    });
    ASSERT_TRUE(focused(nodes, QStringLiteral("label"), QStringLiteral("Google did not answer"))) << describe(nodes);

    // Into the e-mail form, the e-mail field clicked: the error went and the field has the focus.
    ASSERT_TRUE(host.press(*find(nodes, QStringLiteral("push button"), QStringLiteral("Continue with Email"))));
    nodes = host.walk([](const AccessibleNodes& n) {
        return contains(n, QStringLiteral("text"), QStringLiteral("Email"))
            && !contains(n, QStringLiteral("label"), QStringLiteral("Google did not answer"));
    });
    const auto email = find(nodes, QStringLiteral("text"), QStringLiteral("Email"));
    ASSERT_TRUE(email) << describe(nodes);
    ASSERT_TRUE(host.click(*email)) << host.error().toStdString();
    nodes = host.walk(
        [&](const AccessibleNodes& n) { return focused(n, QStringLiteral("text"), QStringLiteral("Email")); });
    ASSERT_TRUE(focused(nodes, QStringLiteral("text"), QStringLiteral("Email"))) << describe(nodes);

    // A failed e-mail sign-in: the new message takes the focus from the field.
    ASSERT_TRUE(host.press(*find(nodes, QStringLiteral("push button"), QStringLiteral("Continue"))));
    nodes = host.walk([&](const AccessibleNodes& n) {
        return focused(n, QStringLiteral("label"), QStringLiteral("Wrong password for this account"));
    });
    EXPECT_TRUE(focused(nodes, QStringLiteral("label"), QStringLiteral("Wrong password for this account")))
        << describe(nodes);
    EXPECT_FALSE(focused(nodes, QStringLiteral("text"), QStringLiteral("Email")));
}

constexpr uint enabledState = 1u << 8;
constexpr uint focusedBit = 1u << 12;

bool has(const std::optional<Platform::Accessibility::testing::AccessibleNode>& node, uint bit)
{
    return node && !node->states.isEmpty() && (node->states.first() & bit) != 0;
}

// The welcome screen's Next is greyed out until a use is chosen, and says so; chosen, it is on.
TEST(OnboardingViewsAccessibility, WelcomeNextIsEnabledOnlyOnceAUseIsChosen)
{
    AccessibilityHost host;
    ASSERT_TRUE(showInHost(host, R"(
        Item {
            width: 1100; height: 720
            QtObject {
                id: welcome
                property bool listenSelected: false
                property bool dictateSelected: false
                readonly property bool hasSelection: listenSelected || dictateSelected
                function toggleFeature(feature) {
                    if (feature === "listen") listenSelected = !listenSelected
                    else dictateSelected = !dictateSelected
                }
                function continueToNextStep() {}
            }
            OnboardingWelcomeNodeView { anchors.fill: parent; viewModel: welcome }
        }
    )"));
    const QString next = QStringLiteral("Next");
    const QString listen = QStringLiteral("Listen to any text, not selected");
    AccessibleNodes nodes;
    ASSERT_TRUE(host.missing({{QStringLiteral("push button"), next}, {QStringLiteral("push button"), listen}}, &nodes)
                    .isEmpty())
        << describe(nodes);
    EXPECT_FALSE(has(find(nodes, QStringLiteral("push button"), next), enabledState)) << describe(nodes);

    ASSERT_TRUE(host.press(*find(nodes, QStringLiteral("push button"), listen)));
    nodes = host.walk([](const AccessibleNodes& n) {
        return has(find(n, QStringLiteral("push button"), QStringLiteral("Next")), enabledState);
    });
    EXPECT_TRUE(has(find(nodes, QStringLiteral("push button"), next), enabledState)) << describe(nodes);
}

// Each of the intro's pager dots says which slide it shows.
TEST(OnboardingViewsAccessibility, EachIntroDotNamesItsSlide)
{
    AccessibilityHost host;
    ASSERT_TRUE(showInHost(host, R"(
        Item {
            width: 1100; height: 720
            QtObject {
                id: intro
                property var slides: [1, 2, 3, 4, 5].map(n => ({ titleKey: "onboarding.intro.slide" + n + ".title",
                                                                   videoResource: "" }))
                property int currentIndex: 0
                function selectSlide(index) { currentIndex = index }
                function advanceToNextSlide() {}
                function next() {}
            }
            OnboardingIntroNodeView { anchors.fill: parent; viewModel: intro }
        }
    )"));
    const QString second = QStringLiteral("Show slide 2: Hold a key, speak, let go");
    AccessibleNodes nodes;
    ASSERT_TRUE(
        host.missing(
                {{QStringLiteral("push button"), QStringLiteral("Show slide 1: Dictate into any text field")},
                 {QStringLiteral("push button"), second},
                 {QStringLiteral("push button"),
                  QStringLiteral("Show slide 3: Punctuation and formatting done for you")},
                 {QStringLiteral("push button"), QStringLiteral("Show slide 4: Fix a word once, Vorela learns it")},
                 {QStringLiteral("push button"),
                  QStringLiteral("Show slide 5: Select any text and hear it read aloud")}},
                &nodes)
            .isEmpty())
        << describe(nodes);
    // Pressed, a dot shows its slide and is the selected one.
    constexpr uint selectedState = 1u << 23;
    ASSERT_TRUE(host.press(*find(nodes, QStringLiteral("push button"), second)));
    nodes = host.walk(
        [&](const AccessibleNodes& n) { return has(find(n, QStringLiteral("push button"), second), selectedState); });
    EXPECT_TRUE(has(find(nodes, QStringLiteral("push button"), second), selectedState)) << describe(nodes);
    EXPECT_TRUE(contains(nodes, QStringLiteral("label"), QStringLiteral("Hold a key, speak, let go")))
        << describe(nodes);
}

// The sign-in fields as a screen reader uses them: the password reports the focus the user gave
// it, and both fields take a write over the bus as typing (the model gets it).
TEST(OnboardingViewsAccessibility, SignInFieldsReportFocusAndTakeWrites)
{
    AccessibilityHost host;
    ASSERT_TRUE(showInHost(host, R"(
        Item {
            width: 500; height: 400
            FakeAuthFormViewModel { id: fake }
            AuthEmailForm { id: form; x: 20; y: 20; width: 400; viewModel: fake }
            Text {
                y: 300
                text: "model " + fake.email + " " + fake.password.length
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    )"));
    AccessibleNodes nodes;
    ASSERT_TRUE(host.missing({{QStringLiteral("text"), QStringLiteral("Email")},
                              {QStringLiteral("text"), QStringLiteral("Password")}},
                             &nodes)
                    .isEmpty())
        << describe(nodes);
    const auto email = find(nodes, QStringLiteral("text"), QStringLiteral("Email"));
    const auto password = find(nodes, QStringLiteral("text"), QStringLiteral("Password"));
    ASSERT_TRUE(email && password);
    EXPECT_TRUE(host.insertText(*email, 0, QStringLiteral("ada@example.org"))) << host.error().toStdString();
    EXPECT_TRUE(host.insertText(*password, 0, QStringLiteral("pw1234"))) << host.error().toStdString();
    EXPECT_TRUE(host.missing({{QStringLiteral("label"), QStringLiteral("model ada@example.org 6")}}, &nodes).isEmpty())
        << describe(nodes);

    ASSERT_TRUE(host.click(*email)) << host.error().toStdString();
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Tab")});
    ASSERT_TRUE(xdotool.waitForFinished(10000) && xdotool.exitCode() == 0) << "xdotool failed";
    nodes = host.walk([](const AccessibleNodes& n) {
        return has(find(n, QStringLiteral("text"), QStringLiteral("Password")), focusedBit);
    });
    EXPECT_TRUE(has(find(nodes, QStringLiteral("text"), QStringLiteral("Password")), focusedBit)) << describe(nodes);
    EXPECT_FALSE(has(find(nodes, QStringLiteral("text"), QStringLiteral("Email")), focusedBit));
}

// What the screens say in plain text reaches the bus: the survey's question, the chat demo's
// message and the practice mail.
TEST(OnboardingViewsAccessibility, QuestionsAndDemoTextsReachTheScreenReader)
{
    AccessibilityHost host;
    ASSERT_TRUE(showInHost(host, R"(
        Item {
            width: 1400; height: 900
            QtObject {
                id: survey
                property int currentQuestion: 0
                property bool canContinue: false
                property string title: "Just a few questions"
                property string subtitle: "How did you hear about us?"
                property var choices: []
                property var selectedIDs: []
                property var testimonial: null
            }
            OnboardingSurveyNodeView { width: 1000; height: 700; viewModel: survey }
            SlackMockupView { x: 0; y: 700; width: 600; height: 200; inputState: "finished"; transcript: "See you" }
            EmailMockupView { x: 700; y: 500; width: 600; height: 400; inputState: "finished"; transcript: "Dear Sam" }
        }
    )"));
    AccessibleNodes nodes;
    const QStringList missing = host.missing(
        {{QStringLiteral("label"), QStringLiteral("How did you hear about us?")},
         {QStringLiteral("label"), QStringLiteral("Robin")},
         {QStringLiteral("label"), QStringLiteral("Are we still meeting tomorrow at ten?")},
         {QStringLiteral("label"), QStringLiteral("Subject:")},
         {QStringLiteral("label"), QStringLiteral("Plans for next week")}},
        &nodes);
    EXPECT_TRUE(missing.isEmpty()) << missing.join(QStringLiteral(", ")).toStdString() << "\n" << describe(nodes);
}

} // namespace
