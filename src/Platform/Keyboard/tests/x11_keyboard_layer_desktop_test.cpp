// The X11 keyboard layer against a real server: keys typed by another client, a focused window
// of ours logging what reaches it, and a client grabbing the keyboard as a password prompt does.

#include "Platform/Keyboard/keyboard_layer.h"
#include "Platform/Keyboard/testing/keyboard_test_client.h"
#include "Platform/Keyboard/x11_keyboard_layer.h"

#include "Foundation/testing/desktop.h"
#include "Foundation/testing/process_budget.h"
#include "Foundation/testing/threads.h"

#include <QProcess>

#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace Platform::Keyboard {
namespace {

using namespace std::chrono_literals;
using fdn::testing::eventually;

// X key codes of the server's PC keyboard.
constexpr int xLeftControl = 37;
constexpr int xRightControl = 105;
constexpr int xSpace = 65;
constexpr int xA = 38;
constexpr int space = 49;
constexpr int keyA = 0;

bool eventuallyWithin(std::chrono::seconds limit, const std::function<bool()>& condition)
{
    // Nothing sleeps on it: each round runs jobs and events only.
    fdn::FakeClock clock;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        fdn::testing::runUntilIdle(clock);
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

using Client = testing::KeyboardTestClient;
using testing::typing;

// Our own window with the input focus; the key events and focus changes that reach it.
class FocusedWindow
{
public:
    FocusedWindow() : m_display(XOpenDisplay(nullptr))
    {
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 100, 100, 0, 0, 0);
        XSelectInput(m_display, m_window, KeyPressMask | KeyReleaseMask | StructureNotifyMask | FocusChangeMask);
        XMapRaised(m_display, m_window);
        XSync(m_display, False);
        focus();
    }
    ~FocusedWindow() { XCloseDisplay(m_display); }

    void focus()
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            XSetInputFocus(m_display, m_window, RevertToPointerRoot, CurrentTime);
            XSync(m_display, False);
            Window focus = 0;
            int revert = 0;
            XGetInputFocus(m_display, &focus, &revert);
            if (focus == m_window)
                break;
            std::this_thread::sleep_for(10ms);
        }
        keys();
    }

    struct Key
    {
        int type;
        int keycode;
        unsigned state;
    };
    const std::vector<Key>& keys()
    {
        while (XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type == KeyPress || event.type == KeyRelease)
                m_keys.push_back(Key{event.type, int(event.xkey.keycode), event.xkey.state});
            if (event.type == FocusIn || event.type == FocusOut)
                m_hasFocus = event.type == FocusIn;
        }
        return m_keys;
    }
    int presses(int keycode)
    {
        int count = 0;
        for (const Key& key : keys())
            count += key.type == KeyPress && key.keycode == keycode;
        return count;
    }
    // As the window's focus events tell it, up to the server's answer to a round trip.
    bool hasFocus()
    {
        XSync(m_display, False);
        keys();
        return m_hasFocus;
    }
    Display* display() const { return m_display; }
    unsigned long id() const { return m_window; }

private:
    Display* m_display;
    Window m_window = 0;
    std::vector<Key> m_keys;
    bool m_hasFocus = false;
};

// Right Control+Space, then the letter A: once A has reached a window, the combination's press
// has been answered.
QStringList fnSpaceThenA()
{
    return typing(
        {{xRightControl, true}, {xSpace, true}, {xSpace, false}, {xRightControl, false}, {xA, true}, {xA, false}});
}

unsigned long rootWindow()
{
    Display* display = XOpenDisplay(nullptr);
    const unsigned long root = DefaultRootWindow(display);
    XCloseDisplay(display);
    return root;
}

// What a tap reported, from its threads.
struct Recorder
{
    std::mutex mutex;
    std::vector<KeyEvent> events;
    std::vector<std::string> threadNames;
    std::vector<ForeignGrab> grabs;
    std::vector<std::pair<Combination, bool>> hotKeys;
    std::vector<Combination> unavailable;
    int timeouts = 0;

    TapHandlers handlers(std::function<bool(const KeyEvent&)> shouldConsume = {})
    {
        TapHandlers handlers;
        handlers.onEvent = [this](const KeyEvent& event) {
            std::lock_guard lock(mutex);
            events.push_back(event);
            if (threadNames.empty())
                threadNames.push_back(currentTapThreadName());
        };
        handlers.shouldConsume = std::move(shouldConsume);
        handlers.onDisabledByTimeout = [this] {
            std::lock_guard lock(mutex);
            ++timeouts;
        };
        handlers.onGrabUnavailable = [this](const Combination& combination) {
            std::lock_guard lock(mutex);
            unavailable.push_back(combination);
        };
        handlers.onForeignGrabChanged = [this](const ForeignGrab& grab) {
            std::lock_guard lock(mutex);
            grabs.push_back(grab);
        };
        handlers.onHotKey = [this](const Combination& combination, bool pressed) {
            std::lock_guard lock(mutex);
            hotKeys.emplace_back(combination, pressed);
        };
        return handlers;
    }
    template<typename T>
    T read(T Recorder::*member)
    {
        std::lock_guard lock(mutex);
        return this->*member;
    }
    std::size_t eventCount()
    {
        std::lock_guard lock(mutex);
        return events.size();
    }
};

bool fnHeld(const KeyEvent& event)
{
    return (event.flags & EventFlag::function) != 0;
}

// A stop that never returns ends the run with a message at once rather than at the test
// runner's timeout; the stopping thread stays blocked, so there is nothing to join.
void expectStopWithin(EventTap& tap, std::chrono::seconds limit)
{
    std::promise<void> stopped;
    std::future<void> done = stopped.get_future();
    std::thread stopper([&] {
        tap.stop();
        stopped.set_value();
    });
    if (done.wait_for(limit) == std::future_status::timeout) {
        std::fprintf(stderr, "FAILED: the tap's stop has not returned after %lld s\n", (long long)limit.count());
        std::fflush(stderr);
        std::_Exit(1);
    }
    stopper.join();
}

