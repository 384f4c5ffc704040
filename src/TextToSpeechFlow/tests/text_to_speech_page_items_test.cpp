// The listening page as Qt Quick builds it: the header and its statistics, the cards and their
// enabled rows, the voice picker's popover with its lazily made rows, search and choice, the
// history's clear button and confirmation, the library card and the scroll to the history.
#include "TextToSpeechFlow/text_to_speech_flow.h"
#include "TextToSpeechFlow/text_to_speech_flow_strings.h"
#include "TextToSpeechFlow/tests/fake_text_to_speech_services.h"

#include "AppUI/tests/quick_items.h"
#include "VRLDesignKit/layout_tokens.h"
#include "VRLDesignKit/tests/tinted_icon_scene.h"
#include "Platform/AudioOutput/fake_audio_output.h"

#include "Foundation/testing/run.h"

#include <QAccessible>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace TextToSpeechFlow;
using namespace TextToSpeechFlow::testing;
using fdn::testing::runUntilIdle;

using AppUI::testing::countItems;
using AppUI::testing::findItem;
using AppUI::testing::isShown;

// Role and name of every accessible element below `iface`, depth first.
void walkAccessible(QAccessibleInterface* iface, QList<std::pair<QAccessible::Role, QString>>& found, int depth = 0)
{
    if (!iface || depth > 40)
        return;
    found.append({iface->role(), iface->text(QAccessible::Name)});
    for (int i = 0; i < iface->childCount(); ++i)
        walkAccessible(iface->child(i), found, depth + 1);
}

bool hasAccessible(const QList<std::pair<QAccessible::Role, QString>>& found, QAccessible::Role role,
                   const QString& name)
{
    return std::any_of(found.begin(), found.end(),
                       [&](const auto& node) { return node.first == role && node.second.contains(name); });
}

QList<VoiceOption> manyVoices(int count)
{
    QList<VoiceOption> voices;
    const QStringList languages{"en", "de", "fr", "es", "it", "pt", "nl", "sv", "pl", "ja"};
    for (int i = 0; i < count; ++i) {
        VoiceOption voice;
        voice.id = QStringLiteral("voice-%1").arg(i, 3, 10, QLatin1Char('0'));
        voice.name = QStringLiteral("Voice %1").arg(i);
        voice.languageCode = languages.at(i % languages.size());
        voice.localeDisplayName = voice.languageCode.toUpper() + QStringLiteral(" accent");
        voice.previewURL = QUrl(QStringLiteral("https://samples.example/%1.mp3").arg(i));
        voices << voice;
    }
    return voices;
}

class TextToSpeechPageItemsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        messages = std::make_shared<QStringList>();
        qmlWarnings() = messages;
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type != QtDebugMsg && type != QtInfoMsg && qmlWarnings())
                qmlWarnings()->append(text);
        });
        TextToSpeechFlow::TextToSpeechFlow::Options options;
        VoicePreviewPlayer::Environment preview;
        preview.fetch = [](QUrl, std::stop_token) -> QCoro::Task<QByteArray> { co_return QByteArray(); };
        preview.output = [] { return std::make_shared<Platform::FakeAudioOutput>(); };
        preview.streamExecutor = &fdn::mainExecutor();
        options.previewEnvironment = std::move(preview);
        flow.emplace(settings, std::make_shared<FakeShortcutService>(), std::make_shared<FakeStatsService>(), analytics,
                     std::move(options));
        flow->mainPageViewModel()->openURL = [this](const QUrl& url) { opened.push_back(url); };
        window.resize(720, 900);
        page = flow->makeRootView(engine);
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
        flow.reset();
        runUntilIdle();
        qInstallMessageHandler(previous);
        qmlWarnings().reset();
        EXPECT_TRUE(messages->isEmpty()) << messages->join(u'\n').toStdString();
    }
    static std::shared_ptr<QStringList>& qmlWarnings()
    {
        static std::shared_ptr<QStringList> list;
        return list;
    }
    void settle()
    {
        for (int i = 0; i < 4; ++i) {
            runUntilIdle();
            QTest::qWait(20);
        }
    }
    QQuickItem* item(const QString& name) { return findItem(window.contentItem(), name); }
    void click(QQuickItem* target)
    {
        ASSERT_NE(target, nullptr);
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        settle();
    }
    TextToSpeechSettingsState& state() { return *flow->settingsState(); }

    QtMessageHandler previous = nullptr;
    std::shared_ptr<QStringList> messages;
    std::shared_ptr<FakeSettingsService> settings = std::make_shared<FakeSettingsService>();
    std::shared_ptr<FakeAnalytics> analytics = std::make_shared<FakeAnalytics>();
    std::optional<TextToSpeechFlow::TextToSpeechFlow> flow;
    std::vector<QUrl> opened;
    QQmlEngine engine;
    QQuickWindow window;
    QQuickItem* page = nullptr;
};

