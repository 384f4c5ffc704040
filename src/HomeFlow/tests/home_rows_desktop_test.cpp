// The history rows under the real pointer on the headless desktop: hovering shows a row's
// buttons, control-click enters selection mode with that row, shift-click extends the selection,
// a click in selection mode toggles, a double click outside it copies the transcript, Ctrl+A
// selects everything and Escape leaves selection mode. Settled, the page runs no animation and
// draws nothing; a row's transcript being retried breathes until its window hides.
#include "HomeFlow/home_page_model.h"
#include "HomeFlow/home_root_view.h"
#include "HomeFlow/tests/home_view_model_fixture.h"

#include "AppUI/tests/quick_items.h"
#include "AppUI/tests/window_manager_session.h"
#include "Foundation/testing/desktop.h"
#include "Platform/Pointer/testing/pointer_driver.h"
#include "VRLDesignKit/testing/visual_test.h"

#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

namespace HomeFlow::testing {
namespace {

using fdn::testing::eventually;

void xdotool(const QStringList& arguments)
{
    appui_testing::run(QStringLiteral("xdotool"), arguments);
}

class HomeRowsDesktopTest : public HomeViewModelTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(VisualTesting::canRun()) << "no display: run under scripts/headless-desktop";
        HomeViewModelTest::SetUp();
        storeDictation(3);
        make();
        view = VisualTesting::loadSnippet("import QtQuick\nItem { width: 760; height: 900 }\n");
        ASSERT_NE(view, nullptr);
        page.reset(createHomeRootView(*view->engine(), *viewModel, nullptr));
        ASSERT_NE(page, nullptr);
        page->setParentItem(view->rootObject());
        page->setSize({760, 900});
        ASSERT_TRUE(eventually([&] { return rows().size() == 3; }, std::chrono::seconds(5), &clock))
            << "the rows never came";
        VisualTesting::settle(*view);
    }
    void TearDown() override
    {
        page.reset();
        view.reset();
        HomeViewModelTest::TearDown();
    }

    QList<QQuickItem*> rows() const { return VisualTesting::itemsNamed(page.get(), QStringLiteral("dictationRow")); }
    // A blank spot in the row's header line, away from its text and buttons.
    QPoint spotOf(int row) const
    {
        QQuickItem* item = rows().at(row);
        return item->mapToGlobal(QPointF(item->width() / 2, 20)).toPoint();
    }
    void moveTo(int row) { ASSERT_TRUE(Platform::Pointer::testing::moveDevicePointer(spotOf(row))); }
    QString itemIdOf(int n) const { return uuidText(uuidOf(n)); }
    bool isSelected(int n) const { return viewModel->selectedItemIds().contains(itemIdOf(n)); }

    std::unique_ptr<QQuickView> view;
    std::unique_ptr<QQuickItem> page;
};

TEST_F(HomeRowsDesktopTest, HoverShowsTheRowsButtonsOnlyOnThatRow)
{
    moveTo(1);
    const auto buttons = [&](int row) {
        return VisualTesting::itemNamed(rows().at(row), QStringLiteral("trailingButtons"));
    };
    // Shown, not enabled: a screen reader presses them on every row.
    const auto shown = [&](int row) { return buttons(row)->property("shown").toBool(); };
    const auto hidden = [&](int row) { return !shown(row); };
    ASSERT_TRUE(eventually([&] { return shown(1); }, std::chrono::seconds(5), &clock)) << "hover never reached the row";
    EXPECT_TRUE(hidden(0));
    moveTo(0);
    ASSERT_TRUE(eventually([&] { return shown(0) && hidden(1); }, std::chrono::seconds(5), &clock));
    EXPECT_TRUE(buttons(1)->isEnabled());
}

