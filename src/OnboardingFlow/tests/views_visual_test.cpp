// The shared onboarding views on the headless desktop: each in its states, light and dark, by
// screenshot, with their item trees and what their controls do.
#include "OnboardingFlow/Views/onboarding_links.h"
#include "OnboardingFlow/Views/onboarding_media.h"
#include "Foundation/testing/desktop.h"
#include "OnboardingFlow/Views/welcome_value_animation_timeline.h"
#include "OnboardingFlow/Views/welcome_value_animation_view.h"
#include "OnboardingFlow/tests/fake_auth_form_view_model.h"

#include "Foundation/fake_clock.h"
#include "Platform/Browser/fake_web_browser.h"
#include "VRLDesignKit/appearance.h"
#include "VRLDesignKit/testing/visual_test.h"

#include <QAccessible>
#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QStyleHints>
#include <QKeySequence>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <memory>
#include <utility>
#include <vector>

using namespace VRLDesignKit;
using VisualTesting::sceneRect;

namespace {

class OnboardingViewsVisual : public ::testing::Test
{
protected:
    VRLDesignKit::Appearance appearance;

    void SetUp() override
    {
        ASSERT_TRUE(VisualTesting::canRun()) << "no display: run under scripts/headless-desktop";
        qmlRegisterType<FakeAuthFormViewModel>("OnboardingTest", 1, 0, "FakeAuthFormViewModel");
        QGuiApplication::styleHints()->setCursorFlashTime(0);
    }

    void setReduceMotion(bool reduce)
    {
        DesktopAppearance desktop;
        if (reduce)
            desktop.animationsEnabled = false;
        appearance.setDesktop(desktop);
    }

