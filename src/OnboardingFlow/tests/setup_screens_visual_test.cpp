// The dictation language and microphone test screens on the headless desktop, over their view
// models on scripted services: each state light and dark by screenshot, the items that carry it,
// and what pointer presses do (the dropdown closing on a press elsewhere that still lands).
#include "OnboardingFlow/Screens/language_selection_step.h"
#include "OnboardingFlow/Screens/microphone_test_step.h"
#include "OnboardingFlow/testing/recording_analytics_service.h"
#include "OnboardingFlow/testing/scripted_setup_services.h"

#include "Foundation/fake_clock.h"
#include "Foundation/testing/run.h"
#include "VRLDesignKit/appearance.h"
#include "VRLDesignKit/testing/visual_test.h"

#include <QQmlEngine>
#include <QQmlPropertyMap>
#include <QQuickItem>
#include <QStyleHints>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace OnboardingFlow;
using namespace OnboardingFlow::testing;
using VRLDesignKit::Appearance;
using VRLDesignKit::DesktopAppearance;

// The models the snippets read, swapped per test.
QObject* shownModel = nullptr;

class SetupScreensVisual : public ::testing::Test
{
protected:
    VRLDesignKit::Appearance appearance;

    void SetUp() override
    {
        ASSERT_TRUE(VisualTesting::canRun()) << "no display: run under scripts/headless-desktop";
        QGuiApplication::styleHints()->setCursorFlashTime(0);
        static const bool registered = [] {
            qmlRegisterSingletonType<QQmlPropertyMap>(
                "SetupScreensTest", 1, 0, "TestModel", [](QQmlEngine*, QJSEngine*) -> QObject* {
                    auto* map = new QQmlPropertyMap();
                    map->insert(QStringLiteral("model"), QVariant::fromValue(shownModel));
                    return map;
                });
            return true;
        }();
        Q_UNUSED(registered);
        // The name column stands still, so every shot is the same.
        DesktopAppearance desktop;
        desktop.animationsEnabled = false;
        appearance.setDesktop(desktop);
    }
    void TearDown() override { shownModel = nullptr; }

    std::unique_ptr<OnboardingLanguageSelectionNodeViewModel> languageModel()
    {
        auto model = std::make_unique<OnboardingLanguageSelectionNodeViewModel>(
            languages,
            OnboardingAnalyticsContext{analytics, QStringLiteral("l"), QStringLiteral("language_selection"), {}},
            [this](NodeFinishResult) { ++finishes; });
        QQmlEngine::setObjectOwnership(model.get(), QQmlEngine::CppOwnership);
        fdn::testing::runUntilIdle(clock);
        return model;
    }
    std::unique_ptr<OnboardingMicrophoneTestNodeViewModel> microphoneModel(bool completedBefore = false)
    {
        auto model = std::make_unique<OnboardingMicrophoneTestNodeViewModel>(
            [this](NodeFinishResult) { ++finishes; },
            OnboardingAnalyticsContext{analytics, QStringLiteral("m"), QStringLiteral("microphone_test"), {}},
            microphone, completedBefore, nullptr, nullptr, &clock);
        QQmlEngine::setObjectOwnership(model.get(), QQmlEngine::CppOwnership);
        return model;
    }

    std::unique_ptr<QQuickView> show(const char* type, QObject* model)
    {
        shownModel = model;
        auto view = VisualTesting::loadSnippet(appearance,
                                               QByteArray("import QtQuick\nimport Vorela.OnboardingFlow\nimport "
                                                          "SetupScreensTest\n")
                                                   + type
                                                   + " { objectName: \"shot\"; width: 1100; height: 720; "
                                                     "viewModel: TestModel.model }");
        if (view) {
            fdn::testing::runUntilIdle(clock);
            QTest::mouseMove(view.get(), QPoint(1, view->height() - 1));
            VisualTesting::settle(*view);
        }
        return view;
    }

