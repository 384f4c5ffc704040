// The settings and account pages, the spoken-languages row and the accessibility sheet as Qt
// Quick builds them over a real settings model: item trees, actions and their effect on it.
#include "SettingsPages/settings_pages.h"

#include "settings_view_model_fixture.h"

#include "Resources/generated_asset_symbols.h"
#include "AppUI/tests/quick_items.h"
#include "VRLDesignKit/layout_tokens.h"
#include "VRLDesignKit/tests/tinted_icon_scene.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

using namespace vorela;
using namespace vorela::settings_pages;
using namespace vorela::settings_pages::testing;
using fdn::testing::runUntilIdle;

namespace {

bool isShown(QQuickItem* item)
{
    for (; item; item = item->parentItem()) {
        if (!item->isVisible() || item->opacity() == 0)
            return false;
    }
    return true;
}

void click(QQuickWindow& window, QQuickItem* item)
{
    ASSERT_NE(item, nullptr);
    const QPointF center = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, center.toPoint());
}

class SettingsPagesItemsTest : public SettingsViewModelTest
{
protected:
    SettingsPagesItemsTest()
    {
        fdn::testing::runTask(observer->interactor->dictation()->selectedLanguageCodes->set({"de", "fr"}), clock);
        model = makeModel();
        window.resize(760, 900);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    ~SettingsPagesItemsTest() override
    {
        delete page;
        runUntilIdle(clock);
    }
    void show(QQuickItem* made)
    {
        page = made;
        ASSERT_NE(page, nullptr);
        page->setSize(window.size());
        settle();
    }
    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            runUntilIdle(clock);
            QTest::qWait(20);
        }
    }
    QQuickItem* item(const QString& name) { return findItem(window.contentItem(), name); }
    void showSpokenLanguagesRow(QQuickItem*& row)
    {
        auto* component = createSpokenLanguagesRowComponent(engine, &window, *model);
        ASSERT_FALSE(component->isError()) << component->errorString().toStdString();
        row = qobject_cast<QQuickItem*>(component->create());
        ASSERT_NE(row, nullptr);
        row->setParentItem(window.contentItem());
        row->setWidth(700);
        page = row;
        settle();
    }

    std::unique_ptr<SettingsViewModel> model;
    QQuickWindow window;
    QQmlEngine engine;
    QQuickItem* page = nullptr;
};

TEST_F(SettingsPagesItemsTest, SettingsPageSwitchesReachTheModel)
{
    ASSERT_NO_FATAL_FAILURE(show(createSettingsPage(engine, window.contentItem(), *model)));
    for (const char* name : {"settings.general.launchAtStartup", "settings.general.displayInMenubar",
                             "settings.dataPrivacy.privacyMode.toggle", "settings.dataPrivacy.helpUsImprove",
                             "settings.versionCard", "menuBarDisplayGrid"})
        EXPECT_TRUE(isShown(item(QString::fromLatin1(name)))) << name;
    EXPECT_EQ(item(QStringLiteral("settings.appVersion"))->property("text").toString(), QStringLiteral("2.4 (812)"));
    EXPECT_FALSE(isShown(item(QStringLiteral("settings.updateStatus"))));

    click(window, findItem(item(QStringLiteral("settings.general.launchAtStartup")), QStringLiteral("switch")));
    settle();
    EXPECT_TRUE(model->launchAtStartup());
    EXPECT_EQ(loginItem->registerCalls, 1);

    // the title of the privacy row does not flip it; its switch does
    click(window, findItem(item(QStringLiteral("settings.dataPrivacy.privacyMode.toggle")), QStringLiteral("title")));
    settle();
    EXPECT_FALSE(model->privacyModeEnabled());
    click(window, findItem(item(QStringLiteral("settings.dataPrivacy.privacyMode.toggle")), QStringLiteral("switch")));
    settle();
    EXPECT_TRUE(model->privacyModeEnabled());
    EXPECT_TRUE(observer->interactor->dictation()->privacyMode->value());
}

TEST_F(SettingsPagesItemsTest, PickerShowsFourOptionsOneSelectedAndFollowsAClick)
{
    ASSERT_NO_FATAL_FAILURE(show(createSettingsPage(engine, window.contentItem(), *model)));
    model->setMenuBarIntegrationEnabled(true);
    settle();
    int selected = 0;
    for (int i = 0; i < 4; ++i) {
        QQuickItem* option = item(QStringLiteral("menuBarDisplayOption%1").arg(i));
        ASSERT_NE(option, nullptr);
        selected += option->property("isSelected").toBool() ? 1 : 0;
    }
    EXPECT_EQ(selected, 1);
    click(window, item(QStringLiteral("menuBarDisplayOption3")));
    settle();
    EXPECT_EQ(model->selectedMenuBarDisplayOption(), MenuBarDisplayOption::withWPM);
    EXPECT_TRUE(item(QStringLiteral("menuBarDisplayOption3"))->property("isSelected").toBool());
    QQuickItem* text = findItem(item(QStringLiteral("menuBarDisplayOption3")), QStringLiteral("statusText"));
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->isVisible());

    model->setMenuBarIntegrationEnabled(false);
    settle();
    click(window, item(QStringLiteral("menuBarDisplayOption0")));
    settle();
    EXPECT_EQ(model->selectedMenuBarDisplayOption(), MenuBarDisplayOption::withWPM); // disabled grid
}

