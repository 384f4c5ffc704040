// A sidebar row opens its page however the user activates it: the screen reader's Press (the
// same action interface the accessibility bus calls), Return, Enter or Space on the focused row.
#include "Foundation/testing/run.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace AppUI {
namespace {

struct Activation
{
    const char* name;
    // Qt::Key to press on the focused row; 0: the accessibility Press action instead.
    int key;
};

void PrintTo(const Activation& value, std::ostream* out)
{
    *out << value.name;
}

class SidebarRowActivationTest : public ::testing::TestWithParam<Activation>
{
protected:
    void SetUp() override
    {
        view = std::make_unique<QQuickView>();
        QQmlComponent component(view->engine());
        component.setData(R"(
            import QtQuick
            import Vorela.AppUI
            SidebarRow { width: 180; height: 36; title: "Dictation"; symbol: "mic" }
        )",
                          QUrl());
        row = qobject_cast<QQuickItem*>(component.create());
        ASSERT_TRUE(row) << component.errorString().toStdString();
        view->setContent(QUrl(), nullptr, row);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        row->forceActiveFocus(Qt::TabFocusReason);
    }

    // Activates the row as the case says.
    void activate(QQuickItem* target)
    {
        const Activation& activation = GetParam();
        if (activation.key == 0) {
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(target);
            ASSERT_TRUE(accessible && accessible->actionInterface());
            ASSERT_TRUE(
                accessible->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
            accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        } else {
            QKeyEvent press(QEvent::KeyPress, activation.key, Qt::NoModifier);
            QKeyEvent release(QEvent::KeyRelease, activation.key, Qt::NoModifier);
            QCoreApplication::sendEvent(target, &press);
            QCoreApplication::sendEvent(target, &release);
        }
        fdn::testing::runUntilIdle();
    }

    std::unique_ptr<QQuickView> view;
    QQuickItem* row = nullptr;
};

TEST_P(SidebarRowActivationTest, OpensThePageOnce)
{
    QSignalSpy clicked(row, SIGNAL(clicked()));
    ASSERT_NO_FATAL_FAILURE(activate(row));
    EXPECT_EQ(clicked.count(), 1);
}

TEST_P(SidebarRowActivationTest, ADisabledRowStaysShut)
{
    row->setEnabled(false);
    QSignalSpy clicked(row, SIGNAL(clicked()));
    ASSERT_NO_FATAL_FAILURE(activate(row));
    EXPECT_EQ(clicked.count(), 0);
}

INSTANTIATE_TEST_SUITE_P(Activations, SidebarRowActivationTest,
                         ::testing::Values(Activation{"Press", 0}, Activation{"Return", Qt::Key_Return},
                                           Activation{"Enter", Qt::Key_Enter}, Activation{"Space", Qt::Key_Space}),
                         [](const ::testing::TestParamInfo<Activation>& param) {
    return std::string(param.param.name);
});

} // namespace
} // namespace AppUI