class X11KeyboardLayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!fdn::testing::hasXDisplay())
            GTEST_SKIP() << "no X display";
        layer = createX11KeyboardLayer();
        ASSERT_TRUE(layer->canCreateTaps());
    }

    // A tap that consumes Right Control+Space.
    std::unique_ptr<EventTap> fnSpaceTap(Recorder& recorder)
    {
        auto tap = layer->startEventTap("tap", recorder.handlers(fnHeld));
        if (tap)
            tap->setConsumedCombinations({{space, CarbonMask::fn}});
        return tap;
    }

    // A tap that consumes Alt+A.
    std::unique_ptr<EventTap> altATap(Recorder& recorder)
    {
        auto tap = layer->startEventTap(
            "tap", recorder.handlers([](const KeyEvent& event) { return (event.flags & EventFlag::option) != 0; }));
        if (tap)
            tap->setConsumedCombinations({{keyA, CarbonMask::option}});
        return tap;
    }

    std::unique_ptr<KeyboardLayer> layer;
};

// A number of a /proc status file by its field ("VmRSS:"); -1 when there is none.
long statusNumber(const char* file, const std::string& field)
{
    std::ifstream status(file);
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(field.size()));
    }
    return -1;
}

// How many times this thread has gone to sleep: a round trip to the X server is one.
long voluntarySwitchesOfThisThread()
{
    return statusNumber("/proc/thread-self/status", "voluntary_ctxt_switches:");
}

// The shortcuts' health check asks every 5 s, idle or not: the server's extensions do not change
// while the layer is connected, so the answer costs no round trip (two woke the idle program's
// main thread at every check).
TEST_F(X11KeyboardLayerTest, AskingWhetherTapsCanBeMadeCostsNoRoundTrip)
{
    const long before = voluntarySwitchesOfThisThread();
    ASSERT_GE(before, 0);
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(layer->canCreateTaps());
    EXPECT_LT(voluntarySwitchesOfThisThread() - before, 10);
}

TEST_F(X11KeyboardLayerTest, RightControlSpaceIsSwallowedWhileLeftControlSpaceReachesTheWindow)
{
    FocusedWindow window;
    Recorder recorder;
    auto tap = layer->startEventTap("ShortcutsKit.MainEventTap", recorder.handlers(fnHeld));
    ASSERT_NE(tap, nullptr);
    tap->setConsumedCombinations({{space, CarbonMask::fn}});

    Client typist(typing({{xRightControl, true},
                          {xSpace, true},
                          {xSpace, false},
                          {xRightControl, false},
                          {xLeftControl, true},
                          {xSpace, true}}));
    ASSERT_TRUE(typist.ready());
    // Given back a few round trips after it came, with Control still held as a hand holds it.
    ASSERT_TRUE(eventually([&] { return window.presses(xSpace) == 1; }));
    Client release(typing({{xSpace, false}, {xLeftControl, false}}));
    ASSERT_TRUE(release.ready());
    ASSERT_TRUE(eventually([&] { return recorder.eventCount() >= 8; }));
    ASSERT_TRUE(eventually([&] { return window.keys().size() >= 6; }));

    // The window got Left Control+Space only, with Control down.
    EXPECT_EQ(window.presses(xSpace), 1);
    EXPECT_EQ(window.presses(xRightControl), 1);
    for (const FocusedWindow::Key& key : window.keys()) {
        if (key.keycode == xSpace) {
            EXPECT_TRUE(key.state & ControlMask);
        }
    }

    const std::vector<KeyEvent> events = recorder.read(&Recorder::events);
    ASSERT_EQ(events.size(), 8u);
    const EventType types[] = {EventType::flagsChanged, EventType::keyDown, EventType::keyUp, EventType::flagsChanged,
                               EventType::flagsChanged, EventType::keyDown, EventType::keyUp, EventType::flagsChanged};
    const std::uint64_t leftControl = EventFlag::control | EventFlag::leftControl;
    const std::uint64_t flags[] = {EventFlag::function, EventFlag::function, EventFlag::function, 0,
                                   leftControl,         leftControl,         leftControl,         0};
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].type, types[i]) << i;
        EXPECT_EQ(events[i].flags, flags[i]) << i;
        EXPECT_EQ(events[i].sourcePid, i < 6 ? typist.pid() : release.pid()) << i;
        EXPECT_FALSE(events[i].autorepeat) << i;
    }
    EXPECT_EQ(events[1].keyCode, space);
    EXPECT_EQ(events[0].keyCode, KeyCode::fn);
    EXPECT_EQ(events[4].keyCode, KeyCode::leftControl);
    EXPECT_GE(events[1].timestampNs, events[0].timestampNs);
    EXPECT_EQ(recorder.read(&Recorder::threadNames), std::vector<std::string>{"ShortcutsKit.MainEventTap"});
    EXPECT_TRUE(tap->isEnabled());
}

TEST_F(X11KeyboardLayerTest, LockStatesDoNotLetAConsumedCombinationThrough)
{
    constexpr int xCapsLock = 66;
    constexpr int xNumLock = 77;
    FocusedWindow window;
    Recorder recorder;
    auto tap = layer->startEventTap("tap", recorder.handlers(fnHeld));
    ASSERT_NE(tap, nullptr);
    tap->setConsumedCombinations({{space, CarbonMask::fn}});
    for (int lock : {xCapsLock, xNumLock}) {
        Client typist(typing({{lock, true},
                              {lock, false},
                              {xRightControl, true},
                              {xSpace, true},
                              {xSpace, false},
                              {xRightControl, false},
                              {lock, true},
                              {lock, false}}));
        ASSERT_TRUE(typist.ready()) << lock;
        ASSERT_TRUE(eventually([&] { return window.presses(lock) == 2; })) << lock;
        EXPECT_EQ(window.presses(xSpace), 0) << lock;
    }
}

TEST_F(X11KeyboardLayerTest, AnActivationLeftUnansweredIsReplayedAndReportedAsTimeout)
{
    FocusedWindow window;
    Recorder recorder;
    auto slow = [](const KeyEvent&) {
        std::this_thread::sleep_for(200ms);
        return true;
    };
    auto tap = layer->startEventTap("tap", recorder.handlers(slow));
    ASSERT_NE(tap, nullptr);
    tap->setConsumedCombinations({{space, CarbonMask::fn}});

    Client typist(typing({{xRightControl, true}, {xSpace, true}, {xSpace, false}, {xRightControl, false}}));
    ASSERT_TRUE(typist.ready());
    ASSERT_TRUE(eventually([&] { return window.presses(xSpace) == 1; }));
    EXPECT_TRUE(eventually([&] { return recorder.read(&Recorder::timeouts) == 1; }));
    // The flush thread is the watchdog: the tap runs the record, flush and grab threads alone.
    EXPECT_EQ(fdn::testing::threadsNamed(QStringLiteral("tap")), 3);
}

