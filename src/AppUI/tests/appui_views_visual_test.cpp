// The shared views in their states, light and dark: cropped screenshots, sizes from the item
// tree, and the clicks each view reports.
#include "AppUI/update_required_modal_model.h"
#include "AppUI/voice_picker_view_model.h"
#include "VRLDesignKit/appearance.h"
#include "VRLDesignKit/testing/visual_test.h"

#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

using VRLDesignKit::Appearance;

namespace AppUI {
namespace {

void hoverOver(QQuickView& view, const QQuickItem& item)
{
    const QPoint centre = item.mapToScene(QPointF(item.width() / 2, item.height() / 2)).toPoint();
    QTest::mouseMove(&view, centre - QPoint(1, 0));
    QTest::mouseMove(&view, centre);
    QTest::qWait(20);
    VisualTesting::settle(view);
}

void click(QQuickView& view, const QQuickItem& item)
{
    const QPoint centre = item.mapToScene(QPointF(item.width() / 2, item.height() / 2)).toPoint();
    QTest::mouseClick(&view, Qt::LeftButton, {}, centre);
}

// What a click sets off is waited for, never slept on.
bool soon(const std::function<bool()>& condition)
{
    return QTest::qWaitFor(condition, 2000);
}

QString name(const char* base, bool dark)
{
    return QString::fromLatin1(base) + (dark ? QStringLiteral("_dark") : QStringLiteral("_light"));
}

AppVoice voice(const char* id, const char* subtitle, const char* code, const char* language, bool system = false)
{
    AppVoice v;
    v.id = QString::fromUtf8(id);
    v.name = QString::fromUtf8(id);
    v.subtitle = QString::fromUtf8(subtitle);
    v.languageCode = QString::fromUtf8(code);
    v.languageDisplayName = QString::fromUtf8(language);
    v.isSystemVoice = system;
    return v;
}

// Through the visual tree: Repeater and ListView delegates are not QObject children.
QQuickItem* findVisual(QQuickItem* item, const QString& objectName)
{
    if (!item)
        return nullptr;
    if (item->objectName() == objectName)
        return item;
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = findVisual(child, objectName))
            return found;
    }
    return nullptr;
}

QQuickItem* findItem(QQuickView& view, const char* objectName)
{
    return findVisual(view.contentItem(), QString::fromLatin1(objectName));
}

void expectReference(const QImage& image, const QString& reference)
{
    EXPECT_TRUE(VisualTesting::matchesReference(image, reference, QStringLiteral(VORELA_REFERENCE_DIR),
                                                QStringLiteral(VORELA_VISUAL_OUTPUT_DIR)));
}

class AppUIViewsVisual : public ::testing::Test
{
protected:
    VRLDesignKit::Appearance appearance;

    void SetUp() override
    {
        if (!VisualTesting::canRun())
            GTEST_SKIP() << "no display";
    }
};

TEST_F(AppUIViewsVisual, TheToggleSitsIn36By16AndFlipsUnderItsHighlight)
{
    for (const bool dark : {false, true}) {
        appearance.setForcedDark(dark);
        auto view = VisualTesting::loadSnippet(appearance, R"(
            import QtQuick
            import Vorela.AppUI
            import Vorela.DesignKit
            Rectangle {
                width: 100; height: 24
                color: VRLColor.backgroundPrimary
                VorelaToggle { objectName: "off"; x: 4; y: 4; Accessible.name: "Off" }
                VorelaToggle { objectName: "on"; x: 44; y: 4; checked: true; Accessible.name: "On" }
            }
        )");
        ASSERT_TRUE(view);
        QQuickItem* off = findItem(*view, "off");
        ASSERT_TRUE(off);
        EXPECT_EQ(off->size(), QSizeF(36, 16));
        hoverOver(*view, *off);
        EXPECT_DOUBLE_EQ(findItem(*view, "hoverCapsule")->opacity(), 0.06);
        expectReference(VisualTesting::grab(*view), name("toggle_hovered", dark));
        click(*view, *off);
        EXPECT_TRUE(soon([&] { return off->property("checked").toBool(); }));
    }
}