TEST_F(SettingsPagesItemsTest, AccountPageShowsTheUserAndAsksBeforeLoggingOut)
{
    int opened = 0;
    show(createAccountPage(engine, window.contentItem(), *model, [&] { ++opened; }));
    EXPECT_EQ(item(QStringLiteral("account.name"))->property("value").toString(), QStringLiteral("Ada"));
    EXPECT_EQ(item(QStringLiteral("account.email"))->property("value").toString(), QStringLiteral("Ada@Example.org"));

    click(window, item(QStringLiteral("account.sendResetLink")));
    settle();
    EXPECT_EQ(account->resets, QStringList{"Ada@Example.org"});
    EXPECT_TRUE(isShown(item(QStringLiteral("account.resetLinkSent"))));

    click(window, item(QStringLiteral("account.logOut")));
    settle();
    EXPECT_TRUE(page->property("isConfirmingLogOut").toBool());
    // The confirmation's title keeps the design kit's spacing from the dialog's top edge.
    EXPECT_GE(AppUI::testing::dialogTitleGap(window.contentItem(), QStringLiteral("Log out of Vorela?")),
              VRLDesignKit::Spacing::xl);
    EXPECT_EQ(account->signOuts, 0);
    page->setProperty("isConfirmingLogOut", false);
    settle();
    EXPECT_EQ(account->signOuts, 0);

    click(window, item(QStringLiteral("account.closeAccount")));
    settle();
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(backend->names().contains(QStringLiteral("Account Deletion Requested")));
}

TEST_F(SettingsPagesItemsTest, AccountPageWithoutANameShowsTheDefaultName)
{
    account->name.reset();
    ASSERT_NO_FATAL_FAILURE(show(createAccountPage(engine, window.contentItem(), *model, {})));
    EXPECT_EQ(item(QStringLiteral("account.name"))->property("value").toString(), QStringLiteral("Vorela user"));
}

TEST_F(SettingsPagesItemsTest, SpokenLanguagesRowShowsChipsAndThePickerTogglesLanguages)
{
    QQuickItem* row = nullptr;
    ASSERT_NO_FATAL_FAILURE(showSpokenLanguagesRow(row));
    EXPECT_TRUE(isShown(item(QStringLiteral("spokenLanguageChip.de"))));
    EXPECT_TRUE(isShown(item(QStringLiteral("spokenLanguageChip.fr"))));
    EXPECT_FALSE(isShown(item(QStringLiteral("spokenLanguagesOverflowBadge"))));

    click(window, item(QStringLiteral("spokenLanguagesAdd")));
    settle();
    EXPECT_TRUE(row->property("isPickerOpen").toBool());
    ASSERT_NE(item(QStringLiteral("spokenLanguagesPicker")), nullptr);
    click(window, item(QStringLiteral("spokenLanguagesRow.en")));
    settle();
    EXPECT_EQ(model->spokenLanguageCodes(), (QStringList{"de", "fr", "en"}));
    EXPECT_TRUE(row->property("isPickerOpen").toBool()); // choosing keeps it open
    // and leaves the keys with the search field: Escape still closes it.
    EXPECT_TRUE(item(QStringLiteral("spokenLanguagesSearch"))->hasActiveFocus());
    QTest::keyClick(&window, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(row->property("isPickerOpen").toBool());

    click(window, item(QStringLiteral("spokenLanguagesAdd")));
    settle();
    ASSERT_TRUE(row->property("isPickerOpen").toBool());
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5)); // outside
    settle();
    EXPECT_FALSE(row->property("isPickerOpen").toBool());

    click(window, findItem(item(QStringLiteral("spokenLanguageChip.de")), QStringLiteral("remove")));
    settle();
    EXPECT_EQ(model->spokenLanguageCodes(), (QStringList{"fr", "en"}));
    EXPECT_EQ(storedCodes(), (QStringList{"fr", "en"}));
}

