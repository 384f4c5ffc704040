// The Dictation page as Qt Quick builds it: the item tree of each state, outside text as plain
// text, and the microphone check over the window.
#include "DictationFlow/dictation_flow.h"

#include "DictationFlow/tests/journal_services.h"
#include "Foundation/testing/run.h"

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

TEST_F(DictationPageItemsTest, TheMicCheckCoversTheWindowAndAClickBesideItFinishesIt)
{
    flow->mainPageViewModel().startMicCheck();
    settle();
    QQuickItem* bars = item(QStringLiteral("dictation.micCheck.levelBars"));
    ASSERT_NE(bars, nullptr);
    EXPECT_TRUE(journal.contains(QStringLiteral("start")));
    // The corner of the window is beside the card.
    QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(5, 5));
    settle();
    EXPECT_FALSE(flow->mainPageViewModel().isShowingMicCheck());
    EXPECT_TRUE(QTest::qWaitFor([&] { return item(QStringLiteral("dictation.micCheck.levelBars")) == nullptr; }, 2000));
    EXPECT_TRUE(journal.contains(QStringLiteral("stop")));
}

} // namespace
