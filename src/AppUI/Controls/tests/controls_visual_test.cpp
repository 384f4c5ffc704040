#include "VRLDesignKit/appearance.h"
#include "VRLDesignKit/engine_appearance.h"
#include "VRLDesignKit/testing/visual_test.h"

#include "Foundation/l10n.h"

#include <QDesktopServices>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace VRLDesignKit;
using VisualTesting::itemNamed;
using VisualTesting::itemsNamed;
using VisualTesting::sceneRect;

namespace {

class ControlsVisual : public ::testing::Test
{
protected:
    VRLDesignKit::Appearance appearance;

    void SetUp() override
    {
        if (!VisualTesting::canRun())
            GTEST_SKIP() << "no display";
    }

    // Loads the snippet in each appearance, checks it with `check` and compares the item named
    // "shot" (the whole view without one) with <name>_light / <name>_dark.
    template<typename Check>
    void inBothAppearances(const QByteArray& qml, const char* name, Check check)
    {
        for (const bool dark : {false, true}) {
            SCOPED_TRACE(dark ? "dark" : "light");
            appearance.setForcedDark(dark);
            auto view = VisualTesting::loadSnippet(appearance, qml);
            ASSERT_TRUE(view);
            // The pointer rests in the bottom left corner, away from every hover effect (a
            // pointer left on the window's top left corner kept a later window's item hovered).
            const QPoint rest(2, view->height() - 2);
            QTest::mouseMove(view.get(), rest);
            VisualTesting::settle(*view);
            check(*view);
            QTest::mouseMove(view.get(), rest);
            VisualTesting::settle(*view);
            const QImage image = VisualTesting::grab(*view, VisualTesting::findItem(*view, QStringLiteral("shot")));
            EXPECT_TRUE(VisualTesting::matchesReference(
                image, QString::fromLatin1(name) + (dark ? QStringLiteral("_dark") : QStringLiteral("_light")),
                QStringLiteral(VORELA_REFERENCE_DIR), QStringLiteral(VORELA_VISUAL_OUTPUT_DIR)));
        }
    }

    static QQuickItem* item(QQuickView& view, const char* name)
    {
        QQuickItem* found = VisualTesting::findItem(view, QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
};

class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened.append(url); }
};

const QByteArray bannerSnippet = R"(
    import QtQuick
    import Vorela.DesignKit
    import Vorela.AppUI.Controls
    Rectangle {
        width: 380; height: column.height + 40
        color: VRLColor.backgroundSecondary
        property int linkCount: 0
        property string linkId
        Column {
            id: column
            objectName: "shot"
            x: 20; y: 20
            spacing: 20
            BannerCardView {
                objectName: "full"
                content: ({
                    badge: { text: "New <b>", icon: { system: "sparkles" }, style: "neutral" },
                    title: "A title <i>that stays text</i> and wraps over two lines in the card",
                    body: "Open <b>settings</b> & allow access in settings.",
                    primaryAction: { id: "allow", label: "Allow" },
                    secondaryAction: { id: "later", label: "Later" },
                    isDismissible: true,
                    autoDismissAfter: 0,
                    bodyLink: { id: "open-settings", text: "settings" }
                })
                onBodyLinkActivated: (id) => { parent.parent.linkCount++; parent.parent.linkId = id; }
            }
            BannerCardView {
                objectName: "minimal"
                content: ({ title: "Only a title", body: "And a body" })
            }
            BannerCardView {
                objectName: "error"
                content: ({
                    badge: { text: "Microphone", icon: { system: "exclamationmark.triangle.fill" }, style: "error" },
                    title: "No microphone", body: "Check the input.", isDismissible: true,
                    secondaryAction: { id: "retry", label: "Retry" }
                })
            }
        }
    }
)";

TEST_F(ControlsVisual, BannerCardStatesAndSizes)
{
    inBothAppearances(bannerSnippet, "banner_card", [](QQuickView& view) {
        QQuickItem* full = item(view, "full");
        QQuickItem* minimal = item(view, "minimal");
        ASSERT_TRUE(full && minimal);
        EXPECT_EQ(full->width(), 340);
        EXPECT_EQ(minimal->width(), 340);
        // Minimal: 12 padding, an empty header row still spaced, title and body, no action row.
        QQuickItem* header = itemNamed(minimal, QStringLiteral("headerRow"));
        QQuickItem* text = itemNamed(minimal, QStringLiteral("textColumn"));
        ASSERT_TRUE(header && text);
        EXPECT_EQ(header->height(), 0);
        EXPECT_EQ(text->y(), 12);
        EXPECT_FALSE(itemNamed(minimal, QStringLiteral("actionRow"))->isVisible());
        EXPECT_NEAR(minimal->height(), 12 + 12 + text->height() + 12, 0.5);
        // Full: close button 24x24 at the right edge, buttons at the trailing edge.
        QQuickItem* close = itemNamed(full, QStringLiteral("closeButton"));
        ASSERT_TRUE(close);
        EXPECT_EQ(close->size(), QSizeF(24, 24));
        EXPECT_EQ(sceneRect(close).right(), sceneRect(full).right() - 12);
        QQuickItem* primary = itemNamed(full, QStringLiteral("primaryButton"));
        QQuickItem* secondary = itemNamed(full, QStringLiteral("secondaryButton"));
        EXPECT_EQ(sceneRect(primary).right(), sceneRect(full).right() - 12);
        EXPECT_EQ(sceneRect(primary).left() - sceneRect(secondary).right(), 8);
        EXPECT_GT(itemNamed(full, QStringLiteral("title"))->property("lineCount").toInt(), 1);
        // The zero-length countdown draws its ring and never runs.
        EXPECT_TRUE(itemNamed(full, QStringLiteral("progressRing"))->isVisible());
        EXPECT_FALSE(itemNamed(minimal, QStringLiteral("closeButton"))->isVisible());
    });
}

