// The dictation demo's views on the headless desktop: the screen in each state, the mock-up
// windows, the indicator and hints, and the inline key-cap sentence, light and dark by
// screenshot, with the items that carry their state.
#include "OnboardingFlow/Screens/dictation_demo_step.h"
#include "OnboardingFlow/testing/recording_analytics_service.h"
#include "OnboardingFlow/testing/scripted_dictation_services.h"

#include "Foundation/fake_clock.h"
#include "Foundation/testing/run.h"
#include "VRLDesignKit/appearance.h"
#include "VRLDesignKit/testing/visual_test.h"

#include <QQmlEngine>
#include <QSignalSpy>
#include <QQmlPropertyMap>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using VRLDesignKit::Appearance;

class DictationDemoVisual : public ::testing::Test
{
protected:
    VRLDesignKit::Appearance appearance;

    void SetUp() override { ASSERT_TRUE(VisualTesting::canRun()) << "no display: run under scripts/headless-desktop"; }

    static QQuickItem* item(QQuickView& view, const char* name)
    {
        QQuickItem* found = VisualTesting::findItem(view, QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    static void shoot(QQuickView& view, const QString& name)
    {
        VisualTesting::settle(view);
        QQuickItem* shot = VisualTesting::findItem(view, QStringLiteral("shot"));
        EXPECT_TRUE(VisualTesting::matchesReference(VisualTesting::grab(view, shot), name,
                                                    QStringLiteral(VORELA_REFERENCE_DIR),
                                                    QStringLiteral(VORELA_VISUAL_OUTPUT_DIR)));
    }
    static bool waitFor(const std::function<bool()>& done)
    {
        for (int round = 0; round < 200 && !done(); ++round)
            QTest::qWait(10);
        return done();
    }
};

const QByteArray inlineSnippet = R"(
    import QtQuick
    import Vorela.DesignKit
    import Vorela.OnboardingFlow
    Rectangle {
        width: 420; height: 120
        color: VRLColor.backgroundPrimary
        property alias text: sentence
        Column {
            objectName: "shot"
            x: 20; y: 20
            spacing: 16
            InlineShortcutText {
                id: sentence
                objectName: "sentence"
                prefix: "Press "
                suffix: " to read it"
                unset: "No shortcut yet"
                keys: ["Alt", "X"]
            }
        }
    }
)";

TEST_F(DictationDemoVisual, InlineKeyCapsRenderOncePerKeysAndAppearanceAndPressingOnlySwapsThePicture)
{
    appearance.setForcedDark(false);
    auto view = VisualTesting::loadSnippet(appearance, inlineSnippet);
    ASSERT_TRUE(view);
    QQuickItem* sentence = item(*view, "sentence");
    ASSERT_TRUE(sentence);
    ASSERT_TRUE(waitFor([&] { return sentence->property("renderCount").toInt() == 1; }));
    const QUrl plain = sentence->property("renderedKeyImage").toUrl();
    const QUrl pressed = sentence->property("renderedPressedImage").toUrl();
    EXPECT_FALSE(plain.isEmpty());
    EXPECT_NE(plain, pressed);
    EXPECT_EQ(sentence->property("accessibleText").toString(), QStringLiteral("Press Alt plus X to read it"));

    // The picture holds twice the window's pixels per point; it is shown at the caps' own size.
    QQuickItem* image = item(*view, "keyImage");
    QQuickItem* pressedImage = item(*view, "pressedKeyImage");
    ASSERT_TRUE(image && pressedImage);
    const QSizeF points = sentence->property("renderedSize").toSizeF();
    const double scale = 2 * view->devicePixelRatio();
    EXPECT_GT(points.width(), 32);
    EXPECT_EQ(sentence->property("renderScale").toDouble(), scale);
    EXPECT_EQ(image->property("sourceSize").toSize(),
              QSize(int(std::ceil(points.width() * scale)), int(std::ceil(points.height() * scale))));
    EXPECT_EQ(image->width(), points.width());

    EXPECT_TRUE(image->isVisible());
    sentence->setProperty("pressed", true);
    QTest::qWait(50);
    EXPECT_TRUE(pressedImage->isVisible());
    EXPECT_FALSE(image->isVisible());
    EXPECT_EQ(pressedImage->property("status").toInt(), 1);
    EXPECT_EQ(sentence->property("renderCount").toInt(), 1);

    appearance.setForcedDark(true);
    ASSERT_TRUE(waitFor([&] { return sentence->property("renderCount").toInt() == 2; }));
    EXPECT_NE(sentence->property("renderedPressedImage").toUrl(), pressed);

    sentence->setProperty("keys", QStringList());
    QTest::qWait(50);
    EXPECT_EQ(sentence->property("renderCount").toInt(), 2);
    EXPECT_EQ(sentence->property("accessibleText").toString(), QStringLiteral("No shortcut yet"));
    EXPECT_TRUE(item(*view, "unset")->isVisible());
}

// The screenshot practice learns its keys after the sentence is made: they are laid out only at
// the next polish, and the picture is drawn at their laid-out size.
TEST_F(DictationDemoVisual, InlineKeyCapsThatComeLaterAreDrawnAtTheirLaidOutSize)
{
    appearance.setForcedDark(false);
    QByteArray later = inlineSnippet;
    later.replace("keys: [\"Alt\", \"X\"]", "keys: []");
    auto view = VisualTesting::loadSnippet(appearance, later);
    ASSERT_TRUE(view);
    QQuickItem* sentence = item(*view, "sentence");
    ASSERT_TRUE(sentence);
    QTest::qWait(100);
    sentence->setProperty("keys", QStringList{QStringLiteral("Alt"), QStringLiteral("X")});
    ASSERT_TRUE(waitFor([&] { return sentence->property("renderCount").toInt() >= 1; }));
    QTest::qWait(50);
    EXPECT_GT(sentence->property("renderedSize").toSizeF().width(), 32);
    EXPECT_GT(item(*view, "keyPicture")->width(), 32);
    EXPECT_FALSE(item(*view, "keyImage")->property("sourceSize").toSize().isEmpty());
    EXPECT_GT(item(*view, "keyImage")->property("sourceSize").toSize().width(), 32);
}

TEST_F(DictationDemoVisual, InlineKeyCapsLightAndDark)
{
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        appearance.setForcedDark(dark);
        auto view = VisualTesting::loadSnippet(appearance, inlineSnippet);
        ASSERT_TRUE(view);
        QQuickItem* sentence = item(*view, "sentence");
        ASSERT_TRUE(waitFor([&] { return sentence->property("renderCount").toInt() == 1; }));
        QTest::qWait(50);
        shoot(*view, QStringLiteral("inline_shortcut_text_") + (dark ? "dark" : "light"));
    }
}