TEST_F(AppUIViewsVisual, VoiceCellsShowMarksSelectionAndPreview)
{
    for (const bool dark : {false, true}) {
        appearance.setForcedDark(dark);
        auto view = VisualTesting::loadSnippet(appearance, R"(
            import QtQuick
            import Vorela.AppUI
            import Vorela.DesignKit
            Rectangle {
                width: 320; height: 200
                color: VRLColor.backgroundPrimary
                property int previews: 0
                property int selects: 0
                VoiceRow {
                    objectName: "row"
                    x: 8; y: 4; width: 304
                    voice: ({ id: "a", name: "Anna", subtitle: "Warm <b>and</b> calm", isVerified: true, isPremium: true, avatarURL: "file:///etc/hostname" })
                    isSelected: true
                    offersPreview: true
                    onPreviewRequested: parent.previews++
                    onSelectRequested: parent.selects++
                }
                VoiceRow {
                    objectName: "plainRow"
                    x: 8; y: 52; width: 304
                    voice: ({ id: "z", name: "Émile", subtitle: "" })
                }
                FeaturedVoiceCell {
                    objectName: "selectedCell"
                    x: 8; y: 100; width: 96
                    voice: ({ id: "b", name: "Bob", subtitle: "Narrator", isVerified: true, isPremium: true })
                    isSelected: true
                }
                FeaturedVoiceCell {
                    objectName: "cell"
                    x: 112; y: 100; width: 96
                    voice: ({ id: "c", name: "", subtitle: "Quiet" })
                }
            }
        )");
        ASSERT_TRUE(view);
        QQuickItem* selectedCell = findItem(*view, "selectedCell");
        QQuickItem* cell = findItem(*view, "cell");
        ASSERT_TRUE(selectedCell && cell);
        // The ring's frame makes a selected cell 4 points taller.
        EXPECT_EQ(selectedCell->height() - cell->height(), 4);
        QQuickItem* row = findItem(*view, "row");
        EXPECT_EQ(row->height(), 32 + 12);
        // A local address never loads: the initial stays.
        EXPECT_FALSE(findVisual(row, QStringLiteral("picture"))->property("active").toBool());
        expectReference(VisualTesting::grab(*view), name("voice_cells", dark));

        QQuickItem* preview = findItem(*view, "previewButton");
        ASSERT_TRUE(preview);
        click(*view, *preview);
        EXPECT_TRUE(soon([&] { return view->rootObject()->property("previews").toInt() == 1; }));
        EXPECT_EQ(view->rootObject()->property("selects").toInt(), 0);
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, row->mapToScene(QPointF(60, 20)).toPoint());
        EXPECT_TRUE(soon([&] { return view->rootObject()->property("selects").toInt() == 1; }));
        EXPECT_EQ(view->rootObject()->property("previews").toInt(), 1);
    }
}

TEST_F(AppUIViewsVisual, TheVoicePickerOpensOnItsSectionsAndChoosingCloses)
{
    for (const bool dark : {false, true}) {
        appearance.setForcedDark(dark);
        VoicePickerViewModel model({QStringLiteral("en")}, nullptr);
        model.setVoices({voice("Anna", "Warm", "en", "English"), voice("Alex", "System", "en", "English", true),
                         voice("Bob", "Deep", "en", "English"), voice("Chloé", "Bright", "fr", "French")});
        model.setFeaturedVoices({voice("Star", "Featured", "en", "English")});
        model.setSelectedVoiceID(QStringLiteral("Bob"));
        model.setOnPreview([](const AppVoice&) {});
        QSignalSpy written(&model, &VoicePickerViewModel::selectedVoiceIDWritten);
        auto view = VisualTesting::loadSnippet(appearance, R"(
            import QtQuick
            import Vorela.AppUI
            import Vorela.DesignKit
            Rectangle {
                width: 340; height: 440
                color: VRLColor.backgroundPrimary
                property alias viewModel: picker.viewModel
                VoicePickerView { id: picker; objectName: "picker"; x: 10; y: 4 }
            }
        )");
        ASSERT_TRUE(view);
        view->rootObject()->setProperty("viewModel", QVariant::fromValue(static_cast<QObject*>(&model)));
        VisualTesting::settle(*view);
        QQuickItem* trigger = findItem(*view, "trigger");
        ASSERT_TRUE(trigger);
        EXPECT_EQ(findItem(*view, "triggerTitle")->property("text").toString(), QStringLiteral("Bob"));
        click(*view, *trigger);
        EXPECT_TRUE(soon([&] { return model.isOpen(); }));
        VisualTesting::settle(*view);
        QQuickItem* content = findItem(*view, "popoverContent");
        ASSERT_TRUE(content);
        EXPECT_EQ(content->width(), 320);
        EXPECT_LE(content->height(), 480);
        expectReference(VisualTesting::grab(*view), name("voice_picker_open", dark));

        // The list's rows: choose Anna by her row.
        QQuickItem* list = findItem(*view, "voiceList");
        ASSERT_TRUE(list);
        QQuickItem* anna = nullptr;
        QList<QQuickItem*> rows{list};
        for (qsizetype i = 0; i < rows.size(); ++i) {
            QQuickItem* item = rows[i];
            rows.append(item->childItems());
            if (item->property("voice").toMap().value(QStringLiteral("id")) == QStringLiteral("Anna")
                && item->property("offersPreview").isValid())
                anna = item;
        }
        ASSERT_TRUE(anna);
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, anna->mapToScene(QPointF(60, anna->height() / 2)).toPoint());
        ASSERT_TRUE(soon([&] { return written.count() >= 1; }));
        ASSERT_EQ(written.count(), 1);
        EXPECT_EQ(written.first().first().toString(), QStringLiteral("Anna"));
        EXPECT_FALSE(model.isOpen());
    }
}