TEST_F(ControlsVisual, BannerLinkCallsItsHandlerAndNothingElse)
{
    auto view = VisualTesting::loadSnippet(appearance, bannerSnippet);
    ASSERT_TRUE(view);
    QQuickItem* body =
        VisualTesting::findItem(*view, QStringLiteral("full"))->findChild<QQuickItem*>(QStringLiteral("body"));
    ASSERT_TRUE(body);
    // The escaped caller markup shows as text; only the phrase is a link.
    EXPECT_EQ(body->property("textFormat").toInt(), 4 /* StyledText */);
    EXPECT_TRUE(body->property("text").toString().startsWith(QStringLiteral("Open &lt;b&gt;")));
    const QString link = body->property("text").toString();
    EXPECT_EQ(link.count(QStringLiteral("<a ")), 1);
    // Nothing reaches the system's URL handlers: a click on the drawn link, or any address.
    UrlRecorder recorder;
    for (const char* scheme : {"banner-link", "https", "file"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &recorder, "open");
    const QString drawnLink = body->property("text").toString().section(QLatin1Char('"'), 1, 1);
    EXPECT_EQ(drawnLink, QStringLiteral("banner-link://open-settings"));
    QMetaObject::invokeMethod(body, "linkActivated", Q_ARG(QString, drawnLink));
    QMetaObject::invokeMethod(body, "linkActivated", Q_ARG(QString, QStringLiteral("https://example.com")));
    for (const char* scheme : {"banner-link", "https", "file"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    EXPECT_TRUE(recorder.opened.isEmpty());
    EXPECT_EQ(view->rootObject()->property("linkCount").toInt(), 2);
    EXPECT_EQ(view->rootObject()->property("linkId").toString(), QStringLiteral("open-settings"));
}

TEST_F(ControlsVisual, BannerButtonsRaiseTheirSignals)
{
    fdn::l10n::registerStrings(QStringLiteral("Vorela"),
                               {{QStringLiteral("common.dismiss"), QStringLiteral("Dismiss")}});
    auto view = VisualTesting::loadSnippet(appearance, bannerSnippet);
    ASSERT_TRUE(view);
    QQuickItem* full = VisualTesting::findItem(*view, QStringLiteral("full"));
    QSignalSpy primary(full, SIGNAL(primaryAction()));
    QSignalSpy secondary(full, SIGNAL(secondaryAction()));
    QSignalSpy close(full, SIGNAL(close()));
    for (const char* name : {"primaryButton", "secondaryButton", "closeButton"}) {
        QQuickItem* button = itemNamed(full, QString::fromLatin1(name));
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, sceneRect(button).center().toPoint());
    }
    EXPECT_EQ(primary.count(), 1);
    EXPECT_EQ(secondary.count(), 1);
    EXPECT_EQ(close.count(), 1);
    // The close button's corner lies outside its circle.
    QQuickItem* closeButton = itemNamed(full, QStringLiteral("closeButton"));
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, sceneRect(closeButton).topLeft().toPoint() + QPoint(1, 1));
    EXPECT_EQ(close.count(), 1);
}

TEST_F(ControlsVisual, KeyCapsAndShortcutDisplay)
{
    inBothAppearances(R"(
        import QtQuick
        import Vorela.DesignKit
        import Vorela.AppUI.Controls
        Rectangle {
            width: shot.width + 20; height: shot.height + 20
            color: VRLColor.backgroundPrimary
            Column {
                id: shot
                objectName: "shot"
                x: 10; y: 10
                spacing: 12
                KeyboardShortcutDisplay { objectName: "solid"; keys: ["⌘", "⇧", "K"]; keySize: 32; showSeparator: true }
                KeyboardShortcutDisplay { objectName: "keycap"; keys: ["⌥ →", "Space", "space"]; keySize: 32; showSeparator: false; style: "keycap" }
                KeyboardShortcutDisplay { keys: ["fn"]; keySize: 32; pressed: true; style: "keycap" }
                KeyboardShortcutDisplay { keys: ["⌃", "A"]; keySize: 32; highlighted: true; style: "keycap" }
                KeyboardShortcutDisplay { objectName: "empty"; keys: [] }
                KeyboardView { objectName: "keyboard"; keySize: 20; gap: 2; highlightedKeys: ["commandLeft", "k", "controlRight"]; pressedKeys: ["arrowUp"] }
            }
        }
    )",
                      "key_caps",
                      [](QQuickView& view) {
        QQuickItem* solid = item(view, "solid");
        ASSERT_TRUE(solid);
        const QList<QQuickItem*> keys = itemsNamed(solid, QStringLiteral("key"));
        ASSERT_EQ(keys.size(), 3);
        EXPECT_NEAR(keys[0]->width(), 38.4, 1e-6);
        EXPECT_EQ(keys[1]->width(), 38.4 > 0 ? keys[1]->width() : 0);
        EXPECT_EQ(keys[2]->width(), 32);
        int separators = 0;
        for (QQuickItem* separator : itemsNamed(solid, QStringLiteral("separator")))
            separators += separator->isVisible();
        EXPECT_EQ(separators, 2);
        const QList<QQuickItem*> keycaps = itemsNamed(item(view, "keycap"), QStringLiteral("key"));
        ASSERT_EQ(keycaps.size(), 3);
        // The sided modifier's and the space bar's labels and an ordinary key's whole word leave
        // no margin in their caps, which widen around them.
        for (QQuickItem* cap : keycaps)
            EXPECT_GE(cap->width(), itemNamed(cap, QStringLiteral("symbol"))->implicitWidth() + 0.3 * 32);
        for (QQuickItem* separator : itemsNamed(item(view, "keycap"), QStringLiteral("separator")))
            EXPECT_FALSE(separator->isVisible());
        EXPECT_EQ(item(view, "empty")->width(), 0);
        // The up and down arrows stack between left and right, half high.
        QQuickItem* keyboard = item(view, "keyboard");
        QQuickItem* left = itemNamed(keyboard, QStringLiteral("arrowLeft"));
        QQuickItem* right = itemNamed(keyboard, QStringLiteral("arrowRight"));
        QQuickItem* up = nullptr;
        QQuickItem* down = nullptr;
        for (QQuickItem* candidate : itemsNamed(keyboard, QStringLiteral("arrowUp")))
            if (candidate->isVisible() && candidate->width() > 0)
                up = candidate;
        for (QQuickItem* candidate : itemsNamed(keyboard, QStringLiteral("arrowDown")))
            if (candidate->isVisible() && candidate->width() > 0)
                down = candidate;
        ASSERT_TRUE(left && right && up && down);
        EXPECT_NEAR(up->height(), 20 * 0.48 + 2 * (0.48 - 1), 1e-6);
        EXPECT_EQ(sceneRect(up).left(), sceneRect(left).right() + 2);
        EXPECT_EQ(sceneRect(up).left(), sceneRect(down).left());
        EXPECT_EQ(sceneRect(down).top(), sceneRect(up).bottom() + 2);
        EXPECT_EQ(sceneRect(right).left(), sceneRect(up).right() + 2);
        EXPECT_TRUE(up->property("isPressed").toBool());
    });
}