    // Both appearances of the screen as it stands after `prepare`, then `check` and the shot.
    template<typename Prepare, typename Check>
    void shootBoth(const char* type, QObject* model, const char* name, Prepare prepare, Check check)
    {
        for (const bool dark : {false, true}) {
            SCOPED_TRACE(dark ? "dark" : "light");
            appearance.setForcedDark(dark);
            auto view = show(type, model);
            ASSERT_TRUE(view);
            prepare(*view);
            VisualTesting::settle(*view);
            check(*view);
            EXPECT_TRUE(VisualTesting::matchesReference(
                VisualTesting::grab(*view), QString::fromLatin1(name) + (dark ? "_dark" : "_light"),
                QStringLiteral(VORELA_REFERENCE_DIR), QStringLiteral(VORELA_VISUAL_OUTPUT_DIR)));
        }
    }

    static QQuickItem* item(QQuickView& view, const QString& name)
    {
        // Repeater rows are visual children only.
        QQuickItem* found = VisualTesting::itemNamed(view.contentItem(), name);
        EXPECT_TRUE(found) << name.toStdString();
        return found;
    }
    void click(QQuickView& view, QQuickItem* target)
    {
        ASSERT_TRUE(target);
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(&view, Qt::LeftButton, {}, centre.toPoint());
        fdn::testing::runUntilIdle(clock);
        VisualTesting::settle(view);
    }
    // Frames until the meter stands still.
    static int settledBars(QQuickView& view)
    {
        QQuickItem* meter = VisualTesting::itemNamed(view.contentItem(), QStringLiteral("volumeMeter"));
        if (!meter)
            return -1;
        for (int round = 0; round < 150 && meter->property("animating").toBool(); ++round)
            QTest::qWait(20);
        return meter->property("litBars").toInt();
    }

    fdn::FakeClock clock;
    std::shared_ptr<ScriptedLanguageService> languages = std::make_shared<ScriptedLanguageService>();
    std::shared_ptr<ScriptedMicrophoneService> microphone = std::make_shared<ScriptedMicrophoneService>();
    std::shared_ptr<RecordingAnalyticsService> analytics = std::make_shared<RecordingAnalyticsService>();
    int finishes = 0;
};

TEST_F(SetupScreensVisual, TheLanguageScreenLoadingAndWithTheChoiceRestored)
{
    languages->loadAnswers = {std::nullopt};
    auto loading = languageModel();
    shootBoth(
        "OnboardingLanguageSelectionNodeView", loading.get(), "language_loading", [](QQuickView&) {},
        [&](QQuickView& view) {
        EXPECT_FALSE(item(view, QStringLiteral("languageTrigger"))->isEnabled());
        EXPECT_EQ(item(view, QStringLiteral("summary"))->property("text"), QStringLiteral("Loading languages…"));
        // No back action: the empty strip keeps the heading in place.
        EXPECT_FALSE(item(view, QStringLiteral("backButton"))->isVisible());
        EXPECT_EQ(item(view, QStringLiteral("chipsArea"))->height(), 0);
        click(view, item(view, QStringLiteral("languageTrigger")));
        EXPECT_FALSE(loading->isDropdownOpen());
        });

    languages->loadAnswers = {
        OnboardingLanguageSelection::storedCodes({QStringLiteral("en"), QStringLiteral("de"), QStringLiteral("ja")})};
    auto ready = languageModel();
    shootBoth(
        "OnboardingLanguageSelectionNodeView", ready.get(), "language_chosen", [](QQuickView&) {},
        [&](QQuickView& view) {
        EXPECT_TRUE(item(view, QStringLiteral("languageTrigger"))->isEnabled());
        EXPECT_EQ(item(view, QStringLiteral("summary"))->property("text"), QStringLiteral("3 languages selected"));
        EXPECT_TRUE(item(view, QStringLiteral("languageChip.ja")));
        EXPECT_EQ(item(view, QStringLiteral("nameStack"))->y(), 0);
        });
}