TEST_F(AppUIViewsVisual, TheSectionScrollingPastKeepsItsHeaderOnTop)
{
    appearance.setForcedDark(false);
    VoicePickerViewModel model({QStringLiteral("en")}, nullptr);
    QList<AppVoice> voices;
    for (int i = 0; i < 40; ++i)
        voices.append(voice(QStringLiteral("Voice %1").arg(i, 2, 10, QLatin1Char('0')).toUtf8().constData(), "", "en",
                            "English"));
    model.setVoices(voices);
    auto view = VisualTesting::loadSnippet(appearance, R"(
        import QtQuick
        import Vorela.AppUI
        Item {
            width: 340; height: 540
            property alias viewModel: picker.viewModel
            VoicePickerView { id: picker; x: 10; y: 4 }
        }
    )");
    ASSERT_TRUE(view);
    view->rootObject()->setProperty("viewModel", QVariant::fromValue(static_cast<QObject*>(&model)));
    model.setOpen(true);
    VisualTesting::settle(*view);
    QQuickItem* list = findItem(*view, "voiceList");
    QQuickItem* pinned = findItem(*view, "pinnedHeader");
    ASSERT_TRUE(list && pinned);
    EXPECT_FALSE(pinned->isVisible()) << "the section's own header shows at the top";
    list->setProperty("contentY", 300);
    VisualTesting::settle(*view);
    EXPECT_TRUE(pinned->isVisible());
    EXPECT_EQ(pinned->property("title").toString(), QStringLiteral("English (40)"));
    EXPECT_EQ(pinned->mapToScene(QPointF(0, 0)), list->mapToScene(QPointF(0, 0)));
}

TEST_F(AppUIViewsVisual, TheUpdateBarClampsAndTheCardShowsItsState)
{
    for (const bool dark : {false, true}) {
        appearance.setForcedDark(dark);
        int primary = 0;
        int support = 0;
        UpdateRequiredModalModel model(
            AppUpdateAvailabilityState{AppUpdateAvailabilityState::Failed{}}, QStringLiteral("3.2"),
            {QStringLiteral("Faster"), QStringLiteral("Faster")}, [&] { ++primary; }, [&] { ++support; });
        auto view = VisualTesting::loadSnippet(appearance, R"(
            import QtQuick
            import Vorela.AppUI
            import Vorela.DesignKit
            Rectangle {
                width: 440; height: 330
                color: "#808080"
                property alias model: card.model
                UpdateProgressBar { objectName: "over"; x: 10; y: 4; width: 100; progress: 1.3 }
                UpdateProgressBar { objectName: "under"; x: 120; y: 4; width: 100; progress: -0.2 }
                UpdateRequiredModalView { id: card; objectName: "card"; x: 26; y: 16 }
            }
        )");
        ASSERT_TRUE(view);
        view->rootObject()->setProperty("model", QVariant::fromValue(static_cast<QObject*>(&model)));
        VisualTesting::settle(*view);
        QQuickItem* over = findItem(*view, "over");
        ASSERT_TRUE(over);
        EXPECT_EQ(over->height(), 4);
        EXPECT_EQ(findVisual(over, QStringLiteral("fill"))->width(), 100);
        EXPECT_EQ(findVisual(findItem(*view, "under"), QStringLiteral("fill"))->width(), 0);
        QQuickItem* card = findItem(*view, "updateCard");
        ASSERT_TRUE(card);
        EXPECT_EQ(card->width(), 388);
        // Failed: no what's new, contact support beside try again.
        EXPECT_FALSE(findItem(*view, "whatsNew")->isVisible());
        expectReference(VisualTesting::grab(*view), name("update_failed", dark));
        findItem(*view, "card")->forceActiveFocus();
        QTest::keyClick(view.get(), Qt::Key_Return);
        EXPECT_EQ(primary, 1);
        EXPECT_EQ(support, 0);
        click(*view, *findItem(*view, "secondaryButton"));
        EXPECT_TRUE(soon([&] { return support == 1; }));

        model.setState(AppUpdateAvailabilityState{AppUpdateAvailabilityState::Downloading{0.4}});
        VisualTesting::settle(*view);
        EXPECT_TRUE(findItem(*view, "whatsNew")->isVisible());
        click(*view, *findItem(*view, "primaryButton"));
        EXPECT_EQ(primary, 1);
        expectReference(VisualTesting::grab(*view, card), name("update_downloading", dark));
    }
}