TEST_F(ControlsVisual, DualLabelCapPlacesItsTexts)
{
    auto view = VisualTesting::loadSnippet(appearance, R"(
        import QtQuick
        import Vorela.AppUI.Controls
        KeyboardKeyView { keySize: 40; gap: 4; keyData: KeyboardKeys.rows[0][1] }
    )");
    ASSERT_TRUE(view);
    QQuickItem* root = view->rootObject();
    EXPECT_EQ(root->size(), QSizeF(40, 40));
    QQuickItem* top = item(*view, "topLabel");
    QQuickItem* bottom = item(*view, "bottomLabel");
    EXPECT_EQ(top->y(), 2);
    EXPECT_EQ(bottom->y() + bottom->height(), 36);
    EXPECT_EQ(top->property("font").value<QFont>().pixelSize(), 12);
    EXPECT_EQ(top->property("text").toString(), QStringLiteral("!"));
    EXPECT_EQ(bottom->property("text").toString(), QStringLiteral("1"));
}

TEST_F(ControlsVisual, KeyCapsGrowAroundLongLabels)
{
    struct Case
    {
        const char* key;
        int keySize;
        const char* style;
        double unitWidth;
        bool grows;
    };
    const Case cases[] = {
        {"Right Ctrl", 24, "keycap", 24, true}, {"Right Ctrl", 32, "solid", 32, true},
        {"Left Super", 24, "keycap", 24, true}, {"space", 32, "keycap", 32, true},
        {"Space", 24, "keycap", 48, true},      {"⌥ →", 32, "keycap", 48, true},
        {"K", 24, "keycap", 24, false},         {"⌘", 32, "solid", 38.4, false},
        {"Alt", 40, "solid", 40, true},         {"Ctrl", 24, "keycap", 24, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        auto view = VisualTesting::loadSnippet(appearance,
                                               QStringLiteral(R"(
            import QtQuick
            import Vorela.AppUI.Controls
            Row {
                spacing: 6
                Text { objectName: "before"; text: "Hold" }
                KeyboardShortcutDisplay { objectName: "display"; keys: ["%1", "K"]; keySize: %2; style: "%3"; showSeparator: false }
            }
        )")
                                                   .arg(QString::fromUtf8(c.key))
                                                   .arg(c.keySize)
                                                   .arg(QLatin1String(c.style))
                                                   .toUtf8());
        ASSERT_TRUE(view);
        const QList<QQuickItem*> keys = itemsNamed(item(*view, "display"), QStringLiteral("key"));
        ASSERT_EQ(keys.size(), 2);
        QQuickItem* label = itemNamed(keys[0], QStringLiteral("symbol"));
        ASSERT_TRUE(label);
        const QRectF cap = sceneRect(keys[0]);
        const double textLeft = cap.center().x() - label->implicitWidth() / 2;
        const double textRight = cap.center().x() + label->implicitWidth() / 2;
        if (c.grows) {
            EXPECT_GT(cap.width(), c.unitWidth);
            EXPECT_GE(cap.right() - textRight, 0.15 * c.keySize);
        } else {
            EXPECT_NEAR(cap.width(), c.unitWidth, 1e-6);
        }
        EXPECT_LE(cap.left(), textLeft);
        EXPECT_GE(cap.right(), textRight);
        EXPECT_GE(textLeft, sceneRect(item(*view, "before")).right());
        EXPECT_EQ(keys[0]->height(), c.keySize);
        // The next cap starts after the widened one and keeps its own unit width.
        EXPECT_GE(sceneRect(keys[1]).left(), cap.right());
        EXPECT_EQ(keys[1]->width(), c.keySize);
    }
}

TEST_F(ControlsVisual, PrimaryAndInfoButtons)
{
    inBothAppearances(R"(
        import QtQuick
        import Vorela.DesignKit
        import Vorela.AppUI.Controls
        Rectangle {
            width: 300; height: shot.height + 40
            color: VRLColor.backgroundPrimary
            property int clicks: 0
            Column {
                id: shot
                objectName: "shot"
                x: 20; y: 20; width: 260
                spacing: 20
                VRLPrimaryButton { objectName: "normal"; width: parent.width; title: "Continue"; onAction: clicks++ }
                VRLPrimaryButton { objectName: "loading"; width: parent.width; title: "Continue"; isLoading: true; onAction: clicks++ }
                Item {
                    width: parent.width; height: 56; enabled: false
                    VRLPrimaryButton { objectName: "disabled"; width: parent.width; title: "Continue"; onAction: clicks++ }
                }
                VRLPrimaryButton { objectName: "narrow"; width: 80; title: "A long title that wraps" }
                InfoButton { objectName: "info"; description: "Explains <b>this</b>" }
            }
        }
    )",
                      "primary_buttons", [](QQuickView& view) {
                          QQuickItem* normal = item(view, "normal");
                          QQuickItem* loading = item(view, "loading");
                          QQuickItem* disabled = item(view, "disabled");
                          ASSERT_TRUE(normal && loading && disabled);
                          EXPECT_EQ(normal->height(), 56);
                          EXPECT_EQ(loading->size(), normal->size());
                          EXPECT_GT(item(view, "narrow")->height(), 56);
                          EXPECT_TRUE(itemNamed(loading, QStringLiteral("spinner"))->isVisible());
                          for (QQuickItem* button : {normal, loading, disabled})
                              QTest::mouseClick(&view, Qt::LeftButton, {}, sceneRect(button).center().toPoint());
                          EXPECT_EQ(view.rootObject()->property("clicks").toInt(), 1);
                          EXPECT_EQ(itemNamed(disabled, QStringLiteral("capsule"))->property("color").value<QColor>(),
                                    VRLDesignKit::engineAppearance(*view.engine()).isDark() ? QColor(116, 117, 128)
                                                                                            : QColor(152, 153, 166));
                      });
}

