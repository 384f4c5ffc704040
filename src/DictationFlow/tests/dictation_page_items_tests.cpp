// The Dictation page as Qt Quick builds it: the item tree of each state, outside text as plain
// text, and the microphone check over the window.
#include "DictationFlow/dictation_flow.h"
#include "DictationFlow/dictation_flow_strings.h"
#include "DictationFlow/dictation_settings_state.h"

#include "DictationFlow/tests/journal_services.h"

#include "AppUI/tests/quick_items.h"
#include "VRLDesignKit/layout_tokens.h"
#include "Foundation/testing/run.h"
#include "VRLDesignKit/tests/tinted_icon_scene.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

using namespace DictationFlow;
using namespace DictationFlow::testing;
using fdn::testing::runUntilIdle;

namespace {

QQuickItem* findItem(QQuickItem* root, const QString& name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = findItem(child, name))
            return found;
    }
    return nullptr;
}

// Shown: visible itself and every ancestor.
bool isShown(QQuickItem* item)
{
    for (; item; item = item->parentItem()) {
        if (!item->isVisible())
            return false;
    }
    return true;
}

class DictationPageItemsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.resize(640, 900);
        page = flow->createMainPage(engine);
        ASSERT_NE(page, nullptr);
        page->setParentItem(window.contentItem());
        page->setSize(window.size());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        settle();
    }
    void TearDown() override
    {
        delete page;
        runUntilIdle();
    }
    // Lets tasks, bindings and the scene catch up.
    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            runUntilIdle();
            QTest::qWait(20);
        }
    }
    QQuickItem* item(const QString& name) { return findItem(window.contentItem(), name); }

    QStringList journal;
    std::shared_ptr<FakeAudioService> audio = std::make_shared<FakeAudioService>(journal);
    std::shared_ptr<FakeSettingsService> settings = std::make_shared<FakeSettingsService>(journal);
    std::shared_ptr<FakeStatsService> stats = std::make_shared<FakeStatsService>(journal);
    std::unique_ptr<DictationFlow::DictationFlow> flow = std::make_unique<DictationFlow::DictationFlow>(
        DictationFlow::DictationFlow::Services{audio, settings, nullptr, std::make_shared<JournalAnalytics>(), stats});
    QQmlEngine engine;
    QQuickWindow window;
    QQuickItem* page = nullptr;
};