TEST_F(TextToSpeechPageItemsTest, TheHeaderShowsStatisticsOnlyOnceSomethingWasListenedTo)
{
    EXPECT_TRUE(isShown(item("tts.hero.title")));
    EXPECT_FALSE(isShown(item("tts.hero.stats")));
    EXPECT_FALSE(isShown(item("tts.hero.press")));
    flow->statsState()->setTotalWallClockSeconds(3725);
    settle();
    EXPECT_FALSE(isShown(item("tts.hero.stats")));
    flow->statsState()->setTotalWords(12345);
    ShortcutsKit::ShortcutSetting play = ShortcutsKit::ShortcutSetting::empty();
    play.keyCombo = ShortcutsKit::KeyCombo::make(38, 0x100);
    state().setPlayShortcut(play);
    settle();
    EXPECT_TRUE(isShown(item("tts.hero.stats")));
    EXPECT_TRUE(isShown(item("tts.hero.press")));
}

TEST_F(TextToSpeechPageItemsTest, EveryCardIsPresentAndTheMiniPlayerRowsFollowTheirSwitches)
{
    for (const char* name :
         {"tts.settings.library.btn", "tts.settings.voiceSpeed.section", "tts.settings.ttsEngine.section",
          "tts.settings.enqueueSelectedText.section", "tts.settings.miniPlayer.section", "tts.settings.history.section",
          "tts.settings.voice.picker", "tts.settings.speed.picker", "tts.settings.ttsEngine.picker"})
        EXPECT_TRUE(isShown(item(QString::fromLatin1(name)))) << name;

    EXPECT_TRUE(item("tts.settings.hideAfter.row")->isEnabled());
    // The delay shows in its field only: the stepper beside it is two arrows, no field of its own.
    QQuickItem* stepper = item("tts.settings.hideAfter.spin");
    EXPECT_EQ(stepper->property("background").value<QQuickItem*>(), nullptr);
    EXPECT_LE(stepper->width(), 24.0);
    EXPECT_TRUE(isShown(item("tts.settings.hideAfter.up")));
    EXPECT_TRUE(isShown(item("tts.settings.hideAfter.down")));
    state().setAutoHideDelay(5);
    settle();
    click(item("tts.settings.hideAfter.up"));
    EXPECT_EQ(state().autoHideDelay(), 6);
    click(item("tts.settings.hideAfter.down"));
    EXPECT_EQ(state().autoHideDelay(), 5);
    state().setHideMiniPlayer(false);
    settle();
    EXPECT_TRUE(item("tts.settings.showSubtitles.row")->isEnabled());
    EXPECT_FALSE(item("tts.settings.hideAfter.row")->isEnabled());
    EXPECT_DOUBLE_EQ(item("tts.settings.hideAfter.row")->opacity(), 0.5);
    state().setShowMiniPlayer(false);
    settle();
    EXPECT_FALSE(item("tts.settings.showSubtitles.row")->isEnabled());
    EXPECT_FALSE(item("tts.settings.hideMiniPlayer.row")->isEnabled());

    // A switch flipped on the page writes the state, which the section reports and persists.
    settings->calls.clear();
    click(item("tts.settings.enqueueSelectedText.toggle"));
    EXPECT_TRUE(state().enqueueSelectedText());
    EXPECT_TRUE(settings->calls.contains(QStringLiteral("setEnqueueSelectedText(true)")));
}