    // Loads the snippet in each appearance, runs `check` and compares the item "shot" (the
    // whole view without one) with <name>_light / <name>_dark.
    template<typename Check>
    void inBothAppearances(const QByteArray& qml, const char* name, Check check, QSize size = {})
    {
        for (const bool dark : {false, true}) {
            SCOPED_TRACE(dark ? "dark" : "light");
            appearance.setForcedDark(dark);
            auto view = VisualTesting::loadSnippet(appearance, qml, size);
            ASSERT_TRUE(view);
            park(*view);
            check(*view);
            park(*view);
            QQuickItem* shot = VisualTesting::findItem(*view, QStringLiteral("shot"));
            EXPECT_TRUE(VisualTesting::matchesReference(
                VisualTesting::grab(*view, shot), QString::fromLatin1(name) + (dark ? "_dark" : "_light"),
                QStringLiteral(VORELA_REFERENCE_DIR), QStringLiteral(VORELA_VISUAL_OUTPUT_DIR)));
        }
    }
    static void park(QQuickView& view)
    {
        QTest::mouseMove(&view, QPoint(1, view.height() - 1));
        VisualTesting::settle(view);
    }
    static QQuickItem* item(QQuickView& view, const char* name)
    {
        QQuickItem* found = VisualTesting::findItem(view, QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    static QQuickItem* itemNamed(QQuickItem* root, const char* name)
    {
        QQuickItem* found = VisualTesting::itemNamed(root, QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    static QColor colorOf(QQuickItem* item, const char* property = "color")
    {
        return item->property(property).value<QColor>();
    }
    static void click(QQuickView& view, QQuickItem* target)
    {
        QTest::mouseClick(&view, Qt::LeftButton, {}, sceneRect(target).center().toPoint());
        QCoreApplication::processEvents();
    }
};

// As the design kit of the view's engine gives it.
QColor token(QQuickView& view, const char* name)
{
    QQmlComponent component(view.engine());
    component.setData(QByteArray("import QtQuick\nimport Vorela.DesignKit\nQtObject { property color c: VRLColor.")
                          + name + "}",
                      QUrl());
    std::unique_ptr<QObject> object(component.create());
    return object ? object->property("c").value<QColor>() : QColor();
}

const QByteArray chromeSnippet = R"(
    import QtQuick
    import Vorela.DesignKit
    import Vorela.OnboardingFlow
    Rectangle {
        width: 760; height: column.height + 40
        color: VRLColor.backgroundSecondary
        property int backs: 0
        property int continues: 0
        property int nexts: 0
        Column {
            id: column
            objectName: "shot"
            x: 20; y: 20
            width: 720
            spacing: 16
            OnboardingFooter {
                objectName: "fullFooter"
                width: parent.width
                onBack: backs++
                onContinueClicked: continues++
            }
            OnboardingFooter { objectName: "noBackFooter"; width: parent.width; hasBack: false }
            OnboardingFooter {
                objectName: "disabledFooter"
                width: parent.width
                isBackEnabled: false; isContinueEnabled: false
                onBack: backs++
                onContinueClicked: continues++
            }
            Row {
                spacing: 16
                OnboardingNextButton { objectName: "shortNext"; titleKey: "Go"; onClicked: nexts++ }
                OnboardingNextButton { objectName: "longNext"; titleKey: "Continue with a much longer title" }
                OnboardingNextButton { objectName: "disabledNext"; titleKey: "onboarding.footer.continue"; isEnabled: false; onClicked: nexts++ }
            }
            Row {
                spacing: 24
                OnboardingTopNavButton { objectName: "backNav"; titleKey: "onboarding.footer.back"; leadingArrow: true }
                OnboardingTopNavButton { objectName: "plainNav"; titleKey: "Skip" }
            }
            OnboardingStepper { objectName: "introStepper"; width: parent.width; currentPhase: 0 }
            OnboardingStepper { objectName: "setupStepper"; width: parent.width; currentPhase: 2 }
            OnboardingStepper { objectName: "learnStepper"; width: parent.width; currentPhase: 3 }
            OnboardingTitleSection {
                objectName: "titleSection"
                anchors.horizontalCenter: parent.horizontalCenter
                title: "A title long enough to wrap over more than one line of the onboarding title block"
                subtitle: "And a subtitle that also wraps, because it is long and the block is at most 480 points wide."
                titleSize: 28
            }
        }
    }
)";

TEST_F(OnboardingViewsVisual, StepChromeInItsStates)
{
    inBothAppearances(chromeSnippet, "step_chrome", [](QQuickView& view) {
        QQuickItem* root = view.rootObject();
        // A footer without a back action shows Continue alone at the trailing edge.
        QQuickItem* noBack = item(view, "noBackFooter");
        EXPECT_FALSE(itemNamed(noBack, "backButton")->isVisible());
        EXPECT_NEAR(sceneRect(itemNamed(noBack, "continueButton")).right(),
                    sceneRect(itemNamed(noBack, "footerBar")).right() - 16, 0.5);
        // Disabled capsules: grey text, 6 % fill by scheme, no shadow; clicks do nothing.
        QQuickItem* disabled = item(view, "disabledFooter");
        for (const char* name : {"backButton", "continueButton"}) {
            QQuickItem* button = itemNamed(disabled, name);
            EXPECT_EQ(colorOf(itemNamed(button, "capsuleText")), token(view, "textSecondary")) << name;
            EXPECT_NEAR(colorOf(itemNamed(button, "capsule")).alphaF(), 0.06, 0.005) << name;
            EXPECT_FALSE(itemNamed(button, "capsuleShadow")->isVisible()) << name;
            click(view, button);
        }
        EXPECT_EQ(root->property("backs").toInt(), 0);
        EXPECT_EQ(root->property("continues").toInt(), 0);
        QQuickItem* full = item(view, "fullFooter");
        click(view, itemNamed(full, "backButton"));
        click(view, itemNamed(full, "continueButton"));
        EXPECT_EQ(root->property("backs").toInt(), 1);
        EXPECT_EQ(root->property("continues").toInt(), 1);
        // The footer bar: 8 outside, 16 inside.
        EXPECT_EQ(sceneRect(itemNamed(full, "footerBar")).left(), sceneRect(full).left() + 8);

        // Next buttons keep 128 x 40 and grow with a long title; a disabled one ignores clicks.
        EXPECT_EQ(item(view, "shortNext")->size(), QSizeF(128, 40));
        EXPECT_GT(item(view, "longNext")->width(), 128);
        EXPECT_EQ(item(view, "longNext")->height(), 40);
        click(view, item(view, "disabledNext"));
        click(view, item(view, "shortNext"));
        EXPECT_EQ(root->property("nexts").toInt(), 1);
        EXPECT_EQ(colorOf(itemNamed(item(view, "disabledNext"), "title")), token(view, "textQuaternary"));

        // The top button's chevron shows only with the arrow.
        EXPECT_TRUE(itemNamed(item(view, "backNav"), "chevron")->isVisible());
        EXPECT_FALSE(itemNamed(item(view, "plainNav"), "chevron")->isVisible());

        // Stepper colours: current in the accent, passed in primary, ahead in secondary; no
        // chevron after the last phase.
        struct Phase
        {
            const char* stepper;
            std::vector<const char*> labels;
            std::vector<const char*> chevrons;
        };
        for (const Phase& phase : std::vector<Phase>{
                 {"introStepper",
                  {"commonElectricTiny", "textSecondary", "textSecondary", "textSecondary"},
                  {"textSecondary", "textSecondary", "textSecondary"}},
                 {"setupStepper",
                  {"textPrimary", "textPrimary", "commonElectricTiny", "textSecondary"},
                  {"textPrimary", "textPrimary", "textSecondary"}},
                 {"learnStepper",
                  {"textPrimary", "textPrimary", "textPrimary", "commonElectricTiny"},
                  {"textPrimary", "textPrimary", "textPrimary"}},
             }) {
            SCOPED_TRACE(phase.stepper);
            QQuickItem* stepper = item(view, phase.stepper);
            EXPECT_EQ(stepper->height(), 40);
            for (int i = 0; i < 4; ++i) {
                QQuickItem* label = itemNamed(stepper, qPrintable(QStringLiteral("phaseLabel%1").arg(i)));
                EXPECT_EQ(label->width(), 96);
                EXPECT_EQ(colorOf(label), token(view, phase.labels[static_cast<std::size_t>(i)])) << i;
            }
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(colorOf(itemNamed(stepper, qPrintable(QStringLiteral("separator%1").arg(i)))),
                          token(view, phase.chevrons[static_cast<std::size_t>(i)]))
                    << i;
            EXPECT_FALSE(itemNamed(stepper, "separator3")->isVisible());
        }

        // Titles wrap at 480 and are never cut.
        QQuickItem* title = itemNamed(item(view, "titleSection"), "title");
        EXPECT_LE(title->width(), 480);
        EXPECT_GT(title->property("lineCount").toInt(), 1);
        EXPECT_FALSE(title->property("truncated").toBool());
    });
}

TEST_F(OnboardingViewsVisual, TwoPaneLayoutKeepsItsLeftWidthAndTheFooterGap)
{
    const QByteArray qml = R"(
        import QtQuick
        import Vorela.DesignKit
        import Vorela.OnboardingFlow
        OnboardingScreen {
            objectName: "shot"
            width: 700; height: 420
            OnboardingTwoPaneLayout {
                id: layout
                objectName: "layout"
                width: 700; height: 420
                leftWidth: 360
                content: [ Rectangle { objectName: "tall"; width: 200; height: layout.tallHeight; color: VRLColor.commonElectricPrimary } ]
                footer: [ OnboardingNextButton { objectName: "next"; titleKey: "onboarding.footer.continue" } ]
                rightContent: [ Rectangle { width: 120; height: 80; radius: 12; color: VRLColor.commonGreen } ]
                property real tallHeight: 120
            }
        }
    )";
    inBothAppearances(qml, "two_pane_layout", [](QQuickView& view) {
        QQuickItem* layout = item(view, "layout");
        EXPECT_EQ(itemNamed(layout, "leftPane")->width(), 360);
        EXPECT_EQ(sceneRect(itemNamed(layout, "tall")).topLeft(), QPointF(24, 48));
        // A short content: the footer sits 24 above the bottom.
        EXPECT_EQ(sceneRect(itemNamed(layout, "next")).bottom(), 420 - 24);
        // A tall one pushes it down, 24 below the content.
        layout->setProperty("tallHeight", 600);
        QCoreApplication::processEvents();
        EXPECT_EQ(sceneRect(itemNamed(layout, "next")).top(), 48 + 600 + 24);
        layout->setProperty("tallHeight", 120);
        // Narrower than the left width: the left pane keeps its width.
        layout->setWidth(200);
        EXPECT_EQ(itemNamed(layout, "leftPane")->width(), 360);
        EXPECT_EQ(itemNamed(layout, "rightPane")->width(), 0);
        layout->setWidth(700);
    });
}

const QByteArray mediaSnippet = R"(
    import QtQuick
    import Vorela.DesignKit
    import Vorela.OnboardingFlow
    Rectangle {
        width: 620; height: column.height + 40
        color: VRLColor.backgroundSecondary
        Column {
            id: column
            objectName: "shot"
            x: 20; y: 20
            spacing: 20
            Row {
                spacing: 20
                OnboardingVideoView { objectName: "missingVideo"; width: 275; height: 180; cornerRadius: 12; resourceName: "no_such_clip" }
                OnboardingAnimationView { objectName: "missingAnimation"; width: 180; height: 180; resourceName: "no_such_animation" }
            }
            OnboardingVideoView { objectName: "scene"; width: 550; height: 360; cornerRadius: 20; backdrop: VRLColor.backgroundSecondary; resourceName: "onboarding_intro_2" }
        }
    }
)";

TEST_F(OnboardingViewsVisual, MissingIllustrationsShowThePlaceholderAndScenesTheirLastFrameWithReducedMotion)
{
    setReduceMotion(true);
    inBothAppearances(mediaSnippet, "media_views", [](QQuickView& view) {
        QQuickItem* missingVideo = item(view, "missingVideo");
        EXPECT_TRUE(missingVideo->property("isPlaceholder").toBool());
        EXPECT_EQ(
            itemNamed(missingVideo, "placeholder")->property("item").value<QObject*>()->property("radius").toReal(),
            12);
        QQuickItem* missingAnimation = item(view, "missingAnimation");
        EXPECT_TRUE(missingAnimation->property("isPlaceholder").toBool());
        EXPECT_EQ(
            itemNamed(missingAnimation, "placeholder")->property("item").value<QObject*>()->property("radius").toReal(),
            20);
        QQuickItem* scene = item(view, "scene");
        ASSERT_FALSE(scene->property("isPlaceholder").toBool());
        auto* content = scene->property("scene").value<QQuickItem*>();
        ASSERT_TRUE(content);
        EXPECT_EQ(content->property("time").toReal(), content->property("duration").toReal());
    });
}

TEST_F(OnboardingViewsVisual, AScenePlaysOnceAndFinishesOrLoopsForEver)
{
    const QByteArray qml = R"(
        import QtQuick
        import Vorela.OnboardingFlow
        Item {
            width: 300; height: 200
            property int onceFinished: 0
            property int loopFinished: 0
            OnboardingVideoView { objectName: "once"; width: 150; height: 100; resourceName: "onboarding_intro_3"; playsOnce: true; onFinished: onceFinished++ }
            OnboardingVideoView { objectName: "loop"; x: 150; width: 150; height: 100; resourceName: "onboarding_intro_4"; onFinished: loopFinished++ }
        }
    )";
    auto view = VisualTesting::loadSnippet(appearance, qml);
    ASSERT_TRUE(view);
    VisualTesting::advanceAnimations(14000);
    QQuickItem* root = view->rootObject();
    EXPECT_EQ(root->property("onceFinished").toInt(), 1);
    EXPECT_EQ(root->property("loopFinished").toInt(), 0);
    // The single play stops on its last frame; the loop keeps going.
    auto* once = item(*view, "once")->property("scene").value<QQuickItem*>();
    EXPECT_EQ(once->property("time").toReal(), once->property("duration").toReal());
    auto* loop = item(*view, "loop")->property("scene").value<QQuickItem*>();
    const qreal before = loop->property("time").toReal();
    VisualTesting::advanceAnimations(500);
    EXPECT_NE(loop->property("time").toReal(), before);
    // Rounding anew keeps the scene playing where it was.
    const qreal at = loop->property("time").toReal();
    item(*view, "loop")->setProperty("cornerRadius", 30);
    QCoreApplication::processEvents();
    EXPECT_EQ(loop->property("time").toReal(), at);
}

TEST_F(OnboardingViewsVisual, AVectorAnimationFinishesOnceUnlessItLoops)
{
    const QByteArray qml = R"(
        import QtQuick
        import Vorela.OnboardingFlow
        Item {
            width: 400; height: 200
            property int onceFinished: 0
            property int loopFinished: 0
            OnboardingAnimationView { objectName: "once"; width: 200; height: 100; resourceName: "onboarding_survey_loupe"; onFinished: onceFinished++ }
            OnboardingAnimationView { objectName: "loop"; x: 200; width: 200; height: 200; resourceName: "onboarding_survey_loupe"; loops: true; fills: true; onFinished: loopFinished++ }
        }
    )";
    auto view = VisualTesting::loadSnippet(appearance, qml);
    ASSERT_TRUE(view);
    QQuickItem* root = view->rootObject();
    EXPECT_TRUE(fdn::testing::eventually([root] { return root->property("onceFinished").toInt() == 1; },
                                         std::chrono::seconds(10)));
    QTest::qWait(3000);
    EXPECT_EQ(root->property("onceFinished").toInt(), 1);
    EXPECT_EQ(root->property("loopFinished").toInt(), 0);
    // Fit: the 350 x 350 canvas in 200 x 100 scales by 100 / 350; fill in 200 x 200 by 200 / 350.
    QQuickItem* oncePlayer = itemNamed(item(*view, "once"), "player");
    QQuickItem* loopPlayer = itemNamed(item(*view, "loop"), "player");
    EXPECT_NEAR(sceneRect(oncePlayer).height(), 100, 0.5);
    EXPECT_NEAR(sceneRect(loopPlayer).width(), 200, 0.5);
}