TEST_F(DictationDemoVisual, TheShortcutHintShowsTheKeyPictureOrCapsAndSpeaksOneLine)
{
    struct Case
    {
        QStringList keys;
        bool recording;
        bool fnPicture;
        const char* keyList;
        const char* spoken;
    };
    const Case cases[] = {
        {{QStringLiteral("fn")}, false, true, "Fn", "Hold Fn and say your reply"},
        {{QStringLiteral("fn")}, true, true, "Fn", "Release the keys when you're done"},
        {{QStringLiteral("Fn")}, false, false, "Fn", "Hold Fn and say your reply"},
        {{QStringLiteral("fn"), QStringLiteral("Space")},
         false,
         false,
         "Fn + Space",
         "Hold Fn + Space and say your reply"},
        {{QStringLiteral("Right Ctrl")}, true, false, "Right Ctrl", "Release the keys when you're done"},
        {{}, false, false, "", "Hold  and say your reply"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys.join(u',').toStdString() + (c.recording ? " recording" : ""));
        auto view = VisualTesting::loadSnippet(appearance,
                                               "import QtQuick\nimport Vorela.OnboardingFlow\n"
                                               "Item { width: 600; height: 200; property alias hint: hint\n"
                                               "DemoShortcutHint { id: hint; objectName: \"hint\"; idleSuffixKey: "
                                               "\"onboarding.demo.slack.hint.suffix\" } }");
        ASSERT_TRUE(view);
        QQuickItem* hint = item(*view, "hint");
        hint->setProperty("displayKeys", c.keys);
        hint->setProperty("isRecording", c.recording);
        QCoreApplication::processEvents();
        EXPECT_EQ(item(*view, "fnKeyImage")->isVisible(), c.fnPicture);
        EXPECT_EQ(item(*view, "keyCaps")->isVisible(), !c.fnPicture);
        EXPECT_EQ(item(*view, "keyCaps")->property("pressed").toBool(), c.recording);
        EXPECT_EQ(item(*view, "keyList")->property("text").toString(), QString::fromUtf8(c.keyList));
        EXPECT_EQ(hint->property("accessibleText").toString(), QString::fromUtf8(c.spoken));
        EXPECT_EQ(item(*view, "infoIcon")->isVisible(), !c.recording);
    }
}