TEST_F(TextToSpeechPageItemsTest, WhereNoPlayerCanShowItsRowsSaySoAndKeepTheirSwitches)
{
    const QString note = ttsString(QStringLiteral("tts.settings.miniPlayer.notShownHere"));
    ASSERT_NE(note, QStringLiteral("tts.settings.miniPlayer.notShownHere"));
    for (const char* row : {"tts.settings.showMiniPlayer.row", "tts.settings.showSubtitles.row"})
        EXPECT_NE(item(QString::fromLatin1(row))->property("subtitle").toString(), note) << row;

    state().setMiniPlayerShownHere(false);
    settle();
    for (const char* row : {"tts.settings.showMiniPlayer.row", "tts.settings.showSubtitles.row"})
        EXPECT_EQ(item(QString::fromLatin1(row))->property("subtitle").toString(), note) << row;
    // The choice is still the user's: it holds wherever the player can show.
    settings->calls.clear();
    click(item("tts.settings.showMiniPlayer.toggle"));
    EXPECT_FALSE(state().showMiniPlayer());
    EXPECT_TRUE(settings->calls.contains(QStringLiteral("setShowMiniPlayer(false)")));
}

TEST_F(TextToSpeechPageItemsTest, ThePickerListsOnlyTheRowsOnScreenAndAChoiceClosesIt)
{
    state().setDefaultVoices(manyVoices(300));
    settle();
    EXPECT_FALSE(isShown(item("tts.settings.voicePicker.popover")));
    click(item("tts.settings.voicePicker.chip"));
    ASSERT_TRUE(isShown(item("tts.settings.voicePicker.list")));
    const int made = countItems(window.contentItem(), QStringLiteral("tts.settings.voicePicker.row."));
    EXPECT_GT(made, 3);
    EXPECT_LT(made, 60);
    EXPECT_TRUE(settings->calls.contains(QStringLiteral("voicePickerOpened")));

    QQuickItem* search = item("tts.settings.voicePicker.search");
    ASSERT_NE(search, nullptr);
    EXPECT_TRUE(search->hasActiveFocus());
    for (const char c : QByteArrayLiteral("voice 123"))
        QTest::keyClick(&window, c);
    settle();
    EXPECT_EQ(countItems(window.contentItem(), QStringLiteral("tts.settings.voicePicker.row.")), 1);
    click(item("tts.settings.voicePicker.row.voice-123"));
    EXPECT_EQ(state().selectedVoiceId(), QStringLiteral("voice-123"));
    EXPECT_FALSE(isShown(item("tts.settings.voicePicker.popover")));
    EXPECT_TRUE(item("tts.settings.voicePicker.focusParking")->hasActiveFocus());
}