// Every animation the module ships, by name.
QStringList shippedAnimations()
{
    QStringList names;
    const QDir folder(OnboardingFlow::mediaResourceRoot() + QStringLiteral("/animations"));
    for (const QFileInfo& file : folder.entryInfoList({QStringLiteral("*.json")}, QDir::Files, QDir::Name))
        names << file.completeBaseName();
    return names;
}

// One play of each shipped animation in `view`, side by side, each counting its `finished`.
std::vector<std::unique_ptr<QQuickItem>> playEach(QQuickView& view, const QStringList& names)
{
    QQmlComponent component(view.engine());
    component.setData(R"(
        import QtQuick
        import Vorela.OnboardingFlow
        OnboardingAnimationView { width: 80; height: 80; property int finishes: 0; onFinished: finishes++ }
    )",
                      QUrl(QStringLiteral("qrc:/vorela-visual-test/Played.qml")));
    std::vector<std::unique_ptr<QQuickItem>> played;
    if (!component.isReady()) {
        ADD_FAILURE() << component.errorString().toStdString();
        return played;
    }
    for (const QString& name : names) {
        auto* animation = qobject_cast<QQuickItem*>(component.beginCreate(view.rootContext()));
        animation->setProperty("resourceName", name);
        animation->setX(80.0 * double(played.size()));
        animation->setParentItem(view.rootObject());
        component.completeCreate();
        played.emplace_back(animation);
    }
    return played;
}

bool allFinished(const std::vector<std::unique_ptr<QQuickItem>>& played)
{
    return std::all_of(played.begin(), played.end(),
                       [](const auto& animation) { return animation->property("finishes").toInt() > 0; });
}

const QByteArray animationShelf = "import QtQuick\nItem { width: 640; height: 80 }";