TEST_F(DictationDemoVisual, TheMockUpsShowTheirTextByStateAndFinishedColours)
{
    auto view = VisualTesting::loadSnippet(appearance, R"(
        import QtQuick
        import Vorela.OnboardingFlow
        Row {
            SlackMockupView { id: chat; objectName: "chat" }
            EmailMockupView { id: mail; objectName: "mail" }
        }
    )");
    ASSERT_TRUE(view);
    QQuickItem* chat = item(*view, "chat");
    QQuickItem* mail = item(*view, "mail");
    struct Case
    {
        const char* state;
        const char* transcript;
        const char* chatText;
        const char* mailText;
        bool primary;
    };
    const Case cases[] = {
        {"idle", "", "Message Robin", nullptr, false},
        {"dictating", "", "Listening\u2026", nullptr, false},
        {"processing", "", "Transcribing\u2026", nullptr, false},
        {"finished", "Hello there. Thanks", "Hello there. Thanks", "Hello there.\n\nThanks", true},
        // A blank transcript: the mail shows its sample, the chat the empty text, both as finished.
        {"finished", "  \n ", "  \n ", nullptr, true},
    };
    const QString sample = QStringLiteral(
        "Hi Sam,\n\nI wanted to share the plan for next week before Monday.\n\nThanks");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.state) + " " + c.transcript);
        for (QQuickItem* window : {chat, mail}) {
            window->setProperty("inputState", QString::fromLatin1(c.state));
            window->setProperty("transcript", QString::fromUtf8(c.transcript));
        }
        VisualTesting::settle(*view);
        QQuickItem* chatText = VisualTesting::itemNamed(chat, QStringLiteral("chatFieldText"));
        QQuickItem* mailText = VisualTesting::itemNamed(mail, QStringLiteral("emailBodyText"));
        EXPECT_EQ(chatText->property("text").toString(), QString::fromUtf8(c.chatText));
        EXPECT_EQ(mailText->property("text").toString(), c.mailText ? QString::fromUtf8(c.mailText) : sample);
        const auto colour = [](QQuickItem* text) { return text->property("color").value<QColor>(); };
        EXPECT_EQ(colour(chatText) == colour(mailText), true);
        // The subject is always in the primary text colour.
        const QColor primary = colour(VisualTesting::itemNamed(mail, QStringLiteral("emailSubject")));
        EXPECT_EQ(colour(mailText) == primary, c.primary);
        EXPECT_FALSE(VisualTesting::itemNamed(chat, QStringLiteral("clickBox")));
    }

    // In the prompt state the field is the click prompt, and a click on it asks for the focus.
    QSignalSpy focusRequests(chat, SIGNAL(focusRequested()));
    chat->setProperty("inputState", QStringLiteral("prompt"));
    VisualTesting::settle(*view);
    QQuickItem* box = VisualTesting::itemNamed(chat, QStringLiteral("clickBox"));
    ASSERT_TRUE(box);
    EXPECT_FALSE(VisualTesting::itemNamed(chat, QStringLiteral("chatField"))->isVisible());
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, VisualTesting::sceneRect(box).center().toPoint());
    EXPECT_EQ(focusRequests.count(), 1);
}

using namespace OnboardingFlow;
using namespace OnboardingFlow::testing;
using namespace std::chrono_literals;
using ShortcutsKit::ShortcutAction;