TEST_F(DictationPageItemsTest, AMarkupDeviceNameIsShownAsText)
{
    const QString markup = QStringLiteral("<img src=x>");
    flow->settingsState()->setAvailableDevices({DictationAudioDevice{QStringLiteral("usb"), markup}});
    flow->settingsState()->setMicrophoneDeviceUID(QStringLiteral("usb"));
    settle();
    QQuickItem* title = item(QStringLiteral("dictation.settings.microphone.picker.title"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->property("text").toString(), markup);
    EXPECT_EQ(title->property("textFormat").toInt(), 0) << "Text.PlainText";

    QQuickItem* picker = item(QStringLiteral("dictation.settings.microphone.picker"));
    ASSERT_NE(picker, nullptr);
    QObject* popup = picker->property("popup").value<QObject*>();
    ASSERT_NE(popup, nullptr);
    QMetaObject::invokeMethod(popup, "open");
    settle();
    QQuickItem* entry = findItem(window.contentItem(), QStringLiteral("dictation.settings.microphone.picker.item1"));
    ASSERT_NE(entry, nullptr) << "the device's entry in the open list";
    QQuickItem* entryText = entry->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(entryText, nullptr);
    EXPECT_EQ(entryText->property("text").toString(), markup);
    EXPECT_EQ(entryText->property("textFormat").toInt(), 0);
}

TEST_F(DictationPageItemsTest, GroupsFollowTheState)
{
    auto state = flow->settingsState();
    state->setAvailableEngines({DictationEngine::vorelaCloud});
    settle();
    EXPECT_FALSE(isShown(item(QStringLiteral("dictation.settings.engine.group"))));
    for (const char* shown : {"dictation.settings.dictionary.btn", "dictation.settings.microphone.group",
                              "dictation.settings.toggles.group", "dictation.settings.history.group",
                              "dictation.settings.soundEffects.toggle", "dictation.settings.autoCopy.toggle",
                              "dictation.settings.saveHistory.toggle"})
        EXPECT_TRUE(isShown(item(QString::fromLatin1(shown)))) << shown;

    state->setAvailableEngines({DictationEngine::vorelaCloud, DictationEngine::parakeetMultilingual});
    EXPECT_FALSE(isShown(item(QStringLiteral("dictation.settings.microphone.warning"))));
    state->setMicrophoneWarning(DictationMicrophoneWarning::noInputDeviceAvailable);
    settle();
    EXPECT_TRUE(isShown(item(QStringLiteral("dictation.settings.engine.picker"))));
    EXPECT_TRUE(isShown(item(QStringLiteral("dictation.settings.microphone.warning"))));

    // Dictating: the pop-up and the test button are disabled.
    state->setIsDictationActive(true);
    settle();
    EXPECT_FALSE(item(QStringLiteral("dictation.settings.microphone.picker"))->isEnabled());
    EXPECT_FALSE(item(QStringLiteral("dictation.settings.micCheck.btn"))->isEnabled());

    // The history count arrives after the section came on screen.
    EXPECT_TRUE(journal.contains(QStringLiteral("count")));
    EXPECT_FALSE(item(QStringLiteral("dictation.settings.clearHistory.btn"))->isEnabled());
    flow->mainPageViewModel().setHistoryCount(3);
    settle();
    EXPECT_TRUE(item(QStringLiteral("dictation.settings.clearHistory.btn"))->isEnabled());
}

TEST_F(DictationPageItemsTest, HeroShowsTotalsOnlyOnceSomethingWasDictated)
{
    EXPECT_FALSE(isShown(item(QStringLiteral("dictation.hero.shortcut"))));
    EXPECT_FALSE(isShown(item(QStringLiteral("dictation.hero.stats"))));
    flow->updateHeroShortcuts({QStringLiteral("Ctrl"), QStringLiteral("Space")}, false);
    flow->state()->setTotalWords(1200);
    flow->state()->setTotalDurationSeconds(600);
    settle();
    EXPECT_TRUE(isShown(item(QStringLiteral("dictation.hero.shortcut"))));
    EXPECT_TRUE(isShown(item(QStringLiteral("dictation.hero.stats"))));
}

TEST_F(DictationPageItemsTest, HeroKeyCapsHoldTheirNamesBesideTheHoldText)
{
    flow->updateHeroShortcuts({QStringLiteral("Right Ctrl")}, false);
    settle();
    QQuickItem* shortcut = item(QStringLiteral("dictation.hero.shortcut"));
    ASSERT_NE(shortcut, nullptr);
    ASSERT_EQ(shortcut->childItems().size(), 2);
    QQuickItem* hold = shortcut->childItems().front();
    QQuickItem* cap = findItem(shortcut, QStringLiteral("key"));
    ASSERT_NE(cap, nullptr);
    QQuickItem* name = findItem(cap, QStringLiteral("symbol"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->property("text").toString(), QStringLiteral("Right Ctrl"));
    const QRectF capRect = cap->mapRectToScene(QRectF(0, 0, cap->width(), cap->height()));
    const double nameLeft = capRect.center().x() - name->implicitWidth() / 2;
    EXPECT_GE(nameLeft, capRect.left());
    EXPECT_LE(capRect.center().x() + name->implicitWidth() / 2, capRect.right());
    EXPECT_GE(capRect.left(), hold->mapRectToScene(QRectF(0, 0, hold->width(), hold->height())).right());
    EXPECT_EQ(cap->height(), 24);
}

// Done and a click beside the card each finish the check at once: the next click is the user's.
TEST_F(DictationPageItemsTest, TheMicCheckCoversTheWindowAndItsDoneOrAClickBesideItFinishesIt)
{
    for (const bool done : {true, false}) {
        journal.clear();
        flow->mainPageViewModel().startMicCheck();
        settle();
        QQuickItem* bars = item(QStringLiteral("dictation.micCheck.levelBars"));
        ASSERT_NE(bars, nullptr);
        EXPECT_TRUE(journal.contains(QStringLiteral("start")));
        QPoint at(5, 5); // the corner of the window is beside the card
        if (done) {
            QQuickItem* button = item(QStringLiteral("dictation.micCheck.close.btn"));
            ASSERT_NE(button, nullptr);
            at = button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();
        }
        QTest::mouseClick(&window, Qt::LeftButton, {}, at);
        settle();
        EXPECT_FALSE(flow->mainPageViewModel().isShowingMicCheck()) << (done ? "Done" : "beside");
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return item(QStringLiteral("dictation.micCheck.levelBars")) == nullptr; }, 2000));
        EXPECT_TRUE(journal.contains(QStringLiteral("stop")));
    }
}