// Qt's player (Qt Lottie 6.4) stops for good on its second frame when its render thread has made
// the first two before playback begins, a race each start runs again: every shipped animation,
// started again and again, plays to its end and says so once.
TEST_F(OnboardingViewsVisual, EveryVectorAnimationPlaysToItsEndOnEachStart)
{
    const QStringList names = shippedAnimations();
    ASSERT_GE(names.size(), 2);
    auto view = VisualTesting::loadSnippet(appearance, animationShelf);
    ASSERT_TRUE(view);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        const auto played = playEach(*view, names);
        ASSERT_EQ(played.size(), size_t(names.size()));
        EXPECT_TRUE(fdn::testing::eventually([&] { return allFinished(played); }, std::chrono::seconds(30)));
        for (const auto& animation : played)
            EXPECT_EQ(animation->property("finishes").toInt(), 1)
                << animation->property("resourceName").toString().toStdString();
    }
}

// A hidden window draws no frame, so its animations wait, while the same ones in a shown window
// play to their end; shown again, they play on to theirs.
TEST_F(OnboardingViewsVisual, VectorAnimationsWaitWhileTheirWindowIsHiddenThenPlayToTheirEnd)
{
    const QStringList names = shippedAnimations();
    ASSERT_GE(names.size(), 2);
    auto shown = VisualTesting::loadSnippet(appearance, animationShelf);
    auto hidden = VisualTesting::loadSnippet(appearance, animationShelf);
    ASSERT_TRUE(shown && hidden);
    const auto watched = playEach(*shown, names);
    const auto waiting = playEach(*hidden, names);
    // Into their play, with frames made ahead, before the window goes.
    QTest::qWait(300);
    hidden->hide();
    EXPECT_TRUE(fdn::testing::eventually([&] { return allFinished(watched); }, std::chrono::seconds(30)));
    for (const auto& animation : waiting)
        EXPECT_EQ(animation->property("finishes").toInt(), 0)
            << animation->property("resourceName").toString().toStdString();
    hidden->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(hidden.get()));
    EXPECT_TRUE(fdn::testing::eventually([&] { return allFinished(waiting); }, std::chrono::seconds(30)));
    for (const auto& animation : waiting)
        EXPECT_EQ(animation->property("finishes").toInt(), 1)
            << animation->property("resourceName").toString().toStdString();
}

TEST_F(OnboardingViewsVisual, ErrorAlertShowsTheCasesMessageAndClearsOnEitherWayOut)
{
    const QByteArray snippet = R"(
        import QtQuick
        import QtQuick.Controls
        import Vorela.DesignKit
        import Vorela.OnboardingFlow
        Rectangle {
            id: host
            objectName: "shot"
            width: 480; height: 320
            color: VRLColor.backgroundSecondary
            property int dismissals: 0
            property string presented: "readingServiceUnavailable"
            OnboardingErrorAlert {
                objectName: "alert"
                shown: host.presented.length > 0
                errorCase: host.presented
                onDismissed: { host.dismissals++; host.presented = ""; }
            }
        }
    )";
    inBothAppearances(snippet, "error_alert", [](QQuickView& view) {
        QQuickItem* root = view.rootObject();
        QObject* alert = root->findChild<QObject*>(QStringLiteral("alert"));
        ASSERT_TRUE(alert);
        EXPECT_TRUE(alert->property("opened").toBool());
        EXPECT_EQ(alert->property("messageKey").toString(),
                  QStringLiteral("onboarding.error.readingServiceUnavailable"));
        root->setProperty("presented", QStringLiteral("noInitialNode"));
        EXPECT_EQ(alert->property("messageKey").toString(), QStringLiteral("onboarding.error.noInitialNode"));
        root->setProperty("presented", QStringLiteral("readingServiceUnavailable"));
        VisualTesting::settle(view);
    });
    // Both ways out clear the error once; the alert stays closed until a new error comes.
    appearance.setForcedDark(false);
    auto view = VisualTesting::loadSnippet(appearance, snippet);
    ASSERT_TRUE(view);
    QQuickItem* root = view->rootObject();
    QObject* alert = root->findChild<QObject*>(QStringLiteral("alert"));
    QQuickItem* tryAgain = nullptr;
    for (QQuickItem* candidate : view->contentItem()->findChildren<QQuickItem*>(QStringLiteral("tryAgainButton")))
        tryAgain = candidate;
    ASSERT_TRUE(tryAgain);
    click(*view, tryAgain);
    VisualTesting::settle(*view);
    EXPECT_EQ(root->property("dismissals").toInt(), 1);
    EXPECT_EQ(root->property("presented").toString(), QString());
    EXPECT_FALSE(alert->property("opened").toBool());
    root->setProperty("presented", QStringLiteral("nodeNotFound"));
    VisualTesting::settle(*view);
    EXPECT_TRUE(alert->property("opened").toBool());
    // Any other way out (Escape, a click outside) closes the popup.
    QMetaObject::invokeMethod(alert, "close");
    VisualTesting::settle(*view);
    EXPECT_EQ(root->property("dismissals").toInt(), 2);
    EXPECT_FALSE(alert->property("opened").toBool());
}

TEST_F(OnboardingViewsVisual, MicrophoneOverlayDimsEverythingAndOnlyItsControlsAct)
{
    const QByteArray qml = R"(
        import QtQuick
        import Vorela.DesignKit
        import Vorela.OnboardingFlow
        Rectangle {
            objectName: "shot"
            width: 520; height: 360
            color: VRLColor.backgroundSecondary
            property int grants: 0
            property int dismissals: 0
            Text { x: 20; y: 20; text: "Content under the overlay"; color: VRLColor.textPrimary }
            OnboardingMicPermissionOverlay {
                objectName: "overlay"
                onGrantPermission: parent.grants++
                onDismiss: parent.dismissals++
            }
        }
    )";
    inBothAppearances(qml, "microphone_overlay", [](QQuickView& view) {
        QQuickItem* root = view.rootObject();
        QQuickItem* dim = itemNamed(root, "dimLayer");
        EXPECT_EQ(sceneRect(dim), QRectF(0, 0, 520, 360));
        EXPECT_EQ(colorOf(dim), QColor(0, 0, 0));
        EXPECT_NEAR(dim->opacity(), 0.55, 1e-9);
        QQuickItem* card = itemNamed(root, "onboarding.microphonePermissionError");
        EXPECT_EQ(card->width(), 360);
        EXPECT_NEAR(sceneRect(card).center().x(), 260, 0.5);
        EXPECT_NEAR(sceneRect(card).center().y(), 180, 0.5);
        QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(10, 340));
        EXPECT_EQ(root->property("dismissals").toInt(), 0);
        click(view, itemNamed(card, "primaryButton"));
        EXPECT_EQ(root->property("grants").toInt(), 1);
        EXPECT_EQ(root->property("dismissals").toInt(), 0);
        click(view, itemNamed(card, "closeButton"));
        EXPECT_EQ(root->property("dismissals").toInt(), 1);
        EXPECT_EQ(root->property("grants").toInt(), 1);
        root->setProperty("grants", 0);
        root->setProperty("dismissals", 0);
    });
}