// On a machine out of processes a tap's threads cannot start, all of them or the later ones: no
// tap comes out, and none of its threads is left running or waiting. Once threads start again, a
// tap starts and swallows its combination.
TEST_F(X11KeyboardLayerTest, ATapWhoseThreadsCannotStartIsNoneUntilTheyCan)
{
    FocusedWindow window;
    for (const int startable : {0, 1, 2}) {
        std::atomic<int> left{startable};
        std::atomic<bool> outOfProcesses{true};
        auto layer = createX11KeyboardLayer({}, [&](std::function<void()> body) {
            if (outOfProcesses && left-- <= 0)
                throw std::system_error(EAGAIN, std::generic_category(), "thread start");
            return std::thread(std::move(body));
        });
        Recorder recorder;
        EXPECT_EQ(layer->startEventTap("tap", recorder.handlers(fnHeld)), nullptr) << startable;
        EXPECT_EQ(fdn::testing::threadsNamed(QStringLiteral("tap")), 0) << startable;

        outOfProcesses = false;
        auto tap = layer->startEventTap("tap", recorder.handlers(fnHeld));
        ASSERT_NE(tap, nullptr) << startable;
        tap->setConsumedCombinations({{space, CarbonMask::fn}});
        Client typist(fnSpaceThenA());
        ASSERT_TRUE(typist.ready());
        ASSERT_TRUE(eventually([&] { return window.presses(xA) == startable + 1; })) << startable;
        EXPECT_EQ(window.presses(xSpace), 0) << startable;
    }
}

// The same where the kernel refuses every thread (a pids group with none to spare): no tap, at
// once, and one once threads can start again.
TEST_F(X11KeyboardLayerTest, OutOfProcessesNoTapComesAndOneStartsOnceThreadsCan)
{
    {
        fdn::testing::ProcessBudget budget;
        ASSERT_TRUE(budget.leaveNoneSpare(::getpid())) << budget.error().toStdString();
        EXPECT_EQ(layer->startEventTap("tap", TapHandlers{}), nullptr);
        EXPECT_GE(budget.refused(), 1);
    }
    auto tap = layer->startEventTap("tap", TapHandlers{});
    EXPECT_NE(tap, nullptr);
}

TEST_F(X11KeyboardLayerTest, OurOwnSyntheticKeysAreNotDelivered)
{
    Recorder recorder;
    auto tap = layer->startEventTap("tap", recorder.handlers());
    ASSERT_NE(tap, nullptr);
    Display* own = XOpenDisplay(nullptr);
    XTestFakeKeyEvent(own, xA, True, CurrentTime);
    XTestFakeKeyEvent(own, xA, False, CurrentTime);
    XSync(own, False);

    Client typist(typing({{xSpace, true}, {xSpace, false}}));
    ASSERT_TRUE(typist.ready());
    ASSERT_TRUE(eventually([&] { return recorder.eventCount() >= 2; }));
    XCloseDisplay(own);
    const std::vector<KeyEvent> events = recorder.read(&Recorder::events);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].keyCode, space);
}

TEST_F(X11KeyboardLayerTest, DuringAForeignGrabOnlyModifiersAndHotKeysComeOut)
{
    Recorder recorder;
    auto tap = layer->startEventTap("tap", recorder.handlers([](const KeyEvent&) { return true; }));
    ASSERT_NE(tap, nullptr);
    const Combination hotKey{space, CarbonMask::fn};
    tap->setHotKeyCombinations({hotKey});
    tap->setConsumedCombinations({hotKey});

    auto prompt = std::make_unique<Client>(QStringList{QStringLiteral("grab")});
    ASSERT_TRUE(prompt->ready());
    const std::int64_t holder = prompt->pid();
    ASSERT_TRUE(eventually([&] { return tap->foreignGrab().active; }));
    EXPECT_EQ(tap->foreignGrab(), (ForeignGrab{true, holder}));
    EXPECT_EQ(layer->grabKeyboard([](const KeyEvent&) {}), nullptr);

    // A password, then the hot key.
    Client typist(typing(
        {{xA, true}, {xA, false}, {xRightControl, true}, {xSpace, true}, {xSpace, false}, {xRightControl, false}}));
    ASSERT_TRUE(typist.ready());
    ASSERT_TRUE(eventually([&] { return recorder.read(&Recorder::hotKeys).size() >= 2; }));
    prompt->finish();
    ASSERT_TRUE(eventually([&] { return !tap->foreignGrab().active; }));

    const std::vector<KeyEvent> events = recorder.read(&Recorder::events);
    ASSERT_EQ(events.size(), 2u);
    for (const KeyEvent& event : events) {
        EXPECT_EQ(event.type, EventType::flagsChanged);
        EXPECT_EQ(event.keyCode, KeyCode::fn);
    }
    EXPECT_EQ(recorder.read(&Recorder::hotKeys),
              (std::vector<std::pair<Combination, bool>>{{hotKey, true}, {hotKey, false}}));
    EXPECT_EQ(recorder.read(&Recorder::grabs), (std::vector<ForeignGrab>{{true, holder}, {false, 0}}));
}

TEST_F(X11KeyboardLayerTest, AKilledGrabberEndsTheEpisodeAndLeavesNoGrab)
{
    Recorder recorder;
    auto tap = layer->startEventTap("tap", recorder.handlers());
    ASSERT_NE(tap, nullptr);
    // A core keyboard grab, and an XInput 2 grab of the master keyboard.
    for (const char* mode : {"grab", "xigrab"}) {
        Client prompt(QStringList{QString::fromLatin1(mode)});
        ASSERT_TRUE(prompt.ready()) << mode;
        ASSERT_TRUE(eventually([&] { return tap->foreignGrab().active; })) << mode;
        EXPECT_EQ(tap->foreignGrab().holderPid, prompt.pid()) << mode;
        prompt.kill();
        ASSERT_TRUE(eventually([&] { return !tap->foreignGrab().active; })) << mode;
    }

    // The keyboard is free: the recorder's grab gets it and sees the next key.
    std::vector<KeyEvent> recorded;
    FocusedWindow window;
    auto grab = layer->grabKeyboard([&](const KeyEvent& event) { recorded.push_back(event); });
    ASSERT_NE(grab, nullptr);
    // Our own grab is no foreign one.
    Client typist(typing({{xA, true}, {xA, false}}));
    ASSERT_TRUE(typist.ready());
    ASSERT_TRUE(eventually([&] { return recorded.size() == 2; }));
    EXPECT_EQ(recorded[0].keyCode, keyA);
    EXPECT_EQ(window.presses(xA), 0);
    EXPECT_FALSE(tap->foreignGrab().active);
    EXPECT_EQ(recorder.read(&Recorder::grabs).size(), 4u);
}