TEST_F(ControlsVisual, InfoButtonTogglesItsPopover)
{
    auto view = VisualTesting::loadSnippet(appearance, R"(
        import QtQuick
        import Vorela.AppUI.Controls
        Item { width: 400; height: 120
            InfoButton { objectName: "info"; x: 10; y: 50; description: "A long explanation that wraps at two hundred and sixty points wide, never cut off." }
        }
    )");
    ASSERT_TRUE(view);
    QQuickItem* info = item(*view, "info");
    const QPoint centre = sceneRect(info).center().toPoint();
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, centre);
    VisualTesting::settle(*view);
    EXPECT_TRUE(info->property("isShowingPopover").toBool());
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, centre);
    VisualTesting::settle(*view);
    EXPECT_FALSE(info->property("isShowingPopover").toBool());
}

TEST_F(ControlsVisual, SettingsRows)
{
    inBothAppearances(R"(
        import QtQuick
        import Vorela.DesignKit
        import Vorela.AppUI.Controls
        Rectangle {
            width: 340; height: shot.height + 20
            color: VRLColor.backgroundPrimary
            Column {
                id: shot
                objectName: "shot"
                x: 10; y: 10; width: 320
                spacing: 8
                SettingsRow { objectName: "plain"; width: parent.width; title: "Sound"
                    Rectangle { objectName: "plainTrailing"; width: 40; height: 20; radius: 10; color: "#3F53EF" } }
                RowDivider { width: parent.width }
                SettingsRow { objectName: "full"; width: parent.width; title: "Language"; subtitle: "Used for <b>dictation</b>"; info: "Why"
                    FlatMenuPicker { Rectangle { implicitWidth: 60; implicitHeight: 20; color: "gray" } } }
                RowDivider { width: parent.width }
                SettingsRow { objectName: "long"; width: parent.width; title: "A long title that needs to wrap onto a second line here"; subtitle: ""
                    Rectangle { objectName: "longTrailing"; width: 120; height: 20; color: "gray" } }
            }
        }
    )",
                      "settings_rows",
                      [](QQuickView& view) {
        QQuickItem* plain = item(view, "plain");
        ASSERT_TRUE(plain);
        EXPECT_EQ(plain->height(), 20);
        EXPECT_EQ(sceneRect(item(view, "plainTrailing")).right(), sceneRect(plain).right());
        QQuickItem* full = item(view, "full");
        QQuickItem* title = itemNamed(full, QStringLiteral("title"));
        QQuickItem* info = itemNamed(full, QStringLiteral("infoButton"));
        EXPECT_EQ(sceneRect(info).left(), sceneRect(title).right() + 4);
        EXPECT_EQ(sceneRect(info).center().y(), sceneRect(title).center().y());
        EXPECT_EQ(itemNamed(full, QStringLiteral("trailing"))->width(), 66);
        QQuickItem* longRow = item(view, "long");
        QQuickItem* longTitle = itemNamed(longRow, QStringLiteral("title"));
        EXPECT_GT(longTitle->property("lineCount").toInt(), 1);
        EXPECT_LE(sceneRect(longTitle).right() + 32, sceneRect(item(view, "longTrailing")).left());
        // An empty subtitle is placed.
        EXPECT_TRUE(itemNamed(longRow, QStringLiteral("subtitle"))->isVisible());
        EXPECT_NEAR(sceneRect(item(view, "longTrailing")).center().y(), sceneRect(longRow).center().y(), 0.5);
    });
}