TEST_F(OnboardingViewsVisual, ProgressBarFillsTheClampedFraction)
{
    const QByteArray qml = R"(
        import QtQuick
        import Vorela.DesignKit
        import Vorela.OnboardingFlow
        Rectangle {
            width: 440; height: 60
            color: VRLColor.backgroundPrimary
            Column {
                objectName: "shot"
                x: 20; y: 20; width: 400; spacing: 8
                OnboardingProgressBar { objectName: "bar"; width: parent.width; progress: 0.5 }
                OnboardingProgressBar { width: parent.width; progress: 0.2 }
            }
        }
    )";
    inBothAppearances(qml, "progress_bar", [](QQuickView& view) {
        QQuickItem* bar = item(view, "bar");
        EXPECT_EQ(bar->height(), 2);
        QQuickItem* fill = itemNamed(bar, "fill");
        EXPECT_EQ(colorOf(fill), token(view, "blue30"));
        EXPECT_EQ(colorOf(bar), token(view, "surface_0_100"));
        for (const auto& [progress, width] :
             std::vector<std::pair<double, double>>{{0, 0}, {0.5, 200}, {1, 400}, {1.7, 400}, {-0.2, 0}, {0.5, 200}}) {
            bar->setProperty("progress", progress);
            VisualTesting::settle(view);
            EXPECT_NEAR(fill->width(), width, 1e-9) << progress;
        }
        // The fill keeps its fraction when the bar is resized.
        bar->setProperty("progress", 0.6);
        VisualTesting::settle(view);
        EXPECT_NEAR(fill->width(), 240, 1e-9);
        bar->setWidth(200);
        VisualTesting::settle(view);
        EXPECT_NEAR(fill->width(), 120, 1e-9);
        bar->setWidth(400);
        bar->setProperty("progress", 0.5);
    });
}

TEST_F(OnboardingViewsVisual, ResumeGreeting)
{
    setReduceMotion(true);
    const QByteArray qml = R"(
        import QtQuick
        import Vorela.OnboardingFlow
        OnboardingResumeWelcomeView {
            objectName: "shot"
            width: 640; height: 620
            property int continues: 0
            onContinueClicked: continues++
        }
    )";
    inBothAppearances(qml, "resume_welcome", [](QQuickView& view) {
        QQuickItem* root = view.rootObject();
        EXPECT_EQ(itemNamed(root, "resumeTitle")->property("text").toString(),
                  QStringLiteral("Let\u2019s pick up where you left off"));
        QQuickItem* animation = itemNamed(root, "resumeAnimation");
        EXPECT_EQ(animation->size(), QSizeF(350, 350));
        EXPECT_FALSE(animation->property("loops").toBool());
        // The player loads and draws its frames on a thread of its own.
        QQuickItem* player = itemNamed(animation, "player");
        ASSERT_TRUE(player);
        fdn::testing::eventually([&] { return player->property("status").toInt() == 2 /* Ready */; });
        ASSERT_EQ(player->property("status").toInt(), 2 /* Ready */);
        const QPoint middle = sceneRect(animation).center().toPoint();
        const auto drawn = [&] {
            const QImage window = view.grabWindow();
            return window.pixel(middle) != window.pixel(QPoint(2, 2));
        };
        ASSERT_TRUE(fdn::testing::eventually([&] { return bool(drawn()); }, std::chrono::milliseconds(10000)));
        click(view, itemNamed(root, "resumeContinueButton"));
        click(view, itemNamed(root, "resumeContinueButton"));
        EXPECT_EQ(root->property("continues").toInt(), 2);
        root->setProperty("continues", 0);
    });
}

// One of each onboarding control, each adding its name to `pressed` when it acts.
const QByteArray keyboardSnippet = R"(
    import QtQuick
    import Vorela.DesignKit
    import Vorela.OnboardingFlow
    Rectangle {
        width: 900; height: 700
        color: VRLColor.backgroundPrimary
        property string pressed: ""
        function hit(name) { pressed += name + ";" }
        Column {
            x: 24; y: 24; width: 380; spacing: 14
            OnboardingNextButton { objectName: "next"; titleKey: "Next"; onClicked: hit("next") }
            OnboardingTopNavButton { objectName: "skip"; titleKey: "Skip"; onClicked: hit("skip") }
            OnboardingFooter {
                width: parent.width
                onBack: hit("backButton")
                onContinueClicked: hit("continueButton")
            }
            OnboardingChip { objectName: "chip"; title: "Podcast"; onClicked: hit("chip") }
            OnboardingChip {
                objectName: "chosenChip"; title: "Writer"; isSelected: true; onClicked: hit("chosenChip")
            }
            SocialSignInButton { objectName: "social"; width: parent.width; provider: "email"; onClicked: hit("social") }
            OnboardingFeatureRow {
                objectName: "feature"; width: parent.width
                titleKey: "onboarding.welcome.feature.listen"; symbol: "speaker.wave.2"
                onToggle: hit("feature")
            }
            Row {
                spacing: 12
                OnboardingPagerDot { objectName: "dot"; number: 1; slideTitle: "One"; onActivate: hit("dot") }
                SpeedPickerChip { objectName: "speedChip"; value: 1.5; onClicked: hit("speedChip") }
                SpeedPickerStepButton {
                    objectName: "faster"; symbol: "plus"
                    accessibilityKey: "onboarding.speedPicker.accessibility.increase"
                    onStepped: hit("faster")
                }
            }
        }
        Column {
            x: 460; y: 24; width: 400; spacing: 14
            PermissionCardView {
                width: parent.width
                title: "Allow accessibility access"; subtitle: "To read and write"
                allowTitle: "Allow Access"; isActive: true
                onAllow: hit("allowButton")
            }
            PermissionCardActionButton { objectName: "recheck"; width: parent.width; title: "Re-check"; onClicked: hit("recheck") }
            DemoClickPrompt { objectName: "prompt"; width: parent.width; textKey: "Click here"; onTapped: hit("prompt") }
            DemoHintTooltip { objectName: "nudge"; text: "Select some text"; onClicked: hit("nudge") }
            DemoListeningPill { onTogglePlayback: hit("playPause"); onClose: hit("closePill") }
            SpeedPickerSlider {
                objectName: "slider"; height: 120; progress: 0.5
                onDragChanged: (position) => progress = position
            }
        }
    }
)";