TEST_F(DictationPageItemsTest, AWarningRaisedDuringTheMicCheckShowsAboveThePickerWhileTheCheckGoesOn)
{
    flow->mainPageViewModel().startMicCheck();
    settle();
    QQuickItem* warning = item(QStringLiteral("dictation.micCheck.warning"));
    QQuickItem* picker = item(QStringLiteral("dictation.micCheck.picker"));
    ASSERT_TRUE(warning && picker);
    EXPECT_FALSE(isShown(warning));

    flow->settingsState()->setMicrophoneWarning(DictationMicrophoneWarning::mutedInputDevice);
    settle();
    EXPECT_TRUE(isShown(warning));
    EXPECT_EQ(warning->property("title").toString(),
              dictationString(QStringLiteral("dictation.microphoneWarning.muted.title")));
    EXPECT_LT(warning->y() + warning->height(), picker->y()) << "between the title and the pop-up";
    EXPECT_TRUE(flow->mainPageViewModel().isShowingMicCheck());
    EXPECT_TRUE(isShown(item(QStringLiteral("dictation.micCheck.levelBars"))));
    EXPECT_FALSE(journal.contains(QStringLiteral("stop")));

    flow->settingsState()->setMicrophoneWarning(std::nullopt);
    settle();
    EXPECT_FALSE(isShown(warning));
    EXPECT_TRUE(flow->mainPageViewModel().isShowingMicCheck());
}

TEST_F(DictationPageItemsTest, ARevealRequestOpensTheMicrophonePopUpOnce)
{
    QQuickItem* picker = item(QStringLiteral("dictation.settings.microphone.picker"));
    ASSERT_NE(picker, nullptr);
    QObject* popup = picker->property("popup").value<QObject*>();
    ASSERT_NE(popup, nullptr);
    flow->requestMicrophonePickerReveal();
    settle();
    EXPECT_TRUE(popup->property("opened").toBool() || popup->property("visible").toBool());
    EXPECT_FALSE(flow->mainPageViewModel().pendingMicrophonePickerRevealID().has_value()) << "handled";
    QMetaObject::invokeMethod(popup, "close");
    settle();
    // Disabled while dictating: the request waits for the pop-up to be enabled again.
    flow->settingsState()->setIsDictationActive(true);
    settle();
    flow->requestMicrophonePickerReveal();
    settle();
    EXPECT_FALSE(popup->property("visible").toBool());
    EXPECT_TRUE(flow->mainPageViewModel().pendingMicrophonePickerRevealID().has_value());
    flow->settingsState()->setIsDictationActive(false);
    settle();
    EXPECT_TRUE(popup->property("visible").toBool());
    EXPECT_FALSE(flow->mainPageViewModel().pendingMicrophonePickerRevealID().has_value());
}

TEST_F(DictationPageItemsTest, TheDictionaryButtonAsksTheHostToNavigate)
{
    QQuickItem* button = item(QStringLiteral("dictation.settings.dictionary.btn"));
    ASSERT_NE(button, nullptr);
    const QPointF centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
    QTest::mouseClick(&window, Qt::LeftButton, {}, centre.toPoint());
    auto stream = std::move(flow->actions());
    auto read = [&stream]() -> QCoro::Task<std::optional<DictationFlowAction>> { co_return co_await stream.next(); };
    EXPECT_EQ(fdn::testing::runTask(read()), DictationFlowAction::navigateTo(DictationSubRoute::dictionary));
}

TEST_F(DictationPageItemsTest, ClearingHistoryAsksFirst)
{
    settings->historyCount = 3;
    QObject* section = page->property("settingsSection").value<QObject*>();
    ASSERT_NE(section, nullptr);
    QMetaObject::invokeMethod(section->property("bindings").value<QObject*>(), "sectionShown");
    settle();
    QObject* confirmation = section->property("clearHistoryConfirmation").value<QObject*>();
    ASSERT_NE(confirmation, nullptr);
    const auto click = [&](const QString& name) {
        QQuickItem* button = item(name);
        ASSERT_NE(button, nullptr) << name.toStdString();
        QTest::mouseClick(&window, Qt::LeftButton, {},
                          button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
        settle();
    };
    click(QStringLiteral("dictation.settings.clearHistory.btn"));
    ASSERT_TRUE(confirmation->property("visible").toBool());
    // Its title keeps the design kit's spacing from the dialog's top edge.
    EXPECT_GE(AppUI::testing::dialogTitleGap(window.contentItem(), QStringLiteral("Clear dictation history?")),
              VRLDesignKit::Spacing::xl);
    click(QStringLiteral("dictation.settings.clearHistory.alert.cancel"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !confirmation->property("visible").toBool(); }, 2000));
    EXPECT_FALSE(journal.contains(QStringLiteral("clear")));

    click(QStringLiteral("dictation.settings.clearHistory.btn"));
    click(QStringLiteral("dictation.settings.clearHistory.alert.confirm"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !confirmation->property("visible").toBool(); }, 2000));
    EXPECT_TRUE(journal.contains(QStringLiteral("clear")));
}