TEST_F(TextToSpeechPageItemsTest, AnOpenRequestOpensThePickerOnce)
{
    state().raiseVoicePickerOpenRequestID();
    settle();
    EXPECT_TRUE(isShown(item("tts.settings.voicePicker.popover")));
    EXPECT_EQ(state().voicePickerHandledOpenRequestID(), 1);
    QTest::keyClick(&window, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(isShown(item("tts.settings.voicePicker.popover")));
}

TEST_F(TextToSpeechPageItemsTest, TheClearButtonNeedsACountAndTheConfirmationClears)
{
    EXPECT_FALSE(item("tts.settings.clearHistory.btn")->isEnabled());
    flow->mainPageViewModel()->setHistoryCount(3);
    settle();
    ASSERT_TRUE(item("tts.settings.clearHistory.btn")->isEnabled());
    click(item("tts.settings.clearHistory.btn"));
    QQuickItem* confirm = item("tts.settings.clearHistory.alert.confirm");
    ASSERT_TRUE(isShown(confirm));
    // Its title keeps the design kit's spacing from the dialog's top edge.
    EXPECT_GE(AppUI::testing::dialogTitleGap(window.contentItem(), QStringLiteral("Clear the listening history?")),
              VRLDesignKit::Spacing::xl);
    click(confirm);
    EXPECT_TRUE(settings->calls.contains(QStringLiteral("clearAllHistory")));
    EXPECT_EQ(flow->mainPageViewModel()->historyCount(), 0);
    EXPECT_FALSE(item("tts.settings.clearHistory.btn")->isEnabled());
}

TEST_F(TextToSpeechPageItemsTest, TheLibraryCardOpensTheLibraryAnywhereOnIt)
{
    QQuickItem* card = item("tts.settings.library.btn");
    ASSERT_NE(card, nullptr);
    const QPointF gap = card->mapToScene(QPointF(card->width() - 60, card->height() / 2));
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, gap.toPoint());
    settle();
    ASSERT_EQ(opened.size(), 1U);
    EXPECT_EQ(opened[0].path(), QStringLiteral("/library"));
}

TEST_F(TextToSpeechPageItemsTest, AScrollRequestBringsTheHistoryToTheTopAndIsConsumed)
{
    window.resize(720, 400);
    page->setSize(window.size());
    settle();
    flow->requestHistoryScroll();
    QTest::qWait(400);
    settle();
    EXPECT_FALSE(flow->mainPageViewModel()->pendingHistoryScrollID());
    EXPECT_GT(item("tts.scroll")->property("contentY").toDouble(), 100.0);
}

TEST_F(TextToSpeechPageItemsTest, TheSpeedDropDownOffersTheSpeedsAndWritesOnlyAChange)
{
    state().setShowSpeedAsWPM(false);
    state().setCurrentSpeed(1.15F);
    settle();
    QQuickItem* picker = item("tts.settings.speed.picker");
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->property("count").toInt(), 13);
    EXPECT_EQ(picker->property("currentIndex").toInt(), 4);
    EXPECT_EQ(picker->property("displayText").toString(), QString::fromUtf8("1.15\u00D7"));

    settings->calls.clear();
    QMetaObject::invokeMethod(picker, "activated", Q_ARG(int, 4));
    settle();
    EXPECT_TRUE(settings->calls.isEmpty());
    QMetaObject::invokeMethod(picker, "activated", Q_ARG(int, 7));
    settle();
    EXPECT_EQ(state().currentSpeed(), 2.0F);
    EXPECT_TRUE(settings->calls.contains(QStringLiteral("setSpeed(2)")));
    // The offered list no longer needs the odd speed.
    EXPECT_EQ(picker->property("count").toInt(), 12);

    QObject* popup = picker->property("popup").value<QObject*>();
    ASSERT_NE(popup, nullptr);
    QMetaObject::invokeMethod(popup, "open");
    settle();
    EXPECT_TRUE(settings->calls.contains(QStringLiteral("speedPickerOpened")));
}