TEST_F(X11KeyboardLayerTest, ACombinationHeldByAnotherClientIsReportedOnceAndFreedWhenItDies)
{
    FocusedWindow window;
    auto holder = std::make_unique<Client>(
        QStringList{QStringLiteral("grabkey"), QString::number(xSpace), QString::number(ControlMask)});
    ASSERT_TRUE(holder->ready());
    Recorder recorder;
    auto tap = layer->startEventTap("tap", recorder.handlers([](const KeyEvent&) { return true; }));
    ASSERT_NE(tap, nullptr);
    const Combination taken{space, CarbonMask::control};
    tap->setConsumedCombinations({taken, {keyA, CarbonMask::command}});
    tap->setConsumedCombinations({taken});
    // Still here: the error did not end the process.
    EXPECT_EQ(recorder.read(&Recorder::unavailable), std::vector<Combination>{taken});

    holder->kill();
    holder.reset();
    auto second = layer->startEventTap("tap", recorder.handlers([](const KeyEvent&) { return true; }));
    ASSERT_NE(second, nullptr);
    second->setConsumedCombinations({taken});
    EXPECT_EQ(recorder.read(&Recorder::unavailable).size(), 1u);
    Client typist(typing({{xLeftControl, true}, {xSpace, true}, {xSpace, false}, {xLeftControl, false}}));
    ASSERT_TRUE(typist.ready());
    ASSERT_TRUE(eventually([&] { return window.keys().size() >= 2; }));
    EXPECT_EQ(window.presses(xSpace), 0);
}

// A grab that fires on an ancestor of the focus window tells that window the focus left, until
// the key is released, and a text view redraws itself for each change: the grabs are on the focus
// window itself.
TEST_F(X11KeyboardLayerTest, TheFocusedWindowKeepsTheFocusWhileAConsumedCombinationIsHeld)
{
    FocusedWindow window;
    Recorder recorder;
    auto tap = fnSpaceTap(recorder);
    ASSERT_NE(tap, nullptr);
    EXPECT_EQ(grabWindowOf(*tap), window.id());
    ASSERT_TRUE(window.hasFocus());

    Client press(typing({{xRightControl, true}, {xSpace, true}}));
    ASSERT_TRUE(press.ready());
    ASSERT_TRUE(eventually([&] { return recorder.eventCount() >= 2; }));
    EXPECT_TRUE(window.hasFocus());
    // The letter after it comes through once the combination's release has been taken.
    Client release(typing({{xSpace, false}, {xRightControl, false}, {xA, true}, {xA, false}}));
    ASSERT_TRUE(release.ready());
    ASSERT_TRUE(eventually([&] { return window.presses(xA) == 1; }));
    EXPECT_EQ(window.presses(xSpace), 0);
    EXPECT_TRUE(window.hasFocus());
    // The layer's events reach the recorder on its own delivery, which a loaded machine can leave
    // behind the letter's.
    EXPECT_TRUE(eventually([&] { return recorder.eventCount() >= 6; }));
    EXPECT_EQ(recorder.read(&Recorder::events).size(), 6u);
}

// The user lets go of the modifier and types a letter before letting go of the combination's key:
// the letter is theirs, and reaches the window once. The held key's repeats (held past the
// server's repeat delay) and its release stay ours.
TEST_F(X11KeyboardLayerTest, ALetterTypedWhileAConsumedCombinationIsHeldReachesTheWindowOnce)
{
    constexpr int xB = 56;
    FocusedWindow window;
    Recorder recorder;
    auto tap = fnSpaceTap(recorder);
    ASSERT_NE(tap, nullptr);

    Client press(typing({{xRightControl, true}, {xSpace, true}}));
    ASSERT_TRUE(press.ready());
    ASSERT_TRUE(eventually([&] { return recorder.eventCount() >= 2; }));
    std::this_thread::sleep_for(1s);
    Client rest(typing({{xRightControl, false}, {xB, true}, {xB, false}, {xSpace, false}, {xA, true}, {xA, false}}));
    ASSERT_TRUE(rest.ready());
    ASSERT_TRUE(eventually([&] { return window.presses(xA) == 1; })) << "the keyboard stayed held";
    // The letter is given back a few round trips after it came: in a burst typed by a program, a
    // key after the combination's release (which ends the grab) can reach the window first.
    ASSERT_TRUE(eventually([&] { return window.presses(xB) >= 1; }));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(window.presses(xB), 1);
    EXPECT_EQ(window.presses(xSpace), 0);
    // The letter came as typed: no modifier held.
    for (const FocusedWindow::Key& key : window.keys()) {
        if (key.keycode == xB) {
            EXPECT_EQ(key.state & (ControlMask | Mod1Mask), 0u);
        }
    }
    EXPECT_EQ(recorder.read(&Recorder::timeouts), 0);
    const std::vector<KeyEvent> events = recorder.read(&Recorder::events);
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const KeyEvent& event) { return event.autorepeat; }))
        << "the held key never repeated";
}

// Whether no group and level of the server's keyboard map gives `keycode` a symbol.
bool hasNoSymbol(Display* display, int keycode)
{
    int perKeycode = 0;
    KeySym* symbols = XGetKeyboardMapping(display, ::KeyCode(keycode), 1, &perKeycode);
    const bool none = std::all_of(symbols, symbols + perKeycode, [](KeySym symbol) { return symbol == NoSymbol; });
    XFree(symbols);
    return none;
}