TEST_F(DictationPageItemsTest, AHistoryRequestScrollsOnceAndIsConsumed)
{
    window.resize(640, 300);
    page->setSize(window.size());
    settle();
    auto* flickable = page->property("flickable").value<QQuickItem*>();
    ASSERT_NE(flickable, nullptr);
    ASSERT_EQ(flickable->property("contentY").toDouble(), 0);
    flow->requestHistoryScroll();
    EXPECT_FALSE(flow->mainPageViewModel().pendingHistoryScrollID().has_value()) << "consumed at once";
    EXPECT_TRUE(QTest::qWaitFor([&] { return flickable->property("contentY").toDouble() > 100; }, 2000));
}

TEST_F(DictationPageItemsTest, TheHostsRowJoinsTheEngineGroup)
{
    flow->settingsState()->setAvailableEngines({DictationEngine::vorelaCloud});
    settle();
    EXPECT_FALSE(isShown(item(QStringLiteral("dictation.settings.engine.group"))));
    QQmlComponent slot(&engine);
    slot.setData("import QtQuick\nRectangle { objectName: \"host.spokenLanguages\"; height: 40 }\n", {});
    page->setProperty("spokenLanguagesSlot", QVariant::fromValue(&slot));
    settle();
    EXPECT_TRUE(isShown(item(QStringLiteral("dictation.settings.engine.group"))));
    EXPECT_TRUE(isShown(item(QStringLiteral("host.spokenLanguages"))));
    EXPECT_FALSE(isShown(item(QStringLiteral("dictation.settings.engine.picker"))));
    page->setProperty("spokenLanguagesSlot", QVariant::fromValue<QQmlComponent*>(nullptr));
    settle();
}

TEST_F(DictationPageItemsTest, TheHostsRowAndThePageShareThePickersOpenState)
{
    QQmlComponent slot(&engine);
    slot.setData("import QtQuick\nRectangle { objectName: \"host.spokenLanguages\"; height: 40; "
                 "property bool isPickerOpen: false }\n",
                 {});
    page->setProperty("spokenLanguagesSlot", QVariant::fromValue(&slot));
    settle();
    QQuickItem* row = item(QStringLiteral("host.spokenLanguages"));
    ASSERT_NE(row, nullptr);
    // The row opens its picker: the page learns it; the page closes it: the row follows.
    row->setProperty("isPickerOpen", true);
    EXPECT_TRUE(page->property("isSpokenLanguagesPickerOpen").toBool());
    page->setProperty("isSpokenLanguagesPickerOpen", false);
    EXPECT_FALSE(row->property("isPickerOpen").toBool());
    page->setProperty("isSpokenLanguagesPickerOpen", true);
    EXPECT_TRUE(row->property("isPickerOpen").toBool());
    row->setProperty("isPickerOpen", false);
    EXPECT_FALSE(page->property("isSpokenLanguagesPickerOpen").toBool());
    page->setProperty("spokenLanguagesSlot", QVariant::fromValue<QQmlComponent*>(nullptr));
    settle();
}

TEST_F(DictationPageItemsTest, DisabledMicrophoneControlsStillExplainWhy)
{
    flow->settingsState()->setIsDictationActive(true);
    settle();
    const auto hoverShowsTooltip = [&](const QString& control, const QString& area) {
        QQuickItem* target = item(control);
        QQuickItem* wrapper = area.isEmpty() ? target->parentItem() : item(area);
        if (!target || !wrapper)
            return false;
        EXPECT_FALSE(target->isEnabled()) << control.toStdString();
        const QPoint centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
        QTest::mouseMove(&window, centre - QPoint(2, 0));
        QTest::mouseMove(&window, centre);
        return QTest::qWaitFor([&] { return wrapper->property("tooltipShown").toBool(); }, 2000);
    };
    EXPECT_TRUE(hoverShowsTooltip(QStringLiteral("dictation.settings.microphone.picker"),
                                  QStringLiteral("dictation.settings.microphone.picker.tooltipArea")));
    EXPECT_TRUE(hoverShowsTooltip(QStringLiteral("dictation.settings.micCheck.btn"), {}));
}