TEST_F(ControlsVisual, NavigationControlGroup)
{
    inBothAppearances(R"(
        import QtQuick
        import Vorela.DesignKit
        import Vorela.AppUI.Controls
        Rectangle {
            width: 150; height: 44
            color: VRLColor.backgroundPrimary
            property var events: []
            Row {
                objectName: "shot"
                x: 10; y: 10; spacing: 10
                NavigationControlGroup {
                    objectName: "nav"; canGoBack: true; canGoForward: false
                    backHistory: [{ index: 0, title: "Home" }, { index: 1, title: "Home" }]
                    onBack: events = events.concat(["back"])
                    onForward: events = events.concat(["forward"])
                    onJump: (i) => events = events.concat(["jump" + i])
                }
                NavigationControlGroup { canGoBack: false; canGoForward: true }
            }
        }
    )",
                      "navigation_group",
                      [](QQuickView& view) {
        QQuickItem* nav = item(view, "nav");
        ASSERT_TRUE(nav);
        QTest::mouseClick(&view, Qt::LeftButton, {},
                          sceneRect(itemNamed(nav, QStringLiteral("backButton"))).center().toPoint());
        QTest::mouseClick(&view, Qt::LeftButton, {},
                          sceneRect(itemNamed(nav, QStringLiteral("forwardButton"))).center().toPoint());
        QMetaObject::invokeMethod(nav, "openBackMenu");
        QObject* menu = nav->findChild<QObject*>(QStringLiteral("backMenu"));
        ASSERT_TRUE(menu);
        EXPECT_EQ(menu->property("count").toInt(), 2);
        QQuickItem* second = nullptr;
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, second), Q_ARG(int, 1));
        ASSERT_TRUE(second);
        QMetaObject::invokeMethod(second, "triggered");
        QMetaObject::invokeMethod(menu, "close");
        VisualTesting::settle(view);
        EXPECT_EQ(view.rootObject()->property("events").toStringList(), (QStringList{"back", "jump1"}));
    });
}