// The server's keyboard map for a test: layouts and options as setxkbmap takes them, the plain US
// map again at the end.
class KeyboardMap
{
public:
    KeyboardMap(const QString& layouts, const QString& option)
        : m_set(run({QStringLiteral("-layout"), layouts, QStringLiteral("-option"), option}))
    {
    }
    ~KeyboardMap() { run({QStringLiteral("-layout"), QStringLiteral("us")}); }
    KeyboardMap(const KeyboardMap&) = delete;
    KeyboardMap& operator=(const KeyboardMap&) = delete;
    bool set() const { return m_set; }

private:
    static bool run(const QStringList& arguments)
    {
        QProcess process;
        // An empty option first clears the ones already set.
        QStringList all{QStringLiteral("-option"), QString()};
        all += arguments;
        process.start(QStringLiteral("setxkbmap"), all);
        return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
    }
    bool m_set;
};

constexpr int xLeftAlt = 64;

// A consumed combination with Alt, its key let go first as a hand does: the focused window saw Alt go
// down and nothing of the key, so Alt let go would be a tap of it there (Firefox then moves the
// keys to its menu bar). A tap of a key without a symbol reaches it while Alt is still down,
// keeping it a chord that no layout switch or desktop binding reads.
TEST_F(X11KeyboardLayerTest, AnAltCombinationLetGoKeyFirstReachesTheWindowAsAChordNotATapOfAlt)
{
    FocusedWindow window;
    Recorder recorder;
    auto tap = altATap(recorder);
    ASSERT_NE(tap, nullptr);
    ASSERT_TRUE(eventually([&] { return grabWindowOf(*tap) == window.id(); }));

    Client chord(typing({{xLeftAlt, true}, {xA, true}, {xA, false}}));
    ASSERT_TRUE(chord.ready());
    const auto released = [&](int keycode) {
        const std::vector<FocusedWindow::Key>& keys = window.keys();
        return std::any_of(keys.begin(), keys.end(), [&](const FocusedWindow::Key& key) {
            return key.type == KeyRelease && (keycode == 0 ? key.keycode != xLeftAlt : key.keycode == keycode);
        });
    };
    EXPECT_TRUE(eventually([&] { return released(0); })) << "no key came while Alt was down";
    Client letGo(typing({{xLeftAlt, false}}));
    ASSERT_TRUE(letGo.ready());
    ASSERT_TRUE(eventually([&] { return released(xLeftAlt); }));
    const std::vector<FocusedWindow::Key>& keys = window.keys();
    ASSERT_EQ(keys.size(), 4u);
    const int mask = keys[1].keycode;
    EXPECT_TRUE(hasNoSymbol(window.display(), mask)) << "keycode " << mask;
    std::vector<std::pair<int, int>> seen;
    for (const FocusedWindow::Key& key : keys)
        seen.emplace_back(key.type, key.keycode);
    const std::vector<std::pair<int, int>> chordKeys{
        {KeyPress, xLeftAlt}, {KeyPress, mask}, {KeyRelease, mask}, {KeyRelease, xLeftAlt}};
    EXPECT_EQ(seen, chordKeys);
}

// A user whose layouts switch with Ctrl+Alt (US and German) presses the Alt+A shortcut, briefly
// or held past the key's repeat, then types Y: the chord kept for Alt switched no layout, so the
// window gets the US letter, and no key event it saw came in the other layout's group.
class AltShortcutWithCtrlAltLayoutSwitch : public X11KeyboardLayerTest,
                                           public ::testing::WithParamInterface<std::chrono::milliseconds>
{
};

TEST_P(AltShortcutWithCtrlAltLayoutSwitch, LeavesTheLayoutAsItWas)
{
    constexpr int xY = 29; // Z in the German layout
    KeyboardMap map(QStringLiteral("us,de"), QStringLiteral("grp:ctrl_alt_toggle"));
    ASSERT_TRUE(map.set());
    FocusedWindow window;
    Recorder recorder;
    auto tap = altATap(recorder);
    ASSERT_NE(tap, nullptr);
    ASSERT_TRUE(eventually([&] { return grabWindowOf(*tap) == window.id(); }));

    Client press(typing({{xLeftAlt, true}, {xA, true}}));
    ASSERT_TRUE(press.ready());
    // How long the hand holds the keys.
    std::this_thread::sleep_for(GetParam());
    Client letGoOfA(typing({{xA, false}}));
    ASSERT_TRUE(letGoOfA.ready());
    // Alt is let go of after the chord's key has come, as a hand's lags behind the letter's.
    EXPECT_TRUE(eventually([&] { return !window.keys().empty() && window.keys().back().type == KeyRelease; }));
    Client letGoOfAlt(typing({{xLeftAlt, false}}));
    ASSERT_TRUE(letGoOfAlt.ready());
    ASSERT_TRUE(eventually([&] { return recorder.eventCount() >= 4; }));
    Client letter(typing({{xY, true}, {xY, false}}));
    ASSERT_TRUE(letter.ready());
    ASSERT_TRUE(eventually([&] { return window.presses(xY) == 1; }));
    for (const FocusedWindow::Key& key : window.keys()) {
        EXPECT_EQ(XkbGroupForCoreState(key.state), 0) << "key " << key.keycode << " came in the other layout";
        EXPECT_NE(key.keycode, xLeftControl);
        if (key.keycode == xY && key.type == KeyPress) {
            EXPECT_EQ(XkbKeycodeToKeysym(window.display(), ::KeyCode(xY), XkbGroupForCoreState(key.state), 0), XK_y);
        }
    }
    XkbStateRec state{};
    ASSERT_EQ(XkbGetState(window.display(), XkbUseCoreKbd, &state), Success);
    EXPECT_EQ(state.group, 0);
    // The shortcut's letter stayed ours, its repeats too.
    EXPECT_EQ(window.presses(xA), 0);
    EXPECT_EQ(recorder.read(&Recorder::timeouts), 0);
}

INSTANTIATE_TEST_SUITE_P(HeldFor, AltShortcutWithCtrlAltLayoutSwitch, ::testing::Values(0ms, 700ms, 1500ms),
                         [](const ::testing::TestParamInfo<std::chrono::milliseconds>& param) {
    return std::to_string(param.param.count()) + "ms";
});

std::size_t releasesOfA(Recorder& recorder)
{
    std::lock_guard lock(recorder.mutex);
    return std::size_t(std::count_if(recorder.events.begin(), recorder.events.end(), [](const KeyEvent& event) {
        return event.type == EventType::keyUp && event.keyCode == keyA;
    }));
}