TEST_F(TextToSpeechPageItemsTest, AScreenReaderFindsTheControlsByRoleAndName)
{
    QAccessible::setActive(true);
    VoiceOption cloud;
    cloud.id = QStringLiteral("cloud");
    cloud.name = QStringLiteral("Bruno");
    cloud.languageCode = QStringLiteral("en");
    cloud.localeDisplayName = QStringLiteral("English (UK)");
    state().setDefaultVoices({cloud});
    state().setTtsEngine(TTSEngine::localML);
    flow->mainPageViewModel()->setHistoryCount(2);
    settle();
    QList<std::pair<QAccessible::Role, QString>> found;
    walkAccessible(QAccessible::queryAccessibleInterface(&window), found);
    const auto text = [](const char* key) { return ttsString(QString::fromLatin1(key)); };
    EXPECT_TRUE(hasAccessible(found, QAccessible::CheckBox, text("tts.settings.showMiniPlayer.title")));
    EXPECT_TRUE(hasAccessible(found, QAccessible::CheckBox, text("tts.settings.saveHistory.title")));
    EXPECT_TRUE(hasAccessible(found, QAccessible::Button, text("tts.settings.library.title")));
    EXPECT_TRUE(hasAccessible(found, QAccessible::Button, text("tts.settings.clearHistory.button")));
    EXPECT_TRUE(hasAccessible(found, QAccessible::ComboBox, text("tts.settings.voicePicker.defaultVoice")));
    EXPECT_TRUE(hasAccessible(found, QAccessible::ComboBox, text("tts.settings.ttsEngine.title")));
    EXPECT_TRUE(hasAccessible(found, QAccessible::SpinBox, text("tts.settings.hideAfter.title")));
    // The cards are named as a person reads them, never by an identifier.
    for (const char* key :
         {"tts.settings.voiceSpeed.name", "tts.settings.ttsEngine.title", "tts.settings.enqueueSelectedText.title",
          "tts.settings.miniPlayer.name", "tts.settings.history.name"})
        EXPECT_TRUE(hasAccessible(found, QAccessible::Grouping, text(key))) << key;
    for (const auto& [role, name] : found)
        EXPECT_FALSE(name.startsWith(QLatin1String("tts."))) << name.toStdString();

    click(item("tts.settings.voicePicker.chip"));
    found.clear();
    walkAccessible(QAccessible::queryAccessibleInterface(&window), found);
    EXPECT_TRUE(
        hasAccessible(found, QAccessible::ListItem,
                      QStringLiteral("Bruno, English (UK), ") + text("tts.settings.voicePicker.cloudOnlyHelp")));
    QAccessible::setActive(false);
}

} // namespace

namespace {

VoiceOption namedVoice(const QString& id, const QString& name)
{
    VoiceOption voice;
    voice.id = id;
    voice.name = name;
    voice.languageCode = QStringLiteral("en");
    voice.avatarURL = QUrl(QStringLiteral("https://pictures.example/") + id + QStringLiteral(".png"));
    return voice;
}

QImage solidPicture(const QColor& color)
{
    QImage picture(40, 64, QImage::Format_ARGB32);
    picture.fill(color);
    return picture;
}

// The text of the avatar's placeholder, or nothing when it shows the picture instead.
std::optional<QString> shownInitial(QQuickItem* avatarOwner)
{
    QQuickItem* placeholder = findItem(avatarOwner, QStringLiteral("tts.voiceAvatar.placeholder"));
    if (!isShown(placeholder))
        return std::nullopt;
    return findItem(placeholder, QStringLiteral("tts.voiceAvatar.initial"))->property("text").toString();
}

} // namespace

TEST_F(TextToSpeechPageItemsTest,
       AvatarsShowTheHeldPictureElseTheNamesFirstCharacterAndTheChipWithoutAVoiceAQuestionMark)
{
    const QColor red(255, 0, 0);
    state().setVoiceAvatarProvider([&](const QString& id) -> std::optional<QImage> {
        if (id == QStringLiteral("pictured"))
            return solidPicture(red);
        return std::nullopt;
    });
    state().setDefaultVoices({namedVoice(QStringLiteral("pictured"), QStringLiteral("Pia")),
                              namedVoice(QStringLiteral("plain"), QStringLiteral("\u00E9mile")),
                              namedVoice(QStringLiteral("nameless"), QString())});
    state().setSelectedVoiceId(QStringLiteral("nobody"));
    settle();
    EXPECT_EQ(shownInitial(item("tts.settings.voicePicker.chip")), QStringLiteral("?"));
    click(item("tts.settings.voicePicker.chip"));

    const struct
    {
        const char* row;
        std::optional<QString> initial;
    } cases[] = {
        {"tts.settings.voicePicker.row.pictured", std::nullopt},
        // In its own case, not upper-cased.
        {"tts.settings.voicePicker.row.plain", QStringLiteral("\u00E9")},
        {"tts.settings.voicePicker.row.nameless", QString()},
    };
    for (const auto& expected : cases) {
        QQuickItem* row = item(QString::fromLatin1(expected.row));
        ASSERT_NE(row, nullptr) << expected.row;
        EXPECT_EQ(shownInitial(row), expected.initial) << expected.row;
        EXPECT_EQ(isShown(findItem(row, QStringLiteral("tts.voiceAvatar.picture"))), !expected.initial) << expected.row;
    }

    // The picture fills the circle: red at its centre, nothing of it in the frame's corner.
    QQuickItem* picture = findItem(item("tts.settings.voicePicker.row.pictured"),
                                   QStringLiteral("tts.voiceAvatar.picture"));
    const QImage frame = window.grabWindow();
    const qreal ratio = window.effectiveDevicePixelRatio();
    const QPointF centre = picture->mapToScene(QPointF(picture->width() / 2, picture->height() / 2)) * ratio;
    const QPointF corner = picture->mapToScene(QPointF(1, 1)) * ratio;
    EXPECT_EQ(frame.pixelColor(centre.toPoint()), red);
    EXPECT_NE(frame.pixelColor(corner.toPoint()), red);
}

