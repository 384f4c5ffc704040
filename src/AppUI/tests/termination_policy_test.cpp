#include "AppUI/termination_policy.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

namespace AppUI {
namespace {

// A window that hides instead of closing, counting the closes it refused.
class StubbornWindow final : public QWindow
{
public:
    int refused = 0;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        ++refused;
        event->ignore();
    }
};

bool quitAccepted()
{
    QEvent quit(QEvent::Quit);
    quit.setAccepted(true);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
    return quit.isAccepted();
}

TEST(TerminationPolicyTest, ARefusingWindowVetoesQuitUnlessItAllowsTermination)
{
    StubbornWindow window;
    window.resize(50, 50);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_FALSE(quitAccepted());
    EXPECT_EQ(window.refused, 1);

    allowAppTermination(&window);
    allowAppTermination(&window);
    EXPECT_TRUE(quitAccepted());
    EXPECT_EQ(window.refused, 2); // it still heard the close
    // An ordinary close outside a quit is the window's own business.
    EXPECT_FALSE(window.close());
}

// A Quick window always has a child, its root item: the filter still goes in.
TEST(TerminationPolicyTest, AWindowThatHasChildrenAlreadyAllowsTermination)
{
    StubbornWindow window;
    QObject rootItem(&window);
    window.resize(50, 50);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    allowAppTermination(&window);
    EXPECT_TRUE(quitAccepted());
    EXPECT_EQ(window.refused, 1);
}

} // namespace
} // namespace AppUI
