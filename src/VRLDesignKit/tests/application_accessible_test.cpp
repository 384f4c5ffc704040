#include "VRLDesignKit/application_accessible.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QQuickWindow>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// A screen reader walking the application meets the windows a person works in before the floating
// panels, whatever order they were made in: a main window built after the panels of a launch
// still comes first.
TEST(ApplicationAccessible, ListsTheWindowsThatTakeTheFocusBeforeTheFloatingPanels)
{
    VRLDesignKit::installApplicationAccessible();
    struct Made
    {
        const char* name;
        bool floating;
    };
    const std::vector<Made> made = {{"pill", true}, {"banner", true}, {"main", false}, {"settings", false}};
    std::vector<std::unique_ptr<QQuickWindow>> windows;
    for (const Made& window : made) {
        windows.push_back(std::make_unique<QQuickWindow>());
        windows.back()->setObjectName(QString::fromLatin1(window.name));
        if (window.floating)
            windows.back()->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    }
    QAccessibleInterface* application = QAccessible::queryAccessibleInterface(QGuiApplication::instance());
    ASSERT_NE(application, nullptr);
    ASSERT_EQ(application->childCount(), 4);
    QStringList order;
    for (int index = 0; index < application->childCount(); ++index) {
        QAccessibleInterface* child = application->child(index);
        ASSERT_NE(child, nullptr);
        order << child->object()->objectName();
        EXPECT_EQ(application->indexOfChild(child), index);
    }
    EXPECT_EQ(order,
              (QStringList{QStringLiteral("main"), QStringLiteral("settings"), QStringLiteral("pill"),
                           QStringLiteral("banner")}));
    EXPECT_EQ(application->child(4), nullptr);
    EXPECT_EQ(application->child(-1), nullptr);
}

} // namespace
