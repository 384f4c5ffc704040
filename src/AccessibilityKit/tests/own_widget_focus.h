// Focus on a widget of our own for the tests that judge it: certain, or the test fails.
#pragma once

#include "AccessibilityKit/tests/ax_test_support.h"

#include <QApplication>
#include <QWidget>

namespace AccessibilityKit::testing {

// Gives `widget` of the shown `window` the keyboard focus: the activation is asked again every
// 50 ms until the window is active and the widget focused, for five seconds at most.
inline bool focusOwnWidget(QWidget& window, QWidget& widget)
{
    int turns = 0;
    return pumpUntil([&] {
        if (window.isActiveWindow() && QApplication::focusWidget() == &widget)
            return true;
        if (turns++ % 50 == 0) {
            window.activateWindow();
            widget.setFocus();
        }
        return false;
    });
}

} // namespace AccessibilityKit::testing