// The keys the focused window saw for one Alt+A let go key first, from its `from`th key on. Alt
// is let go of once the tap has seen A's release and, where a key keeps the chord (`masked`), the
// window that key's release: a hand's lags behind the letter's.
std::vector<FocusedWindow::Key> altAChord(FocusedWindow& window, Recorder& recorder, std::size_t from, bool masked)
{
    const std::size_t released = releasesOfA(recorder);
    Client chord(typing({{xLeftAlt, true}, {xA, true}, {xA, false}}));
    EXPECT_TRUE(chord.ready());
    EXPECT_TRUE(eventually([&] { return releasesOfA(recorder) > released; })) << "the tap never saw A let go";
    if (masked) {
        EXPECT_TRUE(eventually([&] {
            return window.keys().size() > from + 1 && window.keys().back().type == KeyRelease;
        })) << "no key came while Alt was down";
    }
    Client letGo(typing({{xLeftAlt, false}}));
    EXPECT_TRUE(letGo.ready());
    EXPECT_TRUE(eventually([&] {
        const std::vector<FocusedWindow::Key>& keys = window.keys();
        return keys.size() > from && keys.back().type == KeyRelease && keys.back().keycode == xLeftAlt;
    })) << "Alt's release never came";
    const std::vector<FocusedWindow::Key>& keys = window.keys();
    return {keys.begin() + std::ptrdiff_t(std::min(from, keys.size())), keys.end()};
}

bool assignSymbol(const std::vector<int>& keycodes, const QString& symbol)
{
    QStringList arguments;
    for (const int keycode : keycodes)
        arguments << QStringLiteral("-e") << QStringLiteral("keycode %1 = %2").arg(keycode).arg(symbol);
    QProcess xmodmap;
    xmodmap.start(QStringLiteral("xmodmap"), arguments);
    return xmodmap.waitForFinished(10000) && xmodmap.exitStatus() == QProcess::NormalExit && xmodmap.exitCode() == 0;
}

// The warnings logged while it lives, from any thread.
class LoggedWarnings
{
public:
    LoggedWarnings() : m_previous(qInstallMessageHandler(&LoggedWarnings::record)) {}
    ~LoggedWarnings() { qInstallMessageHandler(m_previous); }
    LoggedWarnings(const LoggedWarnings&) = delete;
    LoggedWarnings& operator=(const LoggedWarnings&) = delete;

    bool contain(const QString& text)
    {
        std::lock_guard lock(mutex());
        return std::any_of(logged().begin(), logged().end(), [&](const QString& line) { return line.contains(text); });
    }

private:
    static void record(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        std::lock_guard lock(mutex());
        if (type == QtWarningMsg)
            logged().append(text);
    }
    static std::mutex& mutex()
    {
        static std::mutex shared;
        return shared;
    }
    static QStringList& logged()
    {
        static QStringList lines;
        return lines;
    }
    QtMessageHandler m_previous;
};

// The keyboard map changes after the tap started, the layouts switching with Ctrl+Alt: the key
// that kept Alt a chord is given a layout switch of its own, or every key without a symbol is.
struct MapChangeCase
{
    const char* name;
    bool everyFreeKey;
    // Whether a key without a symbol is left to keep the chord.
    bool masked;
    // Said where none is.
    bool toldNoKeyIsFree;
};

class AltShortcutAfterAMapChange : public X11KeyboardLayerTest, public ::testing::WithParamInterface<MapChangeCase>
{
};

TEST_P(AltShortcutAfterAMapChange, LeavesTheLayoutAsItWasAndSendsNoSymbol)
{
    KeyboardMap map(QStringLiteral("us,de"), QStringLiteral("grp:ctrl_alt_toggle"));
    ASSERT_TRUE(map.set());
    LoggedWarnings warnings;
    FocusedWindow window;
    Recorder recorder;
    auto tap = altATap(recorder);
    ASSERT_NE(tap, nullptr);
    ASSERT_TRUE(eventually([&] { return grabWindowOf(*tap) == window.id(); }));

    const std::vector<FocusedWindow::Key> first = altAChord(window, recorder, 0, true);
    ASSERT_EQ(first.size(), 4u);
    const int picked = first[1].keycode;
    ASSERT_TRUE(hasNoSymbol(window.display(), picked));
    std::vector<int> changed{picked};
    if (GetParam().everyFreeKey) {
        for (int keycode = 8; keycode < 256; ++keycode) {
            if (keycode != picked && hasNoSymbol(window.display(), keycode))
                changed.push_back(keycode);
        }
    }
    ASSERT_TRUE(assignSymbol(changed, QStringLiteral("ISO_Next_Group")));
    ASSERT_FALSE(hasNoSymbol(window.display(), picked));

    const std::vector<FocusedWindow::Key> second = altAChord(window, recorder, first.size(), GetParam().masked);
    EXPECT_EQ(second.size(), GetParam().masked ? 4u : 2u);
    for (const FocusedWindow::Key& key : second) {
        EXPECT_TRUE(key.keycode == xLeftAlt || hasNoSymbol(window.display(), key.keycode))
            << "keycode " << key.keycode << " came with a symbol";
        EXPECT_EQ(XkbGroupForCoreState(key.state), 0) << "key " << key.keycode << " came in the other layout";
    }
    XkbStateRec state{};
    ASSERT_EQ(XkbGetState(window.display(), XkbUseCoreKbd, &state), Success);
    EXPECT_EQ(state.group, 0) << "the layout switched";
    EXPECT_EQ(window.presses(xA), 0);
    EXPECT_EQ(warnings.contain(QStringLiteral("No key code is free of meaning")), GetParam().toldNoKeyIsFree);
}

INSTANTIATE_TEST_SUITE_P(MapChange, AltShortcutAfterAMapChange,
                         ::testing::Values(MapChangeCase{"ThePickedKeyGetsALayoutSwitch", false, true, false},
                                           MapChangeCase{"EveryKeyWithoutASymbolGetsOne", true, false, true}),
                         [](const ::testing::TestParamInfo<MapChangeCase>& param) { return param.param.name; });

// The test client's tap in a process stopped as Ctrl+Z stops it, resumed at the latest at the end.
class StoppedTap
{
public:
    StoppedTap() : m_stopped(m_client.ready() && ::kill(pid_t(m_client.pid()), SIGSTOP) == 0) {}
    ~StoppedTap() { resume(); }
    StoppedTap(const StoppedTap&) = delete;
    StoppedTap& operator=(const StoppedTap&) = delete;