// The screen over a view model on scripted services and a fake clock.
class DictationDemoScreenVisual : public DictationDemoVisual
{
public:
    void SetUp() override
    {
        DictationDemoVisual::SetUp();
        static const bool registered = [] {
            qmlRegisterSingletonType<QQmlPropertyMap>(
                "DictationDemoTest", 1, 0, "DemoTest", [](QQmlEngine*, QJSEngine*) -> QObject* {
                    auto* map = new QQmlPropertyMap();
                    map->insert(QStringLiteral("viewModel"), QVariant::fromValue<QObject*>(shownModel));
                    return map;
                });
            return true;
        }();
        Q_UNUSED(registered);
    }
    // Items a loader let go of go with the event loop: deleted while the clock they sleep on lives.
    void TearDown() override
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        fdn::testing::runUntilIdle(clock);
    }

    std::unique_ptr<OnboardingDictationDemoNodeViewModel> makeModel()
    {
        DictationDemoEnvironment environment;
        environment.clock = &clock;
        auto model = std::make_unique<OnboardingDictationDemoNodeViewModel>(
            [this](NodeFinishResult) { ++finishes; },
            OnboardingAnalyticsContext{
                analytics, QStringLiteral("dictation_demo"), QStringLiteral("dictation_demo"), {}},
            false, dictation, shortcuts, environment);
        QQmlEngine::setObjectOwnership(model.get(), QQmlEngine::CppOwnership);
        return model;
    }
    std::unique_ptr<QQuickView> show(OnboardingDictationDemoNodeViewModel& model)
    {
        shownModel = &model;
        auto view = VisualTesting::loadSnippet(
            appearance, clock,
            "import QtQuick\nimport Vorela.OnboardingFlow\nimport DictationDemoTest\n"
            "OnboardingDictationDemoNodeView { objectName: \"shot\"; width: 1000; "
            "height: 720; viewModel: DemoTest.viewModel }");
        if (view) {
            view->requestActivate();
            EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
        }
        fdn::testing::runUntilIdle(clock);
        return view;
    }
    void pass(std::chrono::milliseconds duration)
    {
        fdn::testing::runUntilIdle(clock);
        clock.advance(duration);
        fdn::testing::runUntilIdle(clock);
    }
    // Each further advance counts only after the cooldown.
    void advance(OnboardingDictationDemoNodeViewModel& model)
    {
        pass(1s);
        model.advance();
        fdn::testing::runUntilIdle(clock);
    }
    void holdAndRelease(std::chrono::milliseconds duration)
    {
        shortcuts->sendDictation(ShortcutAction::holdStarted());
        pass(duration);
        shortcuts->sendDictation(ShortcutAction::holdEnded(1.5));
        fdn::testing::runUntilIdle(clock);
    }

    static inline QObject* shownModel = nullptr;
    fdn::FakeClock clock;
    std::shared_ptr<RecordingAnalyticsService> analytics = std::make_shared<RecordingAnalyticsService>();
    std::shared_ptr<ScriptedDictationService> dictation = std::make_shared<ScriptedDictationService>(clock);
    std::shared_ptr<ScriptedShortcutService> shortcuts = makeDictationDemoShortcutService(clock);
    int finishes = 0;
};

struct ScreenCase
{
    const char* name;
    std::function<void(DictationDemoScreenVisual&, OnboardingDictationDemoNodeViewModel&)> drive;
    std::function<void(QQuickView&, OnboardingDictationDemoNodeViewModel&)> check;
};

bool shown(QQuickView& view, const char* name)
{
    QQuickItem* found = VisualTesting::findItem(view, QString::fromLatin1(name));
    return found && found->isVisible() && found->opacity() > 0;
}