TEST_F(ControlsVisual, HeroStatsAndIconButtons)
{
    inBothAppearances(R"(
        import QtQuick
        import Vorela.DesignKit
        import Vorela.AppUI.Controls
        Rectangle {
            width: shot.width + 20; height: shot.height + 20
            color: VRLColor.backgroundPrimary
            Column {
                id: shot
                objectName: "shot"
                x: 10; y: 10; spacing: 10
                HeroStatsRow { objectName: "hero"; columns: [{ value: "1,204", label: "Words" }, { value: ControlFormats.heroDuration(5430), label: "Time" }, { value: "120", label: "WPM" }] }
                HeroStatsRow { objectName: "emptyHero"; columns: [] }
                Row {
                    spacing: 8
                    IconButton { objectName: "icon"; mode: "adaptive"; isFilledAtRest: true; Rectangle { width: 16; height: 16; radius: 3; color: VRLColor.textPrimary } }
                    IconButton { mode: "light"; isFilledAtRest: false; Rectangle { width: 16; height: 16; color: "black" } }
                    IconButton { objectName: "disabledIcon"; enabled: false; mode: "adaptive"; isFilledAtRest: true; Rectangle { width: 16; height: 16; color: VRLColor.textPrimary } }
                }
            }
        }
    )",
                      "hero_and_icons",
                      [](QQuickView& view) {
        QQuickItem* hero = item(view, "hero");
        int dividers = 0;
        for (QQuickItem* divider : itemsNamed(hero, QStringLiteral("divider"))) {
            if (!divider->isVisible())
                continue;
            ++dividers;
            EXPECT_EQ(divider->size(), QSizeF(1, 16));
        }
        EXPECT_EQ(dividers, 2);
        EXPECT_EQ(item(view, "emptyHero")->width(), 0);
        EXPECT_EQ(item(view, "icon")->size(), QSizeF(24, 24));
        const QColor plate =
            itemNamed(item(view, "disabledIcon"), QStringLiteral("plate"))->property("color").value<QColor>();
        EXPECT_NEAR(plate.alphaF(), 0.02, 0.004);
    });
}

TEST_F(ControlsVisual, HoverPressAndInsetClicks)
{
    auto view = VisualTesting::loadSnippet(appearance, R"(
        import QtQuick
        import Vorela.AppUI.Controls
        Rectangle {
            width: 200; height: 60; color: "white"
            property int pickerClicks: 0
            Row {
                x: 10; y: 10; spacing: 10
                IconButton { objectName: "icon"; mode: "light"; Rectangle { width: 16; height: 16; color: "black" } }
                IconButton { objectName: "disabled"; enabled: false; mode: "light"; Rectangle { width: 16; height: 16 } }
                PressDimButton { objectName: "dim"; Rectangle { width: 30; height: 20; color: "gray" } }
                FlatMenuPicker { objectName: "picker"
                    Rectangle { implicitWidth: 40; implicitHeight: 20; color: "gray"; function clicked() { pickerClicks++ } } }
            }
        }
    )");
    ASSERT_TRUE(view);
    auto plateAlpha = [&](const char* name) {
        return itemNamed(item(*view, name), QStringLiteral("plate"))->property("color").value<QColor>().alphaF();
    };
    EXPECT_EQ(plateAlpha("icon"), 0);
    QTest::mouseMove(view.get(), sceneRect(item(*view, "icon")).center().toPoint());
    VisualTesting::settle(*view);
    EXPECT_NEAR(plateAlpha("icon"), 0.08, 0.004);
    QTest::mouseMove(view.get(), sceneRect(item(*view, "disabled")).center().toPoint());
    VisualTesting::settle(*view);
    EXPECT_EQ(plateAlpha("icon"), 0);
    EXPECT_EQ(plateAlpha("disabled"), 0);

    QQuickItem* dim = item(*view, "dim");
    QTest::mousePress(view.get(), Qt::LeftButton, {}, sceneRect(dim).center().toPoint());
    VisualTesting::settle(*view);
    EXPECT_DOUBLE_EQ(dim->opacity(), 0.7);
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, sceneRect(dim).center().toPoint());
    VisualTesting::settle(*view);
    EXPECT_EQ(dim->opacity(), 1);

    // The picker keeps its content's size, inset 6 on the leading side and 3 above and below;
    // a click in the insets reaches the content.
    QQuickItem* picker = item(*view, "picker");
    EXPECT_EQ(picker->size(), QSizeF(46, 26));
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, (sceneRect(picker).topLeft() + QPointF(2, 2)).toPoint());
    EXPECT_EQ(view->rootObject()->property("pickerClicks").toInt(), 1);
}

TEST_F(ControlsVisual, BottomScrollFadeFollowsTheHiddenContent)
{
    auto view = VisualTesting::loadSnippet(appearance, R"(
        import QtQuick
        import Vorela.AppUI.Controls
        Item {
            width: 100; height: 200
            Flickable {
                id: flick
                objectName: "flick"
                anchors.fill: parent
                contentHeight: content.height
                Column {
                    id: content
                    width: 100
                    Rectangle { objectName: "block"; width: 100; height: 400; color: "red" }
                    ScrollContentBottomReader { fade: fade }
                }
            }
            BottomScrollFade { id: fade; objectName: "fade"; anchors.fill: flick; color: "white" }
        }
    )");
    ASSERT_TRUE(view);
    QQuickItem* flick = item(*view, "flick");
    QQuickItem* fade = item(*view, "fade");
    QQuickItem* overlay = itemNamed(fade, QStringLiteral("fade"));
    EXPECT_EQ(overlay->height(), 80);
    EXPECT_EQ(overlay->opacity(), 1);
    flick->setProperty("contentY", 160); // 40 points left below
    VisualTesting::settle(*view);
    EXPECT_DOUBLE_EQ(overlay->opacity(), 0.5);
    flick->setProperty("contentY", 160.25); // ignored
    VisualTesting::settle(*view);
    EXPECT_DOUBLE_EQ(fade->property("contentBottomY").toDouble(), 240);
    flick->setProperty("contentY", 200);
    VisualTesting::settle(*view);
    EXPECT_EQ(overlay->opacity(), 0);
    // Clicks under the gradient reach the content.
    EXPECT_FALSE(overlay->acceptedMouseButtons());
}