    bool stopped() const { return m_stopped; }
    bool resume()
    {
        m_stopped = false;
        return ::kill(pid_t(m_client.pid()), SIGCONT) == 0;
    }

private:
    Client m_client{QStringList{QStringLiteral("tap")}};
    bool m_stopped;
};

// A process holding a tap may stop (Ctrl+Z in its terminal, a debugger) or hang: the keyboard is
// its only for the press of a consumed combination, and the keys after it reach their window
// while that process still does nothing.
TEST_F(X11KeyboardLayerTest, AStoppedTapTakesTheKeysOfOnePressAndNoMore)
{
    FocusedWindow window;
    StoppedTap tapping;
    ASSERT_TRUE(tapping.stopped());

    Client typist(fnSpaceThenA());
    ASSERT_TRUE(typist.ready());
    EXPECT_TRUE(eventually([&] { return window.presses(xA) == 1; })) << "the keyboard stayed with the stopped tap";
    EXPECT_EQ(window.presses(xSpace), 0);
}

// Stopped while its grab takes a hold's keys (a letter typed after Right Control was let go of a
// held Right Control+Space), a tap resumed seconds later gives that letter to no window: not to
// the one the focus went to meanwhile, not late to the one it was typed in. A key typed during a
// hold after the resume is still given back, which shows the tap has gone past the old ones.
TEST_F(X11KeyboardLayerTest, AResumedTapGivesTheKeysItTookWhileStoppedToNoWindow)
{
    constexpr int xB = 56;
    constexpr int xC = 54;
    constexpr int xG = 42;
    for (const bool focusMoved : {true, false}) {
        SCOPED_TRACE(focusMoved ? "the focus moved to another window" : "the focus stayed");
        FocusedWindow typedIn;
        StoppedTap tapping;
        ASSERT_TRUE(tapping.stopped());

        Client held(typing(
            {{xRightControl, true}, {xSpace, true}, {xRightControl, false}, {xB, true}, {xB, false}, {xSpace, false}}));
        ASSERT_TRUE(held.ready());
        std::unique_ptr<FocusedWindow> other;
        if (focusMoved) {
            other = std::make_unique<FocusedWindow>();
            Client typist(typing({{xG, true}, {xG, false}}));
            ASSERT_TRUE(typist.ready());
            ASSERT_TRUE(eventually([&] { return other->presses(xG) == 1; })) << "the keyboard stayed held";
        }
        std::this_thread::sleep_for(1500ms);
        ASSERT_TRUE(tapping.resume());

        FocusedWindow& focus = other ? *other : typedIn;
        // Typed as a hand types it, the letter's release apart from its press.
        Client later(typing({{xRightControl, true}, {xSpace, true}, {xRightControl, false}, {xC, true}}));
        ASSERT_TRUE(later.ready());
        std::this_thread::sleep_for(40ms);
        Client laterRest(typing({{xC, false}, {xSpace, false}}));
        ASSERT_TRUE(laterRest.ready());
        ASSERT_TRUE(eventually([&] { return focus.presses(xC) == 1; })) << "a key of a hold was not given back";
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(typedIn.presses(xB), 0) << "given late to the window it was typed in";
        if (other) {
            EXPECT_EQ(other->presses(xB), 0) << "given to the window the focus went to";
        }
        EXPECT_EQ(focus.presses(xSpace), 0);
    }
}

TEST_F(X11KeyboardLayerTest, TheGrabsFollowTheFocusFromWindowToWindowAndToTheRoot)
{
    FocusedWindow first;
    Recorder recorder;
    auto tap = fnSpaceTap(recorder);
    ASSERT_NE(tap, nullptr);
    const auto typeBoth = [] { return std::make_unique<Client>(fnSpaceThenA()); };

    auto second = std::make_unique<FocusedWindow>();
    ASSERT_TRUE(eventually([&] { return grabWindowOf(*tap) == second->id(); }));
    auto typist = typeBoth();
    ASSERT_TRUE(typist->ready());
    ASSERT_TRUE(eventually([&] { return second->presses(xA) == 1; }));
    EXPECT_EQ(second->presses(xSpace), 0);
    EXPECT_EQ(first.keys().size(), 0u);

    // Its window gone, the focus goes back to the pointer root, and the grabs to the root. The
    // window took its grabs and the tap's selection along: it is asked nothing more (each request a
    // BadWindow), as our main window is not when it closes with the focus.
    const std::optional<int> errors = grabConnectionErrorsOf(*tap);
    ASSERT_TRUE(errors);
    second.reset();
    ASSERT_TRUE(eventually([&] { return grabWindowOf(*tap) == rootWindow(); }));
    first.focus();
    ASSERT_TRUE(eventually([&] { return grabWindowOf(*tap) == first.id(); }));
    EXPECT_EQ(grabConnectionErrorsOf(*tap), errors) << "the destroyed window was asked more";
    typist = typeBoth();
    ASSERT_TRUE(typist->ready());
    ASSERT_TRUE(eventually([&] { return first.presses(xA) == 1; }));
    EXPECT_EQ(first.presses(xSpace), 0);
    EXPECT_EQ(recorder.read(&Recorder::timeouts), 0);
}

TEST_F(X11KeyboardLayerTest, ACombinationAnotherClientHoldsOnTheFocusWindowIsTakenOnTheRoot)
{
    FocusedWindow window;
    Client holder(QStringList{QStringLiteral("grabkey"), QString::number(xSpace), QString::number(ControlMask),
                              QString::number(window.id())});
    ASSERT_TRUE(holder.ready());
    Recorder recorder;
    auto tap = layer->startEventTap("tap", recorder.handlers([](const KeyEvent&) { return true; }));
    ASSERT_NE(tap, nullptr);
    tap->setConsumedCombinations({{space, CarbonMask::control}});
    EXPECT_EQ(grabWindowOf(*tap), rootWindow());
    EXPECT_TRUE(recorder.read(&Recorder::unavailable).empty());

    Client typist(typing(
        {{xLeftControl, true}, {xSpace, true}, {xSpace, false}, {xLeftControl, false}, {xA, true}, {xA, false}}));
    ASSERT_TRUE(typist.ready());
    ASSERT_TRUE(eventually([&] { return window.presses(xA) == 1; }));
    EXPECT_EQ(window.presses(xSpace), 0);
}