TEST_F(DictationDemoScreenVisual, TheScreenInEachState)
{
    using Self = DictationDemoScreenVisual;
    using Model = OnboardingDictationDemoNodeViewModel;
    const auto inChat = [](Self& t, Model& m) {
        t.advance(m);
        m.focusField();
        fdn::testing::runUntilIdle(t.clock);
    };
    const auto inMail = [](Self& t, Model& m) {
        t.advance(m);
        t.advance(m);
    };
    const ScreenCase cases[] =
        {
            {"transition", [](Self&, Model&) {},
             [](QQuickView& view, Model&) {
        EXPECT_TRUE(shown(view, "transitionNextButton"));
        EXPECT_FALSE(shown(view, "skipButton"));
        EXPECT_FALSE(shown(view, "backButton")) << "no back action from the flow";
        EXPECT_TRUE(VisualTesting::findItem(view, QStringLiteral("transitionNextButton"))->isEnabled());
             }},
            {"chat_prompt_tooltip",
             [](Self& t, Model& m) {
        t.advance(m);
        t.pass(11s);
             },
             [](QQuickView& view, Model& m) {
        EXPECT_TRUE(m.showPromptTooltip());
        EXPECT_TRUE(shown(view, "promptTooltip"));
        EXPECT_TRUE(shown(view, "skipButton"));
        EXPECT_FALSE(shown(view, "backButton"));
        EXPECT_EQ(VisualTesting::findItem(view, QStringLiteral("actionArea"))->height(), 56);
        // Below the click box, centred 110 points in from its left edge.
        const QRectF box = VisualTesting::sceneRect(VisualTesting::itemNamed(
            VisualTesting::findItem(view, QStringLiteral("chatMockup")), QStringLiteral("clickBox")));
        const QRectF tip = VisualTesting::sceneRect(VisualTesting::findItem(view, QStringLiteral("promptTooltip")));
        EXPECT_NEAR(tip.center().x(), box.left() + 110, 1);
        EXPECT_NEAR(tip.center().y(), box.bottom() + 44, 1);
            }},
        {"chat_idle_keyboard_hint",
         [inChat](Self& t, Model& m) {
        inChat(t, m);
        t.pass(10s);
         },
         [](QQuickView& view, Model& m) {
        EXPECT_TRUE(m.showIdleKeyboardHint());
        EXPECT_TRUE(shown(view, "idleBackdrop"));
        EXPECT_TRUE(shown(view, "idlePopover"));
        EXPECT_TRUE(shown(view, "shortcutHint"));
        }},
        {"chat_dictating",
         [inChat](Self& t, Model& m) {
        inChat(t, m);
        t.shortcuts->sendDictation(ShortcutAction::holdStarted());
        fdn::testing::runUntilIdle(t.clock);
        t.dictation->sendLevel(0.04F);
        fdn::testing::runUntilIdle(t.clock);
         },
         [](QQuickView& view, Model&) {
        EXPECT_TRUE(shown(view, "recordingPill"));
        EXPECT_TRUE(shown(view, "releaseText"));
        EXPECT_FALSE(shown(view, "infoIcon"));
        EXPECT_EQ(VisualTesting::findItem(view, QStringLiteral("chatFieldText"))->property("text").toString(),
                  QStringLiteral("Listening\u2026"));
        }},
        {"chat_processing",
         [inChat](Self& t, Model& m) {
        inChat(t, m);
        t.dictation->stopDuration = 10s;
        t.holdAndRelease(1500ms);
         },
         [](QQuickView& view, Model&) {
        EXPECT_TRUE(shown(view, "processingPill"));
        EXPECT_TRUE(shown(view, "processingMessage"));
        EXPECT_FALSE(shown(view, "shortcutHint"));
        }},
        {"chat_finished",
         [inChat](Self& t, Model& m) {
        inChat(t, m);
        t.dictation->stopText = QStringLiteral("Yes, ten works for me. See you there!");
        t.holdAndRelease(1500ms);
        t.pass(1s);
         },
         [](QQuickView& view, Model&) {
        EXPECT_TRUE(shown(view, "finishedArea"));
        EXPECT_TRUE(shown(view, "idleBar"));
        EXPECT_EQ(VisualTesting::findItem(view, QStringLiteral("chatFieldText"))->property("text").toString(),
                  QStringLiteral("Yes, ten works for me. See you there!"));
        }},
        {"mail_prompt",
         [inMail](Self& t, Model& m) {
        inMail(t, m);
        t.pass(11s);
         },
         [](QQuickView& view, Model&) {
        EXPECT_TRUE(shown(view, "backButton"));
        EXPECT_TRUE(shown(view, "skipButton"));
        EXPECT_TRUE(shown(view, "emailClickPrompt"));
        // Inside the click box, 16 points in from its bottom-left corner.
        const QRectF box = VisualTesting::sceneRect(VisualTesting::itemNamed(
            VisualTesting::findItem(view, QStringLiteral("emailMockup")), QStringLiteral("clickBox")));
        const QRectF tip = VisualTesting::sceneRect(VisualTesting::findItem(view, QStringLiteral("promptTooltip")));
        EXPECT_NEAR(tip.left(), box.left() + 16, 1);
        EXPECT_NEAR(tip.bottom(), box.bottom() - 16, 1);
        }},
        {"mail_finished",
         [inMail](Self& t, Model& m) {
        inMail(t, m);
        m.focusField();
        t.dictation->stopText = QStringLiteral("Hi Sam, the slides are ready for Monday. Kind regards");
        t.holdAndRelease(1500ms);
        t.pass(1s);
         },
         [](QQuickView& view, Model&) {
        EXPECT_EQ(VisualTesting::findItem(view, QStringLiteral("emailBodyText"))->property("text").toString(),
                  QStringLiteral("Hi Sam,\n\nthe slides are ready for Monday.\n\nKind regards"));
        }},
        {"microphone_overlay",
         [inChat](Self& t, Model& m) {
        inChat(t, m);
        t.pass(10s);
        t.dictation->send({OnboardingDictationState::PermissionDenied{}});
        fdn::testing::runUntilIdle(t.clock);
         },
         [](QQuickView& view, Model&) {
        EXPECT_TRUE(shown(view, "microphoneOverlay"));
        EXPECT_FALSE(shown(view, "idleBackdrop"));
        }},
        };
    for (const ScreenCase& c : cases) {
        for (const bool dark : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (dark ? " dark" : " light"));
            appearance.setForcedDark(dark);
            dictation = std::make_shared<ScriptedDictationService>(clock);
            shortcuts = makeDictationDemoShortcutService(clock);
            auto model = makeModel();
            auto view = show(*model);
            ASSERT_TRUE(view);
            c.drive(*this, *model);
            VisualTesting::settle(*view);
            c.check(*view, *model);
            shoot(*view, QStringLiteral("screen_") + QString::fromLatin1(c.name) + (dark ? "_dark" : "_light"));
            view.reset();
            fdn::testing::runUntilIdle(clock);
        }
    }
}