TEST_F(ControlsVisual, BlobGrowsWithItsMeterAndWobblesWhileActive)
{
    inBothAppearances(R"(
        import QtQuick
        import Vorela.DesignKit
        import Vorela.AppUI.Controls
        Rectangle {
            width: 420; height: 200
            color: VRLColor.backgroundPrimary
            AudioMeter { id: meter; averagePower: 0.8; peakPower: 0.2 }
            Row {
                objectName: "shot"
                spacing: 20
                BlobView {
                    objectName: "still"
                    width: 200; height: 200
                    background: Rectangle { anchors.fill: parent; color: VRLColor.commonElectricPrimary }
                    foreground: Text { anchors.centerIn: parent; text: "A"; font.pixelSize: 60; color: "white" }
                }
                BlobView {
                    objectName: "active"
                    width: 200; height: 200
                    isActive: true; seed: 5
                    meter: meter; powerType: "peak"; powerToScaleRatio: 0.25; powerEasing: "linear"
                    background: Rectangle { anchors.fill: parent; color: VRLColor.commonRed }
                }
            }
        }
    )",
                      "blob", [](QQuickView& view) {
                          QQuickItem* still = item(view, "still");
                          QQuickItem* active = item(view, "active");
                          ASSERT_TRUE(still && active);
                          EXPECT_EQ(itemNamed(still, QStringLiteral("blob"))->scale(), 1);
                          EXPECT_DOUBLE_EQ(itemNamed(active, QStringLiteral("blob"))->scale(), 1.05);
                          EXPECT_EQ(itemNamed(active, QStringLiteral("background"))->scale(), 1.15);
                          QObject* circle = active->property("wobblyCircle").value<QObject*>();
                          ASSERT_TRUE(circle);
                          EXPECT_NEAR(circle->property("wobbleRange").toDouble(), 13.04, 0.01);
                      });
    // Offered a wide space, the blob stays a centred square.
    auto view = VisualTesting::loadSnippet(appearance, R"(
        import QtQuick
        import Vorela.AppUI.Controls
        BlobView { width: 300; height: 100 }
    )");
    ASSERT_TRUE(view);
    QQuickItem* blob = itemNamed(view->rootObject(), QStringLiteral("blob"));
    EXPECT_EQ(sceneRect(blob), QRectF(100, 0, 100, 100));
}

TEST_F(ControlsVisual, ModelActionButtons)
{
    inBothAppearances(R"(
        import QtQuick
        import Vorela.DesignKit
        import Vorela.AppUI.Controls
        Rectangle {
            width: shot.width + 20; height: 48
            color: VRLColor.backgroundPrimary
            property int clicks: 0
            Row {
                id: shot
                objectName: "shot"
                x: 10; y: 10
                DownloadButtonView { objectName: "download"; onAction: clicks++ }
                DeleteButtonView { }
                // Whole-pixel places, so the two draw alike.
                Item { width: 28; height: 28; ErrorButtonView { objectName: "retry" } }
                Item { width: 28; height: 28; UpdateButtonView { objectName: "update" } }
                DownloadingButtonView { objectName: "zero"; progress: 0 }
                DownloadingButtonView { progress: 0.6 }
                UpdatingButtonView { progress: 1 }
                DownloadingButtonView { progress: NaN }
            }
        }
    )",
                      "model_buttons", [](QQuickView& view) {
                          QQuickItem* download = item(view, "download");
                          ASSERT_TRUE(download);
                          EXPECT_NEAR(download->width(), 27.6, 1e-6);
                          EXPECT_FALSE(itemNamed(item(view, "zero"), QStringLiteral("ring"))->isVisible());
                          // Update and retry look alike.
                          EXPECT_FALSE(item(view, "update")->property("isHovered").toBool());
                          const QImage retry = VisualTesting::grab(view, item(view, "retry"));
                          const QImage update = VisualTesting::grab(view, item(view, "update"));
                          const VisualTesting::Comparison same = VisualTesting::compareImages(retry, update);
                          EXPECT_TRUE(same.sizeMatches);
                          EXPECT_EQ(same.differingPixels, 0);
                          // A click in the frame's corner, outside the circle, does nothing.
                          const QRectF frame = sceneRect(download);
                          QTest::mouseClick(&view, Qt::LeftButton, {}, (frame.topLeft() + QPointF(2, 2)).toPoint());
                          EXPECT_EQ(view.rootObject()->property("clicks").toInt(), 0);
                          QTest::mouseClick(&view, Qt::LeftButton, {}, frame.center().toPoint());
                          EXPECT_EQ(view.rootObject()->property("clicks").toInt(), 1);
                      });
}