TEST_F(SetupScreensVisual, TheOpenDropdownFiltersChoosesAndClosesOnAPressElsewhere)
{
    languages->loadAnswers = {OnboardingLanguageSelection::storedCodes({QStringLiteral("en")})};
    auto model = languageModel();
    shootBoth(
        "OnboardingLanguageSelectionNodeView", model.get(), "language_dropdown",
        [&](QQuickView& view) {
        model->setSelectedCodes({QStringLiteral("en")});
        model->closeDropdown();
        click(view, item(view, QStringLiteral("languageTrigger")));
        },
        [&](QQuickView& view) {
        ASSERT_TRUE(model->isDropdownOpen());
        EXPECT_TRUE(item(view, QStringLiteral("languageSearchField"))->hasActiveFocus());
        EXPECT_TRUE(item(view, QStringLiteral("listFade"))->isVisible());
        EXPECT_EQ(item(view, QStringLiteral("languageList"))->height(), 212);
        EXPECT_LT(item(view, QStringLiteral("footerRow"))->opacity(), 0.6);
        // A row under the fade still takes the click; the panel stays open with two chosen.
        click(view, item(view, QStringLiteral("languageRow.pt")));
        EXPECT_EQ(model->selectedCodes(), (QStringList{QStringLiteral("en"), QStringLiteral("pt")}));
        EXPECT_TRUE(model->isDropdownOpen());
        EXPECT_TRUE(item(view, QStringLiteral("languageConfirm"))->isVisible());
        VisualTesting::settle(view);
    });

    auto view = show("OnboardingLanguageSelectionNodeView", model.get());
    ASSERT_TRUE(view);
    model->closeDropdown();
    click(*view, item(*view, QStringLiteral("languageTrigger")));
    for (int typed = 0; typed < 3; ++typed)
        QTest::keyClick(view.get(), Qt::Key_Q);
    fdn::testing::runUntilIdle(clock);
    VisualTesting::settle(*view);
    EXPECT_EQ(model->query(), QStringLiteral("qqq"));
    EXPECT_TRUE(item(*view, QStringLiteral("languageEmpty"))->isVisible());
    EXPECT_EQ(item(*view, QStringLiteral("languageList"))->height(), 56);
    QTest::keyClick(view.get(), Qt::Key_Escape);
    fdn::testing::runUntilIdle(clock);
    EXPECT_FALSE(model->isDropdownOpen());
    EXPECT_TRUE(model->query().isEmpty());

    // A press on the heading closes it; so does one on the art, which takes nothing.
    click(*view, item(*view, QStringLiteral("languageTrigger")));
    click(*view, item(*view, QStringLiteral("title")));
    EXPECT_FALSE(model->isDropdownOpen());
    click(*view, item(*view, QStringLiteral("languageTrigger")));
    click(*view, item(*view, QStringLiteral("languageCharacter")));
    EXPECT_FALSE(model->isDropdownOpen());

    // A press on Next closes the dropdown and continues in the same click.
    click(*view, item(*view, QStringLiteral("languageTrigger")));
    ASSERT_TRUE(model->isDropdownOpen());
    click(*view, item(*view, QStringLiteral("nextButton")));
    EXPECT_FALSE(model->isDropdownOpen());
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(languages->saves.size(), 1);

    // Leaving the screen with the dropdown open leaves it closed.
    model->openDropdown();
    model->setQuery(QStringLiteral("de"));
    view.reset();
    EXPECT_FALSE(model->isDropdownOpen());
    EXPECT_TRUE(model->query().isEmpty());
}