TEST_F(DictationDemoScreenVisual, ClicksAndTheInfoIconReachTheViewModel)
{
    auto model = makeModel();
    auto view = show(*model);
    ASSERT_TRUE(view);
    VisualTesting::settle(*view);
    QTest::mouseClick(view.get(), Qt::LeftButton, {},
                      VisualTesting::sceneRect(item(*view, "transitionNextButton")).center().toPoint());
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(model->stage(), DemoStage::demo);
    VisualTesting::settle(*view);
    QTest::mouseClick(view.get(), Qt::LeftButton, {},
                      VisualTesting::sceneRect(item(*view, "clickBox")).center().toPoint());
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(model->isFieldFocused());
    VisualTesting::settle(*view);

    // Pinned by a click: the popover shows while the field waits, and passes clicks through.
    QQuickItem* info = item(*view, "infoIcon");
    ASSERT_TRUE(info);
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, VisualTesting::sceneRect(info).center().toPoint());
    VisualTesting::settle(*view);
    EXPECT_TRUE(shown(*view, "infoPopover"));
    EXPECT_FALSE(item(*view, "infoPopover")->isEnabled());
    shortcuts->sendDictation(ShortcutAction::holdStarted());
    fdn::testing::runUntilIdle(clock);
    VisualTesting::settle(*view);
    EXPECT_FALSE(shown(*view, "infoPopover")) << "no popover while dictating";
    EXPECT_EQ(item(*view, "shortcutHint")->property("accessibleText").toString(),
              QStringLiteral("Release the keys when you're done"));
    // A shortcut hint lists the keys it is given; a lone lower-case "fn" is the key picture.
    model->onDisappear();
}

TEST_F(DictationDemoScreenVisual, TheIndicatorAsksForFramesOnlyWhileItHearsSomething)
{
    auto model = makeModel();
    auto view = show(*model);
    ASSERT_TRUE(view);
    advance(*model);
    model->focusField();
    shortcuts->sendDictation(ShortcutAction::holdStarted());
    fdn::testing::runUntilIdle(clock);
    dictation->sendLevel(0.04F);
    fdn::testing::runUntilIdle(clock);
    VisualTesting::settle(*view);
    QQuickItem* recordingBars = item(*view, "recordingBars");
    ASSERT_TRUE(recordingBars);
    EXPECT_EQ(recordingBars->property("level").toDouble(), double(0.04F)) << "read from the level holder";
    pass(1s);
    EXPECT_FALSE(recordingBars->property("paused").toBool());

    dictation->sendLevel(0);
    pass(1s);
    EXPECT_TRUE(recordingBars->property("paused").toBool()) << "silence asks for no frames";

    dictation->stopDuration = 10s;
    pass(1s);
    shortcuts->sendDictation(ShortcutAction::holdEnded(2));
    fdn::testing::runUntilIdle(clock);
    VisualTesting::settle(*view);
    QQuickItem* processingBars = item(*view, "processingBars");
    ASSERT_TRUE(processingBars);
    pass(1s);
    EXPECT_TRUE(processingBars->property("paused").toBool()) << "the resting bars ask for no frames";
    model->onDisappear();
}

} // namespace