// A held combination's grab ends with its window, and its release never reaches the tap: the next
// press is still answered at once.
TEST_F(X11KeyboardLayerTest, ACombinationHeldWhileItsWindowGoesAwayLeavesTheNextOneAnswered)
{
    FocusedWindow first;
    Recorder recorder;
    auto tap = fnSpaceTap(recorder);
    ASSERT_NE(tap, nullptr);
    auto second = std::make_unique<FocusedWindow>();
    ASSERT_TRUE(eventually([&] { return grabWindowOf(*tap) == second->id(); }));

    Client press(typing({{xRightControl, true}, {xSpace, true}}));
    ASSERT_TRUE(press.ready());
    ASSERT_TRUE(eventually([&] { return recorder.eventCount() >= 2; }));
    second.reset();
    Client release(typing({{xSpace, false}, {xRightControl, false}}));
    ASSERT_TRUE(release.ready());
    first.focus();
    ASSERT_TRUE(eventually([&] { return grabWindowOf(*tap) == first.id(); }));

    Client again(fnSpaceThenA());
    ASSERT_TRUE(again.ready());
    ASSERT_TRUE(eventually([&] { return first.presses(xA) == 1; }));
    EXPECT_EQ(first.presses(xSpace), 0);
    EXPECT_EQ(recorder.read(&Recorder::timeouts), 0);
}

TEST_F(X11KeyboardLayerTest, ATapStoppedAsSoonAsItStartedStops)
{
    for (int round = 0; round < 40; ++round) {
        auto tap = layer->startEventTap("tap", TapHandlers{});
        ASSERT_TRUE(tap);
        expectStopWithin(*tap, 5s);
    }
}

TEST_F(X11KeyboardLayerTest, QueriesReadTheServersKeyState)
{
    Client typist(typing({{xRightControl, true}, {xA, true}}));
    ASSERT_TRUE(typist.ready());
    EXPECT_TRUE(layer->isKeyDown(keyA));
    EXPECT_TRUE(layer->isKeyDown(KeyCode::fn));
    EXPECT_FALSE(layer->isKeyDown(space));
    EXPECT_EQ(layer->currentFlags() & ~EventFlag::capsLock, EventFlag::function);
    const double idleAfterTyping = layer->secondsSinceLastKeyboardEvent();
    EXPECT_LT(idleAfterTyping, 1.0);
    std::this_thread::sleep_for(300ms);
    EXPECT_GE(layer->secondsSinceLastKeyboardEvent(), idleAfterTyping + 0.25);
    Client release(typing({{xA, false}, {xRightControl, false}}));
    ASSERT_TRUE(release.ready());
    EXPECT_FALSE(layer->isKeyDown(keyA));
    EXPECT_EQ(layer->currentFlags() & ~EventFlag::capsLock, 0u);
}

TEST_F(X11KeyboardLayerTest, AListenerHearsKeysOnTheSubscribingThreadWithoutTakingThem)
{
    FocusedWindow window;
    std::vector<KeyEvent> heard;
    std::vector<std::thread::id> threads;
    auto subscription = layer->listen([&](const KeyEvent& event) {
        heard.push_back(event);
        threads.push_back(std::this_thread::get_id());
    });
    ASSERT_NE(subscription, nullptr);
    Client typist(typing({{xA, true}, {xA, false}}));
    ASSERT_TRUE(typist.ready());
    ASSERT_TRUE(eventually([&] { return heard.size() == 2; }));
    EXPECT_EQ(heard[0].type, EventType::keyDown);
    EXPECT_EQ(heard[0].keyCode, keyA);
    EXPECT_EQ(threads[0], std::this_thread::get_id());
    EXPECT_TRUE(eventually([&] { return window.presses(xA) == 1; }));
}

long residentKilobytes()
{
    return std::max(0L, statusNumber("/proc/self/status", "VmRSS:"));
}

// The server's RECORD extension itself drops some device events of such a burst now and then
// (none in most runs, up to 6 % in some, on Xvfb; the FakeInput requests of the same burst all
// arrive, and the blocking and asynchronous enables lose alike), so what is checked is
// what the layer controls: nothing withheld from the window, nothing duplicated, every event
// attributed to the typing client, memory bounded.
TEST_F(X11KeyboardLayerTest, ABurstOfTenThousandKeysReachesTheWindowAndKeepsAttributionAndMemoryBounded)
{
    // A stress run: under the whole suite's load the X server can starve the typist past every
    // limit, so it runs on request (VORELA_STRESS_TESTS=1 scripts/test -R ABurst).
    if (!qEnvironmentVariableIsSet("VORELA_STRESS_TESTS"))
        GTEST_SKIP() << "stress test: set VORELA_STRESS_TESTS=1 to run it";
    FocusedWindow window;
    Recorder recorder;
    auto tap = layer->startEventTap("tap", recorder.handlers(fnHeld));
    ASSERT_NE(tap, nullptr);
    tap->setConsumedCombinations({{space, CarbonMask::fn}, {keyA, CarbonMask::fn}});
    const long before = residentKilobytes();

    Client typist(QStringList{QStringLiteral("burst"), QStringLiteral("10000"), QString::number(xA)});
    ASSERT_TRUE(typist.ready());
    ASSERT_TRUE(eventuallyWithin(30s, [&] { return window.presses(xA) == 10000; }));
    ASSERT_TRUE(eventuallyWithin(30s, [&] { return recorder.eventCount() >= 18000; }));
    std::this_thread::sleep_for(100ms);

    const std::vector<KeyEvent> events = recorder.read(&Recorder::events);
    EXPECT_LE(events.size(), 20000u);
    int downs = 0;
    int wrong = 0;
    for (const KeyEvent& event : events) {
        downs += event.type == EventType::keyDown;
        wrong += event.keyCode != keyA || event.sourcePid != typist.pid() || event.flags != 0;
    }
    EXPECT_LE(downs, 10000);
    EXPECT_EQ(wrong, 0);
    // The recorded events themselves take ~1 MB; the layer keeps nothing per key. The address
    // and thread sanitizers hold freed memory and shadow memory, so there the resident size
    // says nothing (the leak check covers what is kept).
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_LT(residentKilobytes() - before, 16 * 1024);
#else
    (void)before;
#endif
}

} // namespace
} // namespace Platform::Keyboard
