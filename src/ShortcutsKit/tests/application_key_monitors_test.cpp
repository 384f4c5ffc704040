#include "ShortcutsKit/local_key_monitor.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWindow>

#include <gtest/gtest.h>

#include <vector>

namespace ShortcutsKit {
namespace {

constexpr quint32 xK = 45;
constexpr quint32 xShiftL = 50;
constexpr quint32 shiftState = 1;

// A window that notes the key presses it gets.
class KeyWindow final : public QWindow
{
public:
    std::vector<quint32> pressed;

protected:
    void keyPressEvent(QKeyEvent* event) override { pressed.push_back(event->nativeScanCode()); }
};

void sendKey(QObject* receiver, QEvent::Type type, Qt::Key key, quint32 scanCode, quint32 state)
{
    QKeyEvent event(type, key, Qt::NoModifier, scanCode, 0, state);
    QCoreApplication::sendEvent(receiver, &event);
}

TEST(ApplicationKeyMonitors, SeeOurWindowsKeysFirstAndMaySwallowThem)
{
    const auto monitors = applicationLocalKeyMonitors();
    KeyWindow window;
    std::vector<LocalKeyEvent> seen;
    fdn::Subscription monitor = monitors->addMonitor(LocalKeyEventMask::keyDown | LocalKeyEventMask::flagsChanged,
                                                     [&](const LocalKeyEvent& event) {
        seen.push_back(event);
        return event.type == LocalKeyEventType::keyDown;
    });

    sendKey(&window, QEvent::KeyPress, Qt::Key_Shift, xShiftL, 0);
    sendKey(&window, QEvent::KeyPress, Qt::Key_K, xK, shiftState);

    const EventModifierFlags shiftLeft = EventModifierFlag::shift | NXDeviceModifierMask::leftShift;
    EXPECT_EQ(seen,
              (std::vector<LocalKeyEvent>{{LocalKeyEventType::flagsChanged, 56, shiftLeft},
                                          {LocalKeyEventType::keyDown, 40, shiftLeft}}));
    // The modifier change went on to the window; the consumed key did not.
    EXPECT_EQ(window.pressed, (std::vector<quint32>{xShiftL}));

    // Gone with its subscription: the window gets the key again.
    monitor.cancel();
    sendKey(&window, QEvent::KeyPress, Qt::Key_K, xK, shiftState);
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(window.pressed, (std::vector<quint32>{xShiftL, xK}));
}

TEST(ApplicationKeyMonitors, AKeyPassedOnInsideTheWindowIsNotSeenAgain)
{
    const auto monitors = applicationLocalKeyMonitors();
    QObject item;
    int seen = 0;
    fdn::Subscription monitor = monitors->addMonitor(LocalKeyEventMask::keyDown, [&](const LocalKeyEvent&) {
        ++seen;
        return false;
    });

    // What a window hands on to its widgets or items is the same key.
    sendKey(&item, QEvent::KeyPress, Qt::Key_K, xK, 0);
    EXPECT_EQ(seen, 0);
}

} // namespace
} // namespace ShortcutsKit