// Tab reaches every control in order, each shows the ring round itself while it has the focus,
// and Space, Return and Enter each press it once.
TEST_F(OnboardingViewsVisual, EveryControlTakesTheFocusByTabActsOnSpaceAndEnterAndShowsItsRing)
{
    appearance.setForcedDark(true);
    auto view = VisualTesting::loadSnippet(appearance, keyboardSnippet);
    ASSERT_TRUE(view);
    view->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    park(*view);
    QQuickItem* root = view->rootObject();
    const QColor ring = token(*view, "commonElectricPrimary");
    // The share of the 2-point band just outside `control`, in the middle fifth of each side
    // (where a ring round any corners passes), drawn in the ring's colour.
    const auto ringShare = [&ring](const QImage& image, const QQuickItem* control) {
        const QRect inner = sceneRect(control).toAlignedRect().adjusted(-1, -1, 1, 1);
        const QRect outer = inner.adjusted(-2, -2, 2, 2);
        const auto middle = [](int from, int to, int at) { return std::abs(2 * at - from - to) * 5 <= to - from; };
        int band = 0;
        int inRing = 0;
        for (int y = outer.top(); y <= outer.bottom(); ++y) {
            for (int x = outer.left(); x <= outer.right(); ++x) {
                if (inner.contains(x, y) || !image.rect().contains(x, y)
                    || !(middle(outer.left(), outer.right(), x) || middle(outer.top(), outer.bottom(), y)))
                    continue;
                const QColor pixel = image.pixelColor(x, y);
                ++band;
                if (std::abs(pixel.red() - ring.red()) + std::abs(pixel.green() - ring.green())
                        + std::abs(pixel.blue() - ring.blue())
                    < 60)
                    ++inRing;
            }
        }
        return band > 0 ? double(inRing) / band : 0.0;
    };
    const QImage unfocused = VisualTesting::grab(*view);
    const QStringList controls = {"next",    "skip",    "backButton", "continueButton", "chip",     "chosenChip",
                                  "social",  "feature", "dot",        "speedChip",      "faster",   "allowButton",
                                  "recheck", "prompt",  "nudge",      "playPause",      "closePill"};
    QStringList reached;
    for (int tabs = 0; tabs < 2 * int(controls.size()) && reached.size() < controls.size(); ++tabs) {
        QTest::keyClick(view.get(), Qt::Key_Tab);
        VisualTesting::settle(*view);
        QQuickItem* focused = view->activeFocusItem();
        const QString name = focused ? focused->objectName() : QString();
        if (!controls.contains(name) || reached.contains(name))
            continue;
        reached << name;
        SCOPED_TRACE(name.toStdString());
        const QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(focused);
        ASSERT_TRUE(accessible);
        EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty()) << "no name for a screen reader";
        EXPECT_LT(ringShare(unfocused, focused), 0.1) << "a ring before the focus came";
        EXPECT_GT(ringShare(VisualTesting::grab(*view), focused), 0.5) << "no ring round the focused control";
        const auto pressCount = [&] { return root->property("pressed").toString().count(name + QLatin1Char(';')); };
        for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
            const qsizetype before = pressCount();
            QTest::keyClick(view.get(), key);
            VisualTesting::settle(*view);
            EXPECT_EQ(pressCount(), before + 1) << "key " << QKeySequence(key).toString().toStdString();
        }
    }
    EXPECT_EQ(reached.join(QStringLiteral(", ")), controls.join(QStringLiteral(", ")));

    // Next the speed slider, ringed; the arrow keys step it as a screen reader's adjustments do.
    QTest::keyClick(view.get(), Qt::Key_Tab);
    VisualTesting::settle(*view);
    QQuickItem* slider = item(*view, "slider");
    ASSERT_EQ(view->activeFocusItem(), slider);
    EXPECT_GT(ringShare(VisualTesting::grab(*view), slider), 0.5) << "no ring round the slider";
    for (const auto& [key, progress] :
         {std::pair{Qt::Key_Up, 0.54}, {Qt::Key_Right, 0.58}, {Qt::Key_Down, 0.54}, {Qt::Key_Left, 0.5}}) {
        QTest::keyClick(view.get(), key);
        EXPECT_NEAR(slider->property("progress").toDouble(), progress, 1e-9)
            << QKeySequence(key).toString().toStdString();
    }
    // Shift+Tab goes back.
    QTest::keyClick(view.get(), Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(view->activeFocusItem());
    EXPECT_EQ(view->activeFocusItem()->objectName(), QStringLiteral("closePill"));
}

const QByteArray formSnippet = R"(
    import QtQuick
    import Vorela.DesignKit
    import Vorela.OnboardingFlow
    import OnboardingTest
    Rectangle {
        width: 420; height: column.height + 40
        color: VRLColor.backgroundPrimary
        property alias model: fake
        FakeAuthFormViewModel { id: fake }
        Column {
            id: column
            objectName: "shot"
            x: 20; y: 20; width: 380; spacing: 24
            AuthEmailForm { objectName: "form"; width: parent.width; viewModel: fake }
            AuthTermsText { objectName: "terms"; anchors.horizontalCenter: parent.horizontalCenter; foregroundColor: VRLColor.textTertiary }
        }
    }
)";