TEST_F(SetupScreensVisual, TheMicrophoneTestListeningHeardAndWarned)
{
    microphone->devices = {
        {QStringLiteral("usb"), QStringLiteral("USB Headset with a very long name that cannot fit"), false, false},
        {QStringLiteral("internal"), QStringLiteral("Built-in Microphone"), true, true}};
    auto model = microphoneModel();
    shootBoth(
        "OnboardingMicrophoneTestNodeView", model.get(), "microphone_listening",
        [&](QQuickView&) {
        // Below the detection threshold, and below what lights a bar.
        microphone->levels.yield(0.012F);
        fdn::testing::runUntilIdle(clock);
        },
        [&](QQuickView& view) {
        EXPECT_EQ(settledBars(view), 0);
        EXPECT_FALSE(item(view, QStringLiteral("nextButton"))->isEnabled());
        EXPECT_FALSE(item(view, QStringLiteral("detectedIndicator"))->isVisible());
        EXPECT_EQ(item(view, QStringLiteral("deviceName"))->property("text"), QStringLiteral("Built-in Microphone"));
        // A silent, settled meter asks for no more frames.
        QQuickItem* meter = item(view, QStringLiteral("volumeMeter"));
        const int frames = meter->property("drawnFrames").toInt();
        QTest::qWait(200);
        EXPECT_EQ(meter->property("drawnFrames").toInt(), frames);
    });

    shootBoth(
        "OnboardingMicrophoneTestNodeView", model.get(), "microphone_heard",
        [&](QQuickView&) {
        microphone->levels.yield(0.04F);
        fdn::testing::runUntilIdle(clock);
        },
        [&](QQuickView& view) {
        // Each showing starts undetected; the level that follows is speech and lights five bars.
        EXPECT_EQ(settledBars(view), 5);
        EXPECT_TRUE(item(view, QStringLiteral("nextButton"))->isEnabled());
        EXPECT_TRUE(item(view, QStringLiteral("detectedIndicator"))->isVisible());
    });

    auto silent = microphoneModel();
    shootBoth(
        "OnboardingMicrophoneTestNodeView", silent.get(), "microphone_no_audio",
        [&](QQuickView& view) {
        clock.advance(std::chrono::seconds(10));
        fdn::testing::runUntilIdle(clock);
        VisualTesting::settle(view);
        },
        [&](QQuickView& view) {
        EXPECT_TRUE(silent->showNoAudioWarning());
        EXPECT_TRUE(item(view, QStringLiteral("noAudioWarning"))->isVisible());
    });
}

// Relative luminance contrast of two colours, 1 to 21.
double contrast(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST_F(SetupScreensVisual, TheMicrophoneMenusRowsReadAgainstTheMenuInEitherAppearance)
{
    microphone->devices = {{QStringLiteral("usb"), QStringLiteral("USB Headset"), false, false},
                           {QStringLiteral("internal"), QStringLiteral("Built-in Microphone"), true, true}};
    auto model = microphoneModel();
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        appearance.setForcedDark(dark);
        auto view = show("OnboardingMicrophoneTestNodeView", model.get());
        ASSERT_TRUE(view);
        click(*view, item(*view, QStringLiteral("devicePicker")));
        QQuickItem* row = item(*view, QStringLiteral("device.usb"));
        ASSERT_TRUE(row);
        ASSERT_TRUE(row->isVisible()) << "the menu did not open";
        auto* menu = row->property("menu").value<QObject*>();
        ASSERT_TRUE(menu);
        auto* menuBackground = menu->property("background").value<QQuickItem*>();
        auto* text = row->property("contentItem").value<QQuickItem*>();
        ASSERT_TRUE(menuBackground && text);
        const QColor ink = text->property("color").value<QColor>();
        const QColor paper = menuBackground->property("color").value<QColor>();
        EXPECT_GE(contrast(ink, paper), 4.5) << ink.name().toStdString() << " on " << paper.name().toStdString();
    }
}

TEST_F(SetupScreensVisual, TheMicrophoneTestWithoutDevicesAndWithoutAccess)
{
    microphone->authorized = false;
    auto model = microphoneModel(true);
    shootBoth(
        "OnboardingMicrophoneTestNodeView", model.get(), "microphone_permission", [](QQuickView&) {},
        [&](QQuickView& view) {
        EXPECT_TRUE(item(view, QStringLiteral("permissionOverlay"))->isVisible());
        EXPECT_EQ(item(view, QStringLiteral("deviceName"))->property("text"), QStringLiteral("Default"));
        // Completed before: continue is open from the first frame.
        EXPECT_TRUE(item(view, QStringLiteral("nextButton"))->isEnabled());
        });
    auto view = show("OnboardingMicrophoneTestNodeView", model.get());
    ASSERT_TRUE(view);
    QQuickItem* grant = VisualTesting::itemNamed(item(*view, QStringLiteral("permissionOverlay")),
                                                 QStringLiteral("primaryButton"));
    click(*view, grant);
    EXPECT_EQ(microphone->settingsOpened, 1);
    model->dismissPermissionError();
    fdn::testing::runUntilIdle(clock);
    VisualTesting::settle(*view);
    EXPECT_FALSE(item(*view, QStringLiteral("permissionOverlay"))->isVisible());
    // Leaving stops metering.
    microphone->calls.clear();
    view.reset();
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(microphone->calls.contains(QStringLiteral("stop")));
}

} // namespace