TEST_F(DictationPageItemsTest, OpeningTheHostsPickerScrollsToTheEngineGroup)
{
    window.resize(640, 250);
    page->setSize(window.size());
    settle();
    auto* flickable = page->property("flickable").value<QQuickItem*>();
    ASSERT_NE(flickable, nullptr);
    page->setProperty("isSpokenLanguagesPickerOpen", true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return flickable->property("contentY").toDouble() > 100; }, 2000));
    // Until the scroll has come to rest.
    double scrolled = -1;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
        const double now = flickable->property("contentY").toDouble();
        const bool resting = now == scrolled;
        scrolled = now;
        QTest::qWait(30);
        return resting;
        },
        2000));
    page->setProperty("isSpokenLanguagesPickerOpen", false);
    settle();
    EXPECT_EQ(flickable->property("contentY").toDouble(), scrolled) << "closing does not scroll";
}

} // namespace

namespace {

// The pill's pictures and the shared controls' images the pages show.
TEST(TintedIconsTest, EachPictureShowsInItsTintWithoutShaders)
{
    struct Case
    {
        const char* type;
        const char* name;
    };
    const Case cases[] = {
        {"PillIcon", "icon.dictation.mic"},    {"PillIcon", "icon.dictation.drag"},
        {"PillIcon", "icon.dictation.cancel"}, {"PillIcon", "icon.dictation.accept"},
        {"PillIcon", "icon.dictation.info"},   {"PillIcon", "icon.dictionary.pencil"},
        {"TemplateImage", "icon.trash"},       {"TemplateImage", "icon.arrow.down"},
        {"TemplateImage", "icon.retry"},
    };
    QQmlEngine engine;
    VRLDesignKit::testing::SceneWindow scene(engine, R"(
        import QtQuick
        import Vorela.DictationFlow
        import Vorela.AppUI.Controls
        Item {
            width: 48; height: 96
            PillIcon { objectName: "PillIcon"; x: 12; y: 12; width: 24; height: 24 }
            TemplateImage { objectName: "TemplateImage"; x: 12; y: 60; width: 24; height: 24 }
        }
    )");
    for (const Case& c : cases) {
        QQuickItem* icon = scene.item(QLatin1String(c.type));
        ASSERT_NE(icon, nullptr) << c.type;
        const QRect box = scene.boxOf(icon);
        for (const QColor tint : {QColor(0xc0, 0x10, 0x3c), QColor(0x10, 0x40, 0xd0)}) {
            icon->setProperty("name", QString::fromLatin1(c.name));
            icon->setProperty("color", tint);
            VRLDesignKit::testing::expectTintedIcon(scene.shot(), box.adjusted(-10, -10, 10, 10), box, tint, Qt::white,
                                                    c.name + (" " + tint.name().toStdString()));
        }
    }
}

TEST(TintedIconsTest, ABannersBadgeImageShowsInTheBadgesColourWithoutShaders)
{
    QQmlEngine engine;
    VRLDesignKit::testing::SceneWindow scene(engine, R"(
        import QtQuick
        import Vorela.AppUI.Controls
        Item {
            width: 360; height: 260
            BannerCardView {
                objectName: "neutral"; x: 10; y: 10
                content: ({ badge: { text: "New", icon: { asset: "icon.retry" } }, title: "A title" })
            }
            BannerCardView {
                objectName: "error"; x: 10; y: 130
                content: ({ badge: { text: "Failed", icon: { asset: "icon.trash" }, style: "error" }, title: "A title" })
            }
        }
    )");
    for (const char* card : {"neutral", "error"}) {
        QQuickItem* view = scene.item(QLatin1String(card));
        ASSERT_NE(view, nullptr) << card;
        QQuickItem* badge = view->findChild<QQuickItem*>(QStringLiteral("badge"));
        QQuickItem* asset = view->findChild<QQuickItem*>(QStringLiteral("badgeAsset"));
        ASSERT_NE(badge, nullptr) << card;
        ASSERT_NE(asset, nullptr) << card;
        const QRect box = scene.boxOf(asset);
        // The badge's text starts 4 px beside the image.
        VRLDesignKit::testing::expectTintedIcon(scene.shot(), box.adjusted(-2, -2, 2, 2), box,
                                                asset->property("tint").value<QColor>(),
                                                badge->property("color").value<QColor>(), card);
    }
}

} // namespace