TEST_F(AppUIViewsVisual, TheShortcutViewShowsItsThreeFaces)
{
    for (const bool dark : {false, true}) {
        appearance.setForcedDark(dark);
        auto view = VisualTesting::loadSnippet(appearance, R"(
            import QtQuick
            import Vorela.AppUI
            import Vorela.DesignKit
            Rectangle {
                width: 260; height: 100
                color: VRLColor.backgroundPrimary
                property int taps: 0
                property int cancels: 0
                ShortcutSettingView {
                    objectName: "keys"; anchors.right: parent.right; anchors.rightMargin: 8; y: 6
                    info: ({ keys: ["⌘", "⇧", "K"], activationType: "", availableActivationTypes: [], isRecording: false })
                    activeModifierKeys: ["⌘"]
                    onTapped: parent.taps++
                }
                ShortcutSettingView {
                    objectName: "recording"; anchors.right: parent.right; anchors.rightMargin: 8; y: 38
                    info: ({ keys: ["K"], activationType: "hold", availableActivationTypes: ["hold", "tap"], isRecording: true })
                    onCancelled: parent.cancels++
                }
                ShortcutSettingView {
                    objectName: "activation"; anchors.right: parent.right; anchors.rightMargin: 8; y: 70
                    info: ({ keys: ["K"], activationType: "doubleTap", availableActivationTypes: ["hold", "tap", "doubleTap"], isRecording: false })
                }
            }
        )");
        ASSERT_TRUE(view);
        QQuickItem* keys = findItem(*view, "keys");
        ASSERT_TRUE(keys);
        EXPECT_EQ(keys->height(), 24);
        expectReference(VisualTesting::grab(*view), name("shortcut_faces", dark));
        click(*view, *keys);
        EXPECT_TRUE(soon([&] { return view->rootObject()->property("taps").toInt() == 1; }));
        click(*view, *findVisual(findItem(*view, "recording"), QStringLiteral("shortcut.recording.btn")));
        EXPECT_TRUE(soon([&] { return view->rootObject()->property("cancels").toInt() == 1; }));
    }
}

TEST_F(AppUIViewsVisual, AConflictPopoverShowsForEachNewIdAndClosesWithItsMessage)
{
    auto view = VisualTesting::loadSnippet(appearance, R"(
        import QtQuick
        import Vorela.AppUI
        Item {
            width: 300; height: 80
            ShortcutSettingView { objectName: "view"; x: 100; y: 4; info: ({ keys: ["K"], activationType: "", availableActivationTypes: [], isRecording: false }) }
        }
    )");
    ASSERT_TRUE(view);
    QQuickItem* shortcut = findItem(*view, "view");
    shortcut->setProperty("conflictMessage", QStringLiteral("Used by <b>another</b> shortcut"));
    shortcut->setProperty("conflictID", QStringLiteral("1"));
    EXPECT_TRUE(shortcut->property("isConflictPopoverVisible").toBool());
    shortcut->setProperty("conflictMessage", QVariant());
    EXPECT_FALSE(shortcut->property("isConflictPopoverVisible").toBool());
    shortcut->setProperty("conflictMessage", QStringLiteral("Again"));
    shortcut->setProperty("conflictID", QStringLiteral("1"));
    EXPECT_FALSE(shortcut->property("isConflictPopoverVisible").toBool()) << "the same id shows it once";
    shortcut->setProperty("conflictID", QStringLiteral("2"));
    EXPECT_TRUE(shortcut->property("isConflictPopoverVisible").toBool());
}

