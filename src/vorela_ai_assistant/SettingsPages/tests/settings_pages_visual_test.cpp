// The settings and account pages and the spoken-languages row, light and dark, against
// reference screenshots; the tray miniatures show a playing state at 1.5×.
#include "SettingsPages/settings_pages.h"

#include "settings_view_model_fixture.h"

#include "VRLDesignKit/appearance.h"
#include "VRLDesignKit/testing/visual_test.h"

#include <QQmlComponent>
#include <QQuickItem>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

using namespace vorela;
using namespace vorela::settings_pages;
using namespace vorela::settings_pages::testing;
using VRLDesignKit::Appearance;

namespace {

class SettingsPagesVisualTest : public SettingsViewModelTest
{
protected:
    VRLDesignKit::Appearance appearance;

    void SetUp() override
    {
        // A missing display is a failure, never a pass: these run under scripts/headless-desktop.
        ASSERT_TRUE(VisualTesting::canRun()) << "no display: run under scripts/headless-desktop";
        fdn::testing::runTask(observer->interactor->dictation()->selectedLanguageCodes->set(
                                  {"en", "de", "fr", "es", "it", "pt", "ja", "ko", "zh", "nl", "sv", "pl"}),
                              clock);
        audio->current = playback::AudioState::playing;
    }
    void TearDown() override { fdn::testing::runUntilIdle(clock); }

    void expect(const char* base, int width, int height,
                const std::function<QQuickItem*(QQmlEngine&, QQuickItem*, SettingsViewModel&)>& make)
    {
        for (const bool dark : {false, true}) {
            appearance.setForcedDark(dark);
            auto model = makeModel();
            model->setMenuBarIntegrationEnabled(true);
            model->selectMenuBarDisplayOption(MenuBarDisplayOption::withSpeed);
            for (const auto& speeds : audio->speeds)
                speeds.yield(1.5f);
            auto view = VisualTesting::loadSnippet(
                appearance,
                QStringLiteral("import QtQuick\nItem { width: %1; height: %2 }\n").arg(width).arg(height).toUtf8());
            ASSERT_NE(view, nullptr);
            std::unique_ptr<QQuickItem> page(make(*view->engine(), view->rootObject(), *model));
            ASSERT_NE(page, nullptr);
            page->setSize(QSizeF(width, height));
            for (int i = 0; i < 3; ++i) {
                fdn::testing::runUntilIdle(clock);
                QTest::qWait(20);
            }
            VisualTesting::settle(*view);
            EXPECT_TRUE(VisualTesting::matchesReference(
                VisualTesting::grab(*view), QString::fromLatin1(base) + (dark ? "_dark" : "_light"),
                QStringLiteral(VORELA_REFERENCE_DIR), QStringLiteral(VORELA_VISUAL_OUTPUT_DIR)));
            page.reset();
            fdn::testing::runUntilIdle(clock);
        }
    }
};

TEST_F(SettingsPagesVisualTest, SettingsPageWithLiveMiniatures)
{
    expect("settings_page", 640, 860, [](QQmlEngine& engine, QQuickItem* parent, SettingsViewModel& model) {
        return createSettingsPage(engine, parent, model);
    });
}

TEST_F(SettingsPagesVisualTest, AccountPage)
{
    expect("account_page", 640, 480, [](QQmlEngine& engine, QQuickItem* parent, SettingsViewModel& model) {
        return createAccountPage(engine, parent, model, {});
    });
}

TEST_F(SettingsPagesVisualTest, SpokenLanguagesRowCappedAtTwoLines)
{
    expect("spoken_languages_row", 640, 140, [](QQmlEngine& engine, QQuickItem* parent, SettingsViewModel& model) {
        auto* component = createSpokenLanguagesRowComponent(engine, parent, model);
        auto* row = qobject_cast<QQuickItem*>(component->create());
        if (row)
            row->setParentItem(parent);
        return row;
    });
}

TEST_F(SettingsPagesVisualTest, AccessibilitySheetWithRelaunch)
{
    expect("accessibility_sheet", 640, 420, [](QQmlEngine& engine, QQuickItem* parent, SettingsViewModel&) {
        return createAccessibilitySheet(engine, parent, {[] { return true; }, [] { return true; }, {}, {}, {}});
    });
}

} // namespace