TEST_F(HomeRowsDesktopTest, ControlShiftAndPlainClicksSelectAsTheModifiersSay)
{
    moveTo(0);
    xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl"), QStringLiteral("click"), QStringLiteral("1"),
             QStringLiteral("keyup"), QStringLiteral("ctrl")});
    ASSERT_TRUE(eventually([&] { return viewModel->isSelectionMode(); }, std::chrono::seconds(5), &clock))
        << "control-click did not select";
    EXPECT_TRUE(isSelected(1));
    const auto entered = analytics->named(QStringLiteral("Activity Selection Mode Entered"));
    ASSERT_EQ(entered.size(), 1);
    EXPECT_EQ(propertyText(entered.at(0), "entry_point"), QStringLiteral("row_checkbox"));

    moveTo(2);
    xdotool({QStringLiteral("keydown"), QStringLiteral("shift"), QStringLiteral("click"), QStringLiteral("1"),
             QStringLiteral("keyup"), QStringLiteral("shift")});
    ASSERT_TRUE(eventually([&] { return isSelected(3); }, std::chrono::seconds(5), &clock))
        << "shift-click did not extend";
    EXPECT_TRUE(isSelected(2));

    // In selection mode a plain click toggles.
    moveTo(1);
    xdotool({QStringLiteral("click"), QStringLiteral("1")});
    ASSERT_TRUE(eventually([&] { return !isSelected(2); }, std::chrono::seconds(5), &clock));
    EXPECT_TRUE(pasteboard->strings.isEmpty()) << "no copy in selection mode";
}

TEST_F(HomeRowsDesktopTest, ADoubleClickOutsideSelectionModeCopiesTheTranscript)
{
    moveTo(2);
    xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("--delay"),
             QStringLiteral("80"), QStringLiteral("1")});
    ASSERT_TRUE(eventually([&] { return !pasteboard->strings.isEmpty(); }, std::chrono::seconds(5), &clock))
        << "the double click copied nothing";
    EXPECT_EQ(pasteboard->strings, QStringList{QStringLiteral("words")});
    EXPECT_FALSE(viewModel->isSelectionMode());
    const auto clicks = analytics->named(QStringLiteral("Activity Item Clicked"));
    ASSERT_EQ(clicks.size(), 1);
    EXPECT_EQ(propertyText(clicks.at(0), "mode"), QStringLiteral("copy"));
}

TEST_F(HomeRowsDesktopTest, ControlASelectsEverythingAndEscapeLeavesSelection)
{
    view->requestActivate();
    ASSERT_TRUE(eventually([&] { return view->isActive(); }, std::chrono::seconds(5), &clock))
        << "the window never got the keyboard";
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")});
    ASSERT_TRUE(eventually([&] { return viewModel->isSelectionMode() && viewModel->selectedItemIds().size() == 3; },
                           std::chrono::seconds(5), &clock))
        << viewModel->selectedItemIds().size();
    const auto entered = analytics->named(QStringLiteral("Activity Selection Mode Entered"));
    ASSERT_EQ(entered.size(), 1);
    EXPECT_EQ(propertyText(entered.at(0), "entry_point"), QStringLiteral("select_all_shortcut"));
    // A second Ctrl+A never deselects.
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")});
    QTest::qWait(100);
    EXPECT_EQ(viewModel->selectedItemIds().size(), 3);
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    ASSERT_TRUE(eventually([&] { return !viewModel->isSelectionMode(); }, std::chrono::seconds(5), &clock));
    EXPECT_TRUE(viewModel->selectedItemIds().isEmpty());
}

TEST_F(HomeRowsDesktopTest, ASettledHistoryRunsNoAnimationAndDrawsNoFrame)
{
    // Each row holds a hidden placeholder for a transcript retried, which must not breathe unseen.
    const QStringList running = VisualTesting::runningAnimations(view->contentItem());
    EXPECT_TRUE(running.isEmpty()) << running.join(u'\n').toStdString();
    QSignalSpy frames(view.get(), &QQuickWindow::frameSwapped);
    QTest::qWait(1500);
    EXPECT_EQ(frames.count(), 0);
}

TEST_F(HomeRowsDesktopTest, ARetriedTranscriptsPlaceholderBreathesOnlyWhileItsWindowShows)
{
    viewModel->sessionRowState().insertRetrying(uuidOf(2));
    const auto breathing = [&] {
        return VisualTesting::runningAnimations(view->contentItem()).filter(QStringLiteral("retryingPlaceholder"));
    };
    ASSERT_TRUE(eventually([&] { return !breathing().isEmpty(); }, std::chrono::seconds(5), &clock))
        << "the retried row shows no breathing placeholder";
    view->hide();
    EXPECT_TRUE(eventually([&] { return breathing().isEmpty(); }, std::chrono::seconds(5), &clock))
        << breathing().join(u'\n').toStdString();
    view->show();
    EXPECT_TRUE(eventually([&] { return !breathing().isEmpty(); }, std::chrono::seconds(5), &clock))
        << "shown again, it does not breathe";
}

} // namespace
} // namespace HomeFlow::testing