TEST_F(OnboardingViewsVisual, EmailFormFocusValidationAndSigningIn)
{
    inBothAppearances(formSnippet, "auth_email_form", [](QQuickView& view) {
        QQuickItem* root = view.rootObject();
        auto* model = root->property("model").value<FakeAuthFormViewModel*>();
        ASSERT_TRUE(model);
        QQuickItem* form = item(view, "form");
        // On screen: the e-mail field has the focus and its ring; continue is at 40 %.
        view.requestActivate();
        fdn::testing::eventually([&] { return form->property("focusedField").toString() == QStringLiteral("email"); });
        ASSERT_EQ(form->property("focusedField").toString(), QStringLiteral("email"));
        EXPECT_EQ(colorOf(itemNamed(form, "emailRing"), "border.color"), QColor());
        QQuickItem* continueButton = itemNamed(form, "continueButton");
        EXPECT_FALSE(continueButton->isEnabled());
        EXPECT_EQ(continueButton->height(), 44);
        // Return in the empty e-mail field moves on to the password and submits nothing.
        QTest::keyClick(&view, Qt::Key_Return);
        EXPECT_EQ(form->property("focusedField").toString(), QStringLiteral("password"));
        EXPECT_EQ(model->submits, 0);
        // Five characters: still invalid, return does nothing; six: return submits.
        model->setEmail(QStringLiteral("ada@example.org"));
        for (const char key : {'a', 'b', 'c', 'd', 'e'})
            QTest::keyClick(&view, key);
        EXPECT_EQ(model->password(), QStringLiteral("abcde"));
        QTest::keyClick(&view, Qt::Key_Return);
        EXPECT_EQ(model->submits, 0);
        QTest::keyClick(&view, 'f');
        EXPECT_TRUE(model->canSubmit());
        QTest::keyClick(&view, Qt::Key_Return);
        EXPECT_EQ(model->submits, 1);
        EXPECT_TRUE(continueButton->isEnabled());
        click(view, continueButton);
        EXPECT_EQ(model->submits, 2);
        // Hovered while valid the fill turns to 5C6AE5, and keeps it while signing in; an
        // invalid form stays at 40 % whatever the pointer does.
        QQuickItem* fill = itemNamed(form, "continueFill");
        QTest::mouseMove(&view, sceneRect(continueButton).center().toPoint());
        VisualTesting::settle(view);
        EXPECT_EQ(colorOf(fill), QColor(0x5C, 0x6A, 0xE5));
        model->setSigningIn(true);
        VisualTesting::settle(view);
        EXPECT_EQ(colorOf(fill), QColor(0x5C, 0x6A, 0xE5));
        model->setSigningIn(false);
        model->setPassword(QStringLiteral("abc"));
        VisualTesting::settle(view);
        EXPECT_NEAR(colorOf(fill).alphaF(), 0.4, 0.01);
        model->setPassword(QStringLiteral("abcdef"));
        park(view);
        // Visibility swaps the stacked inputs and the toggle's icon and name, keeping the text.
        QQuickItem* toggle = itemNamed(form, "passwordToggle");
        EXPECT_EQ(toggle->property("text").toString(), QStringLiteral("Show password"));
        click(view, toggle);
        EXPECT_TRUE(form->property("isPasswordVisible").toBool());
        EXPECT_EQ(itemNamed(form, "plainPassword")->opacity(), 1);
        EXPECT_EQ(itemNamed(form, "securePassword")->opacity(), 0);
        EXPECT_EQ(itemNamed(form, "plainPassword")->property("text").toString(), QStringLiteral("abcdef"));
        EXPECT_EQ(itemNamed(toggle, "toggleIcon")->property("name").toString(), QStringLiteral("eye.slash"));
        EXPECT_EQ(toggle->property("text").toString(), QStringLiteral("Hide password"));
        click(view, toggle);
        // Signing in: the spinner replaces the text and the button is disabled.
        model->setSigningIn(true);
        EXPECT_FALSE(continueButton->isEnabled());
        EXPECT_TRUE(itemNamed(form, "continueSpinner")->isVisible());
        EXPECT_FALSE(itemNamed(form, "continueText")->isVisible());
        click(view, continueButton);
        EXPECT_EQ(model->submits, 2);
        model->setSigningIn(false);
        // The screenshot shows the empty form.
        model->setEmail(QString());
        model->setPassword(QString());
        model->submits = 0;
    });
}

TEST_F(OnboardingViewsVisual, TermsAndForgotPasswordOpenTheirPages)
{
    auto browser = std::make_shared<Platform::FakeWebBrowser>();
    OnboardingFlow::setOnboardingWebBrowser(browser);
    appearance.setForcedDark(false);
    auto view = VisualTesting::loadSnippet(appearance, formSnippet);
    ASSERT_TRUE(view);
    QQuickItem* terms = item(*view, "terms");
    click(*view, itemNamed(terms, "termsLink"));
    click(*view, itemNamed(terms, "privacyLink"));
    click(*view, itemNamed(item(*view, "form"), "forgotPassword"));
    ASSERT_EQ(browser->opened.size(), 3u);
    EXPECT_EQ(browser->opened[0].path(), QStringLiteral("/terms"));
    EXPECT_EQ(browser->opened[1].path(), QStringLiteral("/privacy"));
    EXPECT_EQ(browser->opened[2].path(), QStringLiteral("/password-reset"));
    // Hovering a link underlines it at 75 %.
    QQuickItem* link = itemNamed(terms, "termsLink");
    QTest::mouseMove(view.get(), sceneRect(link).center().toPoint());
    VisualTesting::settle(*view);
    auto* label = link->property("contentItem").value<QQuickItem*>();
    EXPECT_TRUE(label->property("font").value<QFont>().underline());
    EXPECT_NEAR(label->opacity(), 0.75, 1e-9);
    OnboardingFlow::setOnboardingWebBrowser(nullptr);
}

const QByteArray controlsSnippet = R"(
    import QtQuick
    import Vorela.DesignKit
    import Vorela.OnboardingFlow
    Rectangle {
        width: 460; height: column.height + 40
        color: VRLColor.surface_w_100
        property int presses: 0
        Column {
            id: column
            objectName: "shot"
            x: 20; y: 20; width: 420; spacing: 12
            RecordingHintRow { objectName: "hint"; width: parent.width }
            RecordingHintRow { objectName: "conflict"; width: parent.width; conflictMessage: "Already used by Read aloud" }
            SocialSignInButton { objectName: "google"; width: parent.width; provider: "google"; onClicked: presses++ }
            SocialSignInButton { objectName: "apple"; width: parent.width; provider: "apple"; isBusy: true; restartsWhileBusy: true; onClicked: presses++ }
            SocialSignInButton { objectName: "email"; width: parent.width; provider: "email"; isBusy: true; onClicked: presses++ }
            SocialSignInButton { objectName: "blocked"; width: parent.width; provider: "google"; isBlocked: true; isBusy: true; restartsWhileBusy: true; onClicked: presses++ }
            FlowLayout {
                objectName: "chips"
                width: parent.width
                spacing: 8
                lineSpacing: 8
                OnboardingChip { objectName: "selectedChip"; title: "Writing emails"; isSelected: true }
                OnboardingChip { title: "Taking notes" }
                OnboardingChip { title: "Chatting with AI"; iconName: "email_icon" }
                OnboardingChip { title: "Coding" }
                OnboardingChip { objectName: "lastChip"; title: "Sending messages" }
            }
        }
    }
)";