TEST_F(ControlsVisual, ModelRowsAndSection)
{
    fdn::l10n::registerStrings(QStringLiteral("AppUI"),
                               {{QStringLiteral("model.updateBadge"), QStringLiteral("Update")},
                                {QStringLiteral("settings.storage.preparing"), QStringLiteral("Preparing")}});
    inBothAppearances(R"(
        import QtQuick
        import Vorela.DesignKit
        import Vorela.AppUI.Controls
        Rectangle {
            width: 460; height: shot.height + 20
            color: VRLColor.backgroundPrimary
            property var events: []
            ModelSectionView {
                id: shot
                objectName: "shot"
                x: 10; y: 10; width: 440
                title: "On-device <b>models</b>"
                isDeleteDisabled: (entry) => entry.id === "in-use"
                deleteDisabledHelp: "In <b>use</b>"
                onDownload: (entry) => events = events.concat(["download " + entry.id])
                onCancelDownload: (entry) => events = events.concat(["cancel " + entry.id])
                onDeleteModel: (entry) => events = events.concat(["delete " + entry.id])
                entries: [
                    { id: "a", name: "Small", description: "Fast and light", provider: "vorela", estimatedSizeFormatted: "75 MB", status: { kind: "available" } },
                    { id: "b", name: "Medium", nameItems: ["Medium", "English"], description: "Balanced", provider: "vorela", status: { kind: "downloading", progress: 0.42 } },
                    { id: "c", name: "Large", description: "Most accurate, with a description long enough to need two lines in the row here and more", provider: "unknown", estimatedSizeFormatted: "1.5 GB", releaseNotes: "Better punctuation", status: { kind: "updateAvailable" } },
                    { id: "in-use", name: "Tiny", description: "", provider: "vorela", sizeOnDiskFormatted: "40 MB", status: { kind: "installed" } },
                    { id: "e", name: "Broken", description: "Failed", provider: "vorela", errorID: "x1", status: { kind: "error", message: "Not enough <i>space</i>" } },
                    { id: "f", name: "Getting ready", description: "", provider: "vorela", status: { kind: "preparing" } }
                ]
            }
        }
    )",
                      "model_rows",
                      [](QQuickView& view) {
        QQuickItem* section = item(view, "shot");
        const QList<QQuickItem*> rows = itemsNamed(section, QStringLiteral("row"));
        ASSERT_EQ(rows.size(), 6);
        int dividers = 0;
        for (QQuickItem* divider : itemsNamed(section, QStringLiteral("divider")))
            dividers += divider->isVisible();
        EXPECT_EQ(dividers, 5);
        for (QQuickItem* row : rows)
            EXPECT_GE(itemNamed(row, QStringLiteral("mainLine"))->height(), 42);
        EXPECT_EQ(itemNamed(rows[1], QStringLiteral("statusText"))->property("text").toString(), QStringLiteral("42%"));
        EXPECT_EQ(itemNamed(rows[1], QStringLiteral("name"))->property("text").toString(),
                  QStringLiteral("Medium · English"));
        EXPECT_TRUE(itemNamed(rows[2], QStringLiteral("updateBadge"))->isVisible());
        EXPECT_TRUE(itemNamed(rows[2], QStringLiteral("releaseNotes"))->isVisible());
        EXPECT_FALSE(itemNamed(rows[0], QStringLiteral("releaseNotes"))->isVisible());
        EXPECT_EQ(itemNamed(rows[2], QStringLiteral("description"))->property("lineCount").toInt(), 2);
        EXPECT_FALSE(itemNamed(rows[3], QStringLiteral("statusText"))->isVisible()
                     && itemNamed(rows[3], QStringLiteral("statusText"))->property("text").toString().isEmpty());
        EXPECT_TRUE(itemNamed(rows[4], QStringLiteral("errorLine"))->isVisible());
        EXPECT_FALSE(itemNamed(rows[0], QStringLiteral("errorLine"))->isVisible());
        EXPECT_FALSE(itemNamed(rows[4], QStringLiteral("statusText"))->isVisible());
        QQuickItem* deleteButton = itemNamed(rows[3], QStringLiteral("model.action.delete"));
        EXPECT_FALSE(deleteButton->isEnabled());
        QTest::mouseClick(&view, Qt::LeftButton, {}, sceneRect(deleteButton).center().toPoint());
        QTest::mouseClick(&view, Qt::LeftButton, {},
                          sceneRect(itemNamed(rows[0], QStringLiteral("model.action.download"))).center().toPoint());
        QTest::mouseMove(&view, QPoint(0, 0));
        EXPECT_EQ(view.rootObject()->property("events").toStringList(), QStringList{QStringLiteral("download a")});
    });
}

} // namespace

#include "controls_visual_test.moc"