TEST_F(SettingsPagesItemsTest, ThePickersFadeShowsWhileMoreListLiesBelowAndEscapeClosesItWithTheQueryCleared)
{
    QQuickItem* row = nullptr;
    ASSERT_NO_FATAL_FAILURE(showSpokenLanguagesRow(row));
    click(window, item(QStringLiteral("spokenLanguagesAdd")));
    settle();
    ASSERT_TRUE(row->property("isPickerOpen").toBool());
    QQuickItem* search = item(QStringLiteral("spokenLanguagesSearch"));
    ASSERT_NE(search, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return search->hasActiveFocus(); }, 2000));
    const auto fadeShown = [&] { return isShown(item(QStringLiteral("spokenLanguagesListFade"))); };

    // The whole catalogue scrolls: faded until its end is in view.
    EXPECT_TRUE(fadeShown());
    QQuickItem* scroller = nullptr;
    for (QQuickItem* child : item(QStringLiteral("spokenLanguagesList"))->childItems())
        if (child->property("atYEnd").isValid())
            scroller = child;
    ASSERT_NE(scroller, nullptr);
    ASSERT_GT(scroller->property("contentHeight").toDouble(), scroller->height());
    scroller->setProperty("contentY", scroller->property("contentHeight").toDouble() - scroller->height());
    settle();
    EXPECT_FALSE(fadeShown());
    scroller->setProperty("contentY", 0);
    settle();
    EXPECT_TRUE(fadeShown());

    // Never while searching, even over a list that scrolls ("i" matches most names).
    QTest::keyClick(&window, 'i');
    settle();
    EXPECT_EQ(search->property("text").toString(), QStringLiteral("i"));
    EXPECT_FALSE(fadeShown());

    QTest::keyClick(&window, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(row->property("isPickerOpen").toBool());
    click(window, item(QStringLiteral("spokenLanguagesAdd")));
    settle();
    ASSERT_NE(item(QStringLiteral("spokenLanguagesSearch")), nullptr);
    EXPECT_EQ(item(QStringLiteral("spokenLanguagesSearch"))->property("text").toString(), QString());
    EXPECT_TRUE(fadeShown());
}

TEST_F(SettingsPagesItemsTest, AccessibilitySheetFollowsTheGateAndAsksItToGrant)
{
    bool presented = true;
    int grants = 0;
    std::function<void()> noteChange;
    const auto watch = [&](std::function<void()> onChange) {
        noteChange = std::move(onChange);
        return std::make_shared<int>(0);
    };
    ASSERT_NO_FATAL_FAILURE(show(
        createAccessibilitySheet(engine, window.contentItem(),
                                 {[&] { return presented; }, [] { return false; }, [&] { ++grants; }, {}, watch})));
    EXPECT_TRUE(isShown(item(QStringLiteral("accessibilityPermissionDialog"))));
    EXPECT_EQ(item(QStringLiteral("accessibilityPermissionDialog.title"))->property("text").toString(),
              QStringLiteral("Allow accessibility access"));
    EXPECT_FALSE(isShown(item(QStringLiteral("accessibilityPermissionDialog.relaunch"))));
    click(window, item(QStringLiteral("accessibilityPermissionDialog.grant")));
    settle();
    EXPECT_EQ(grants, 1);
    presented = false;
    ASSERT_TRUE(noteChange);
    noteChange();
    settle();
    EXPECT_FALSE(isShown(item(QStringLiteral("accessibilityPermissionDialog"))));
}

TEST_F(SettingsPagesItemsTest, TheOfferedQuitAndReopenLinkRunsTheRelaunchAndLeavesTheSheetUp)
{
    int relaunches = 0;
    ASSERT_NO_FATAL_FAILURE(show(createAccessibilitySheet(
        engine, window.contentItem(), {[] { return true; }, [] { return true; }, [] {}, [&] { ++relaunches; }, {}})));
    QQuickItem* link = item(QStringLiteral("accessibilityPermissionDialog.relaunch"));
    ASSERT_TRUE(isShown(link));
    click(window, link);
    settle();
    EXPECT_EQ(relaunches, 1);
    EXPECT_TRUE(isShown(item(QStringLiteral("accessibilityPermissionDialog"))));
}

TEST(AccountSettingsURLTest, OnlyABareHostMakesTheAddress)
{
    EXPECT_EQ(accountSettingsURL(QStringLiteral("app.vorela.com")),
              QUrl(QStringLiteral("https://app.vorela.com/settings")));
    for (const char* bad : {"", "https://app.vorela.com", "app.vorela.com/x", "a@b.com", "host:443", "-bad.com", "a b"})
        EXPECT_FALSE(accountSettingsURL(QString::fromLatin1(bad))) << bad;
}

} // namespace

namespace {

TEST(SettingsIconTest, EachGlyphShowsInItsTintWithoutShaders)
{
    QQmlEngine engine;
    resources::addImageProvider(engine);
    VRLDesignKit::testing::SceneWindow scene(engine, R"(
        import QtQuick
        import Vorela.SettingsPages
        Item { width: 48; height: 48; SettingsIcon { objectName: "icon"; x: 12; y: 12; width: 24; height: 24 } }
    )");
    QQuickItem* icon = scene.item(QStringLiteral("icon"));
    ASSERT_NE(icon, nullptr);
    for (const char* name : {"icon.heart.vector.16", "icon.shield.exclamation.vector.16", "icon.pause.fill.vector.16",
                             "icon.vorela.vector.20x16"}) {
        for (const QColor tint : {QColor(0xc0, 0x10, 0x3c), QColor(0x10, 0x40, 0xd0)}) {
            icon->setProperty("name", QString::fromLatin1(name));
            icon->setProperty("color", tint);
            VRLDesignKit::testing::expectTintedIcon(scene.shot(), QRect(0, 0, 48, 48), scene.boxOf(icon), tint,
                                                    Qt::white, name + (" " + tint.name().toStdString()));
        }
    }
}

} // namespace