TEST_F(TextToSpeechPageItemsTest, APictureThatArrivesLaterReplacesThePlaceholderWithoutAnotherLoad)
{
    bool arrived = false;
    state().setVoiceAvatarProvider([&](const QString&) -> std::optional<QImage> {
        if (arrived)
            return solidPicture(QColor(0, 128, 0));
        return std::nullopt;
    });
    QHash<QString, int> loads;
    state().setVoiceAvatarLoadHandler([&](const VoiceOption& voice) { ++loads[voice.id]; });
    state().setDefaultVoices({namedVoice(QStringLiteral("late"), QStringLiteral("Lou")),
                              namedVoice(QStringLiteral("other"), QStringLiteral("Ola"))});
    state().setSelectedVoiceId(QStringLiteral("late"));
    settle();
    // The chip's avatar asks for the selected voice's picture as the rows do.
    EXPECT_GE(loads.value(QStringLiteral("late")), 1);
    click(item("tts.settings.voicePicker.chip"));
    QQuickItem* row = item("tts.settings.voicePicker.row.late");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(shownInitial(row), QStringLiteral("L"));
    EXPECT_GE(loads.value(QStringLiteral("other")), 1);
    const QHash<QString, int> before = loads;

    arrived = true;
    state().raiseVoiceAvatarRevision();
    settle();
    EXPECT_EQ(shownInitial(row), std::nullopt);
    EXPECT_TRUE(isShown(findItem(row, QStringLiteral("tts.voiceAvatar.picture"))));
    EXPECT_EQ(shownInitial(item("tts.settings.voicePicker.chip")), std::nullopt);
    EXPECT_EQ(loads, before);
}

namespace {

TEST(TextToSpeechIconTest, EachPictureShowsInItsTintWithoutShaders)
{
    QQmlEngine engine;
    VRLDesignKit::testing::SceneWindow scene(engine, R"(
        import QtQuick
        import Vorela.TextToSpeechFlow
        Item { width: 48; height: 48; TextToSpeechIcon { objectName: "icon"; x: 12; y: 12; width: 24; height: 24 } }
    )");
    QQuickItem* icon = scene.item(QStringLiteral("icon"));
    ASSERT_NE(icon, nullptr);
    for (const char* name : {"vrl.library", "vrl.arrow.up.forward"}) {
        for (const QColor tint : {QColor(0xc0, 0x10, 0x3c), QColor(0x10, 0x40, 0xd0)}) {
            icon->setProperty("name", QString::fromLatin1(name));
            icon->setProperty("color", tint);
            VRLDesignKit::testing::expectTintedIcon(scene.shot(), QRect(0, 0, 48, 48), scene.boxOf(icon), tint,
                                                    Qt::white, name + (" " + tint.name().toStdString()));
        }
    }
}

} // namespace