TEST_F(AppUIViewsVisual, TheSidebarHighlightsOnlyTheSelectedRow)
{
    for (const bool dark : {false, true}) {
        appearance.setForcedDark(dark);
        auto view = VisualTesting::loadSnippet(appearance, R"(
            import QtQuick
            import Vorela.AppUI
            import Vorela.DesignKit
            Rectangle {
                width: 200; height: 420
                color: VRLColor.backgroundPrimary
                property string chosen
                property int helps: 0
                MainSidebarView {
                    objectName: "sidebar"
                    anchors.fill: parent
                    selectedItem: "settings"
                    accountName: ""
                    accountPhotoURL: "file:///etc/hostname"
                    onSelectItem: (item) => parent.chosen = item
                    onHelp: parent.helps++
                }
            }
        )");
        ASSERT_TRUE(view);
        QQuickItem* home = findItem(*view, "row.home");
        QQuickItem* settings = findItem(*view, "row.settings");
        QQuickItem* account = findItem(*view, "row.account");
        ASSERT_TRUE(home && settings && account);
        EXPECT_EQ(home->height(), 36);
        EXPECT_EQ(home->width(), 180);
        EXPECT_TRUE(settings->property("isSelected").toBool());
        // A present but empty name stays empty.
        EXPECT_EQ(account->property("title").toString(), QString());
        hoverOver(*view, *home);
        expectReference(VisualTesting::grab(*view), name("sidebar", dark));
        const auto chosen = [&] { return view->rootObject()->property("chosen").toString(); };
        click(*view, *home);
        EXPECT_TRUE(soon([&] { return chosen() == QStringLiteral("home"); })) << chosen().toStdString();
        click(*view, *account);
        EXPECT_TRUE(soon([&] { return chosen() == QStringLiteral("account"); })) << chosen().toStdString();
        click(*view, *findItem(*view, "row.help"));
        EXPECT_TRUE(soon([&] { return view->rootObject()->property("helps").toInt() == 1; }));
    }
}

TEST_F(AppUIViewsVisual, TheEditorKeepsWhatFitsUnderItsLimit)
{
    appearance.setForcedDark(false);
    auto view = VisualTesting::loadSnippet(appearance, R"(
        import QtQuick
        import Vorela.AppUI
        import Vorela.DesignKit
        Rectangle {
            width: 200; height: 104
            color: VRLColor.backgroundPrimary
            EditableTextView { objectName: "editable"; anchors.fill: parent; characterLimit: 10; text: "abcdefgh"; placeholderText: "Type here" }
        }
    )");
    ASSERT_TRUE(view);
    QQuickItem* editable = findItem(*view, "editable");
    QQuickItem* editor = findItem(*view, "editor");
    ASSERT_TRUE(editable && editor);
    EXPECT_EQ(editor->property("cursorPosition").toInt(), 8);
    QMetaObject::invokeMethod(editor, "insert", Q_ARG(int, 8), Q_ARG(QString, QStringLiteral("uvwxyz")));
    EXPECT_EQ(editable->property("text").toString(), QStringLiteral("abcdefghuv"));
    EXPECT_EQ(editor->property("text").toString(), QStringLiteral("abcdefghuv"));
    // An emoji typed at the limit before one that shares its first code unit goes in whole or not
    // at all.
    const QString thumbsUp = QString::fromUtf16(u"abcdefg\U0001F44D");
    editable->setProperty("text", thumbsUp);
    QMetaObject::invokeMethod(editor, "insert", Q_ARG(int, 7), Q_ARG(QString, QString::fromUtf16(u"\U0001F44E")));
    EXPECT_EQ(editable->property("text").toString(), thumbsUp);
    EXPECT_EQ(editor->property("text").toString(), thumbsUp);
    EXPECT_EQ(editor->property("cursorPosition").toInt(), 7);
    // Three selected characters free three places.
    editable->setProperty("text", QStringLiteral("abcdefgh"));
    editor->setProperty("cursorPosition", 8);
    QMetaObject::invokeMethod(editor, "select", Q_ARG(int, 0), Q_ARG(int, 3));
    QMetaObject::invokeMethod(editor, "remove", Q_ARG(int, 0), Q_ARG(int, 3));
    EXPECT_EQ(editable->property("text").toString(), QStringLiteral("defgh"));
    editable->setProperty("text", QString());
    VisualTesting::settle(*view);
    expectReference(VisualTesting::grab(*view), QStringLiteral("editor_placeholder_light"));
}

} // namespace
} // namespace AppUI