TEST_F(OnboardingViewsVisual, HintRowsSignInButtonsAndChips)
{
    inBothAppearances(controlsSnippet, "hint_buttons_chips", [](QQuickView& view) {
        QQuickItem* root = view.rootObject();
        // The hint and the conflict cross-fade.
        QQuickItem* hint = item(view, "hint");
        EXPECT_TRUE(itemNamed(hint, "pressNewHint")->isVisible());
        EXPECT_FALSE(itemNamed(hint, "conflictWarning")->isVisible());
        hint->setProperty("conflictMessage", QStringLiteral("Déjà utilisé"));
        VisualTesting::advanceAnimations(100);
        EXPECT_GT(itemNamed(hint, "conflictWarning")->opacity(), 0);
        EXPECT_LT(itemNamed(hint, "conflictWarning")->opacity(), 1);
        VisualTesting::settle(view);
        EXPECT_FALSE(itemNamed(hint, "pressNewHint")->isVisible());
        EXPECT_EQ(itemNamed(hint, "conflictText")->property("text").toString(), QStringLiteral("Déjà utilisé"));
        hint->setProperty("conflictMessage", QString());
        VisualTesting::settle(view);
        EXPECT_TRUE(itemNamed(hint, "pressNewHint")->isVisible());

        // Busy without restart: spinner, no presses, full opacity; busy with restart still
        // reacts; blocked is at half opacity and ignores presses.
        for (const char* name : {"google", "apple", "email", "blocked"})
            click(view, item(view, name));
        EXPECT_EQ(root->property("presses").toInt(), 2);
        EXPECT_EQ(item(view, "email")->opacity(), 1);
        EXPECT_TRUE(itemNamed(item(view, "email"), "busySpinner")->isVisible());
        EXPECT_FALSE(itemNamed(item(view, "email"), "providerIcon")->isVisible());
        EXPECT_EQ(item(view, "blocked")->opacity(), 0.5);
        EXPECT_EQ(item(view, "google")->height(), 44);
        root->setProperty("presses", 0);

        // Chips wrap onto a second line at the flow's width.
        QQuickItem* chips = item(view, "chips");
        QQuickItem* first = item(view, "selectedChip");
        QQuickItem* last = item(view, "lastChip");
        EXPECT_EQ(first->position(), QPointF(0, 0));
        EXPECT_GT(last->y(), 0);
        qreal secondLineStart = 1e9;
        for (QQuickItem* chip : chips->childItems()) {
            if (chip->y() > 0)
                secondLineStart = std::min(secondLineStart, chip->x());
        }
        EXPECT_EQ(secondLineStart, 0);
        EXPECT_EQ(chips->implicitHeight(), last->y() + last->height());
        EXPECT_EQ(first->height(), itemNamed(first, "chipTitle")->height() + 16);
    });
}

TEST_F(OnboardingViewsVisual, WelcomeFilmFrames)
{
    fdn::FakeClock clock;
    const QByteArray qml = R"(
        import QtQuick
        import Vorela.OnboardingFlow
        Rectangle {
            width: 1028; height: 170
            color: "#101010"
            WelcomeValueAnimationView { objectName: "shot"; anchors.fill: parent }
        }
    )";
    appearance.setForcedDark(true);
    auto view = VisualTesting::loadSnippet(appearance, qml);
    ASSERT_TRUE(view);
    auto* film = qobject_cast<OnboardingFlow::WelcomeValueAnimationView*>(item(*view, "shot"));
    ASSERT_TRUE(film);
    film->setClock(clock);
    const QImage blank = VisualTesting::grab(*view, film);
    struct Frame
    {
        double elapsed;
        const char* name;
    };
    double at = 0;
    for (const Frame& frame : std::vector<Frame>{{0.5, nullptr},
                                                 {2.15, "welcome_film_microphone"},
                                                 {9.0, "welcome_film_dictation"},
                                                 {24.5, "welcome_film_reading"}}) {
        SCOPED_TRACE(frame.elapsed);
        clock.advance(std::chrono::duration_cast<fdn::Duration>(std::chrono::duration<double>(frame.elapsed - at)));
        at = frame.elapsed;
        const int drawn = film->framesDrawn();
        ASSERT_TRUE(fdn::testing::eventually([&] { return bool(film->framesDrawn() > drawn); }));
        VisualTesting::settle(*view);
        const QImage image = VisualTesting::grab(*view, film);
        if (!frame.name)
            EXPECT_EQ(image, blank);
        else
            EXPECT_TRUE(VisualTesting::matchesReference(image, QString::fromLatin1(frame.name),
                                                        QStringLiteral(VORELA_REFERENCE_DIR),
                                                        QStringLiteral(VORELA_VISUAL_OUTPUT_DIR)));
    }
    // Past the settle delay it stops drawing for good.
    clock.advance(std::chrono::seconds(100));
    ASSERT_TRUE(fdn::testing::eventually([&] { return bool(film->isSettled()); }));
    VisualTesting::settle(*view);
    const int drawn = film->framesDrawn();
    QTest::qWait(300);
    EXPECT_EQ(film->framesDrawn(), drawn);
    // Leaving and coming back restarts the film from its lead-in.
    film->setVisible(false);
    film->setVisible(true);
    EXPECT_FALSE(film->isSettled());
    EXPECT_NEAR(film->elapsed(), 0, 1e-9);
}

TEST_F(OnboardingViewsVisual, WelcomeFilmWithReducedMotionDrawsOnlyItsFinalFrame)
{
    fdn::FakeClock clock;
    const QByteArray qml = R"(
        import QtQuick
        import Vorela.DesignKit
        import Vorela.OnboardingFlow
        Rectangle {
            width: 1028; height: 170
            color: "#101010"
            WelcomeValueAnimationView {
                objectName: "shot"; anchors.fill: parent
                reduceMotion: VRLAppearance.reduceMotion
            }
        }
    )";
    setReduceMotion(true);
    appearance.setForcedDark(true);
    auto view = VisualTesting::loadSnippet(appearance, qml);
    ASSERT_TRUE(view);
    auto* film = qobject_cast<OnboardingFlow::WelcomeValueAnimationView*>(item(*view, "shot"));
    ASSERT_TRUE(film);
    film->setClock(clock);
    EXPECT_TRUE(film->isSettled());
    EXPECT_NEAR(film->elapsed(), OnboardingFlow::WelcomeValueAnimationTimeline::finalFrameTime(), 1e-9);
    EXPECT_TRUE(VisualTesting::matchesReference(VisualTesting::grab(*view, film), QStringLiteral("welcome_film_final"),
                                                QStringLiteral(VORELA_REFERENCE_DIR),
                                                QStringLiteral(VORELA_VISUAL_OUTPUT_DIR)));
    const int drawn = film->framesDrawn();
    clock.advance(std::chrono::seconds(5));
    QTest::qWait(200);
    EXPECT_EQ(film->framesDrawn(), drawn);
    // Motion allowed again: the film starts over.
    setReduceMotion(false);
    EXPECT_FALSE(film->isSettled());
    EXPECT_NEAR(film->elapsed(), 0, 1e-9);
}

} // namespace
