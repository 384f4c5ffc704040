// Our own windows' focused widget as dictation judges it, through Qt's accessibility.
#include "AccessibilityKit/dictation_ax_services.h"
#include "AccessibilityKit/tests/own_widget_focus.h"

#include "Foundation/testing/run.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

namespace AccessibilityKit {
namespace {

TEST(DictationOwnProcessFocusTest, theFocusedWidgetDecides)
{
    fdn::FakeClock clock;
    EXPECT_EQ(DictationOwnProcessFocus::current(), DictationOwnProcessFocus{});

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit;
    auto* password = new QLineEdit;
    password->setEchoMode(QLineEdit::Password);
    auto* readOnly = new QLineEdit;
    readOnly->setReadOnly(true);
    auto* editor = new QPlainTextEdit;
    auto* button = new QPushButton(QStringLiteral("OK"));
    for (QWidget* widget :
         {static_cast<QWidget*>(field), static_cast<QWidget*>(password), static_cast<QWidget*>(readOnly),
          static_cast<QWidget*>(editor), static_cast<QWidget*>(button)})
        layout->addWidget(widget);
    button->setFocusPolicy(Qt::StrongFocus);
    window.show();
    ASSERT_TRUE(testing::focusOwnWidget(window, *field)) << "the window got no focus";

    const std::vector<std::pair<QWidget*, DictationOwnProcessFocus>> cases = {
        {field, {true, false}},  {password, {false, true}}, {readOnly, {false, false}},
        {editor, {true, false}}, {button, {false, false}},
    };
    for (const auto& [widget, expected] : cases) {
        widget->setFocus();
        fdn::testing::runUntilIdle(clock);
        ASSERT_EQ(QApplication::focusWidget(), widget);
        EXPECT_EQ(DictationOwnProcessFocus::current(), expected) << widget->metaObject()->className();
    }
    field->setFocus();
    field->setEnabled(false);
    fdn::testing::runUntilIdle(clock);
    EXPECT_FALSE(DictationOwnProcessFocus::current().hasEditableFocus);
}

} // namespace
} // namespace AccessibilityKit
