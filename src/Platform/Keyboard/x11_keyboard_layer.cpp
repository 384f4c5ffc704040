// The keyboard layer on X11.
//
// A tap is three threads over connections of its own:
// - the record thread runs a blocking XRecord context (device key events, XTEST FakeInput
//   requests, keyboard grab and ungrab requests, client starts and deaths) and asks X-Resource
//   for client pids on a query connection;
// - the flush thread drains a control connection that selects key events on the root and makes
//   a round trip when recorded data may be waiting (the server hands recorded data over only
//   when it flushes some client); it is also the watchdog that gives an activation undecided
//   for 50 ms back to its window;
// - the grab thread holds the passive grabs of the consumed combinations on the focus window
//   (moved with the focus), follows the physical keys through XI2 raw events on the same
//   connection (so the sides at an activation are known without a round trip), decides each
//   activation and each key pressed during the hold a swallowed one starts, and gives back to
//   their window, ungrabbed and sent again through XTest, the keys that are not ours.
//
// The grabs are asynchronous: the server never waits for us, and ends the grab at the release
// of its key, so a stopped or hung process takes at most the keys of one press (a sync grab left
// every application without a keyboard until we answered).
//
// The record and flush threads are X11::KeyRecorder (x11_key_recorder_p.h), its decoding
// X11::RecordDecoder (x11_record_decoder_p.h); the grab thread is X11::KeyGrabs
// (x11_key_grabs_p.h) over X11::GrabConnection (x11_grab_connection_p.h); what the threads tell
// one another is X11::TapSignals; the connections, their error handling and the server queries
// are in x11_connection_p.h. The tap here starts and stops them and hands on what they hear.

#include "Platform/Keyboard/x11_keyboard_layer.h"

#include "Platform/Keyboard/key_state_tracker.h"
#include "Platform/Keyboard/keyboard_layer.h"
#include "Platform/Keyboard/x11_connection_p.h"
#include "Platform/Keyboard/x11_focus_out_filters_p.h"
#include "Platform/Keyboard/x11_key_grabs_p.h"
#include "Platform/Keyboard/x11_key_recorder_p.h"
#include "Platform/Keyboard/x11_tap_signals_p.h"

#include "Foundation/executor.h"

#include <QLoggingCategory>
#include <QObject>
#include <QSocketNotifier>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace Platform::Keyboard {

namespace {

Q_LOGGING_CATEGORY(lcX11Keyboard, "vorela.keyboard.x11")

using namespace X11;

// ---------------------------------------------------------------------------------------------

class X11EventTap final : public EventTap
{
public:
    X11EventTap(std::string displayName, std::string threadName, TapHandlers handlers,
                std::shared_ptr<PassiveGrabFocusGuard> focusGuard, const ThreadStarter& startThread)
        : m_displayName(displayName)
        , m_focusGuard(std::move(focusGuard))
        , m_threadName(std::move(threadName))
        , m_handlers(std::move(handlers))
        , m_recorder(m_signals, m_threadName, recorderHandlers())
        , m_grabs(m_signals, m_threadName, m_handlers)
    {
        if (!m_recorder.open(displayName) || !m_grabs.open(displayName))
            return;
        if (!m_recorder.createContext())
            return;
        m_grabs.setUp(m_recorder.xiOpcode());
        m_recorder.setUp();

        if (!startThreads(startThread))
            return;
        // Keys typed before the server has enabled the context are never recorded: a tap is
        // handed out only once it records.
        m_recorder.waitUntilRecording(std::chrono::seconds(2));
        m_started = true;
    }

    ~X11EventTap() override { stop(); }

    bool started() const { return m_started; }
    // Why the tap did not start when a thread of it could not; empty otherwise.
    const std::string& threadStartProblem() const { return m_threadStartProblem; }
    std::optional<std::chrono::nanoseconds> lastAnswerLatency() const { return m_grabs.lastAnswerLatency(); }

    std::string threadName() const override { return m_threadName; }
    bool isEnabled() const override { return m_signals.enabled.load() && m_signals.recordRunning.load(); }
    void setEnabled(bool enabled) override { m_signals.enabled.store(enabled); }

    void stop() override
    {
        std::call_once(m_stopOnce, [this] {
            m_focusGuard->remove(this);
            m_signals.stopping = true;
            m_signals.flushWake.signal();
            m_signals.grabWake.signal();
            for (std::thread* thread : {&m_flushThread, &m_recordThread, &m_grabThread}) {
                if (thread->joinable())
                    thread->join();
            }
            m_signals.recordRunning = false;
            m_grabs.release();
            m_recorder.freeContext();
        });
    }

    void setConsumedCombinations(const std::vector<Combination>& combinations) override
    {
        if (!m_started)
            return;
        const std::vector<Combination> unavailable = m_grabs.setConsumedCombinations(combinations,
                                                                                     [this](std::set<int> keycodes) {
            m_focusGuard->setKeycodes(this, std::move(keycodes), m_displayName);
        });
        // The round trips above may have queued events the grab thread has not polled for.
        m_signals.grabWake.signal();
        if (m_handlers.onGrabUnavailable) {
            for (const Combination& combination : unavailable)
                m_handlers.onGrabUnavailable(combination);
        }
    }

    std::optional<unsigned long> grabWindow() const
    {
        if (!m_started)
            return std::nullopt;
        return m_grabs.grabWindow();
    }

    int grabConnectionErrors() const { return m_grabs.grabConnectionErrors(); }

    void setHotKeyCombinations(const std::vector<Combination>& combinations) override
    {
        std::lock_guard lock(m_stateMutex);
        m_hotKeys = std::set<Combination>(combinations.begin(), combinations.end());
    }

    ForeignGrab foreignGrab() const override
    {
        std::lock_guard lock(m_stateMutex);
        return m_foreignState;
    }

private:
    // The flush thread first: it is the one that ends the record thread's blocking enable. Those
    // that started are ended by stop().
    bool startThreads(const ThreadStarter& startThread)
    {
        const auto start = [&](std::thread& thread, std::function<void()> body) {
            try {
                thread = startThread(std::move(body));
                return true;
            } catch (const std::system_error& error) {
                m_threadStartProblem = error.what();
                return false;
            }
        };
        m_signals.recordRunning = true;
        if (!start(m_flushThread, [this] { m_recorder.flushLoop(); })) {
            m_signals.recordRunning = false;
            return false;
        }
        if (!start(m_recordThread, [this] { m_recorder.recordLoop(); })) {
            m_signals.recordRunning = false;
            m_signals.flushWake.signal();
            return false;
        }
        return start(m_grabThread, [this] { m_grabs.grabLoop(); });
    }

    KeyRecorder::Handlers recorderHandlers()
    {
        KeyRecorder::Handlers handlers;
        handlers.onKeyEvent = [this](const KeyEvent& event) {
            if (m_signals.enabled.load())
                deliver(event);
        };
        handlers.onForeignGrabChanged = [this](const ForeignGrab& change) { apply(change); };
        handlers.untilActivationDeadline = [this](int timeout) { return m_grabs.untilActivationDeadline(timeout); };
        handlers.answerOverdueActivation = [this] { m_grabs.answerOverdueActivation(); };
        return handlers;
    }

    // On the record thread: every key event, or, while another client holds the keyboard, its
    // modifier changes and the registered hot keys only.
    void deliver(const KeyEvent& event)
    {
        bool foreign = false;
        std::optional<std::pair<Combination, bool>> hotKey;
        {
            std::lock_guard lock(m_stateMutex);
            foreign = m_foreignState.active;
            if (foreign && event.type == EventType::keyDown) {
                const Combination combination{event.keyCode, carbonModifiersOf(event.flags)};
                if (m_hotKeys.contains(combination)) {
                    m_hotKeysDown[event.keyCode] = combination;
                    if (!event.autorepeat)
                        hotKey.emplace(combination, true);
                }
            } else if (foreign && event.type == EventType::keyUp) {
                if (const auto down = m_hotKeysDown.find(event.keyCode); down != m_hotKeysDown.end()) {
                    hotKey.emplace(down->second, false);
                    m_hotKeysDown.erase(down);
                }
            }
        }
        if (!foreign || event.type == EventType::flagsChanged) {
            if (m_handlers.onEvent)
                m_handlers.onEvent(event);
        } else if (hotKey && m_handlers.onHotKey) {
            m_handlers.onHotKey(hotKey->first, hotKey->second);
        }
    }

    void apply(const ForeignGrab& change)
    {
        {
            std::lock_guard lock(m_stateMutex);
            m_foreignState = change;
            m_hotKeysDown.clear();
        }
        m_signals.foreignActive = change.active;
        if (m_handlers.onForeignGrabChanged)
            m_handlers.onForeignGrabChanged(change);
    }

    const std::string m_displayName;
    const std::shared_ptr<PassiveGrabFocusGuard> m_focusGuard;
    const std::string m_threadName;
    const TapHandlers m_handlers;
    bool m_started = false;
    std::string m_threadStartProblem;
    std::once_flag m_stopOnce;
    TapSignals m_signals;
    KeyRecorder m_recorder;
    KeyGrabs m_grabs;

    // Shared with the caller's thread.
    mutable std::mutex m_stateMutex;
    ForeignGrab m_foreignState;
    std::set<Combination> m_hotKeys;
    std::map<int, Combination> m_hotKeysDown;

    std::thread m_recordThread;
    std::thread m_flushThread;
    std::thread m_grabThread;
};

// ---------------------------------------------------------------------------------------------

// Events of a private connection read on the thread that created it.
class X11KeyboardGrab final : public KeyboardGrab
{
public:
    X11KeyboardGrab(DisplayPtr display, std::function<void(const KeyEvent&)> onEvent,
                    std::unique_ptr<GrabFocusOutFilter> focusOutFilter)
        : m_display(std::move(display))
        , m_onEvent(std::move(onEvent))
        , m_notifier(ConnectionNumber(m_display.get()), QSocketNotifier::Read)
        , m_focusOutFilter(std::move(focusOutFilter))
    {
        m_tracker.reset(keysDownOn(m_display.get()), capsLockedOn(m_display.get()));
        QObject::connect(&m_notifier, &QSocketNotifier::activated, [this] { drain(); });
        // Events the grab's round trip already read sit in Xlib's queue, unseen by the notifier.
        QMetaObject::invokeMethod(
            &m_notifier, [this] { drain(); }, Qt::QueuedConnection);
    }
    ~X11KeyboardGrab() override
    {
        m_notifier.setEnabled(false);
        XUngrabKeyboard(m_display.get(), CurrentTime);
        XSync(m_display.get(), False);
    }

    void drain()
    {
        while (XPending(m_display.get()) > 0) {
            XEvent event;
            XNextEvent(m_display.get(), &event);
            if (event.type != KeyPress && event.type != KeyRelease)
                continue;
            if (auto key = m_tracker.handle(int(event.xkey.keycode), event.type == KeyPress,
                                            std::uint32_t(event.xkey.time), 0))
                m_onEvent(*key);
        }
    }

private:
    DisplayPtr m_display;
    std::function<void(const KeyEvent&)> m_onEvent;
    KeyStateTracker m_tracker;
    QSocketNotifier m_notifier;
    std::unique_ptr<GrabFocusOutFilter> m_focusOutFilter;
};

// A tap of its own whose events hop to the subscribing thread.
class X11Subscription final : public KeyboardSubscription
{
public:
    using Handler = std::function<void(const KeyEvent&)>;
    explicit X11Subscription(Handler onEvent) : m_onEvent(std::make_shared<Handler>(std::move(onEvent))) {}
    void setTap(std::unique_ptr<X11EventTap> tap) { m_tap = std::move(tap); }
    ~X11Subscription() override
    {
        if (m_tap)
            m_tap->stop();
    }
    // Events still queued for the subscribing thread find it gone once the subscription ends.
    std::weak_ptr<Handler> handler() const { return m_onEvent; }

private:
    std::shared_ptr<Handler> m_onEvent;
    std::unique_ptr<X11EventTap> m_tap;
};

class X11KeyboardLayer final : public KeyboardLayer
{
public:
    X11KeyboardLayer(std::string display, ThreadStarter startThread)
        : m_displayName(std::move(display))
        , m_startThread(std::move(startThread))
    {
        m_query = openDisplay(m_displayName);
        if (!m_query)
            return;
        int opcode = 0;
        int event = 0;
        int error = 0;
        int major = XkbMajorVersion;
        int minor = XkbMinorVersion;
        XkbQueryExtension(m_query.get(), &opcode, &event, &error, &major, &minor);
        // A server's extensions stay as they are for the connection's life: asked once, not at
        // each health check.
        m_tapsPossible = XQueryExtension(m_query.get(), "RECORD", &opcode, &event, &error)
            && XQueryExtension(m_query.get(), "XTEST", &opcode, &event, &error);
        findIdleCounter();
    }

    bool canCreateTaps() override { return m_tapsPossible; }

    std::unique_ptr<EventTap> startEventTap(const std::string& threadName, TapHandlers handlers) override
    {
        auto tap = std::make_unique<X11EventTap>(m_displayName, threadName, std::move(handlers), m_focusGuard,
                                                 m_startThread);
        if (!tap->started()) {
            reportThreadStartProblem(threadName, *tap);
            return nullptr;
        }
        return tap;
    }

    std::uint64_t currentFlags() override
    {
        std::lock_guard lock(m_queryMutex);
        if (!m_query)
            return 0;
        KeyStateTracker tracker;
        tracker.reset(keysDownOn(m_query.get()), capsLockedOn(m_query.get()));
        return tracker.flags();
    }

    bool isKeyDown(int keyCode) override
    {
        const std::optional<int> x = xKeycodeOfDesignKeyCode(keyCode);
        std::lock_guard lock(m_queryMutex);
        return m_query && x && keysDownOn(m_query.get()).test(std::size_t(*x));
    }

    double secondsSinceLastKeyboardEvent() override
    {
        std::lock_guard lock(m_queryMutex);
        if (!m_query)
            return 0;
        const std::optional<std::uint64_t> milliseconds = counterValue(m_query.get(), m_idleCounter);
        return milliseconds ? double(*milliseconds) / 1000.0 : 0;
    }

    std::unique_ptr<KeyboardGrab> grabKeyboard(std::function<void(const KeyEvent&)> onEvent) override
    {
        DisplayPtr display = openDisplay(m_displayName);
        if (!display)
            return nullptr;
        // In place before the grab, so its focus-out cannot be handled first.
        std::unique_ptr<GrabFocusOutFilter> focusOutFilter = GrabFocusOutFilter::forCallingThread();
        const int status = XGrabKeyboard(display.get(), DefaultRootWindow(display.get()), False, GrabModeAsync,
                                         GrabModeAsync, CurrentTime);
        if (status != GrabSuccess)
            return nullptr;
        return std::make_unique<X11KeyboardGrab>(std::move(display), std::move(onEvent), std::move(focusOutFilter));
    }

    std::unique_ptr<KeyboardSubscription> listen(std::function<void(const KeyEvent&)> onEvent) override
    {
        auto subscription = std::make_unique<X11Subscription>(std::move(onEvent));
        // Through the subscribing thread's job queue: its hand-over is one the thread sanitizer
        // sees, unlike a queued Qt call.
        std::weak_ptr<fdn::Executor> executor = fdn::Executor::bindCurrentThread(QStringLiteral("Keyboard.Listen"));
        TapHandlers handlers;
        handlers.onEvent = [executor, handler = subscription->handler()](const KeyEvent& event) {
            if (const auto target = executor.lock()) {
                target->post([handler, event] {
                    if (const auto deliverTo = handler.lock())
                        (*deliverTo)(event);
                });
            }
        };
        auto tap = std::make_unique<X11EventTap>(m_displayName, "Keyboard.Listen", std::move(handlers), m_focusGuard,
                                                 m_startThread);
        if (!tap->started()) {
            reportThreadStartProblem("Keyboard.Listen", *tap);
            return nullptr;
        }
        subscription->setTap(std::move(tap));
        return subscription;
    }

private:
    static void reportThreadStartProblem(const std::string& threadName, const X11EventTap& tap)
    {
        if (!tap.threadStartProblem().empty())
            qCWarning(lcX11Keyboard, "Keyboard tap %s not started: a thread of it could not start (%s)",
                      threadName.c_str(), tap.threadStartProblem().c_str());
    }

    void findIdleCounter()
    {
        m_idleCounter = systemCounter(m_query.get(),
                                      "DEVICEIDLETIME " + std::to_string(masterKeyboardId(m_query.get())));
    }

    std::string m_displayName;
    const ThreadStarter m_startThread;
    bool m_tapsPossible = false;
    const std::shared_ptr<PassiveGrabFocusGuard> m_focusGuard = PassiveGrabFocusGuard::make();
    std::mutex m_queryMutex;
    DisplayPtr m_query;
    XID m_idleCounter = 0;
};

} // namespace

std::optional<std::chrono::nanoseconds> lastActivationAnswerLatency(const EventTap& tap)
{
    auto* x11 = dynamic_cast<const X11EventTap*>(&tap);
    return x11 ? x11->lastAnswerLatency() : std::nullopt;
}

std::optional<unsigned long> grabWindowOf(const EventTap& tap)
{
    auto* x11 = dynamic_cast<const X11EventTap*>(&tap);
    return x11 ? x11->grabWindow() : std::nullopt;
}

std::optional<int> grabConnectionErrorsOf(const EventTap& tap)
{
    auto* x11 = dynamic_cast<const X11EventTap*>(&tap);
    return x11 ? std::optional<int>(x11->grabConnectionErrors()) : std::nullopt;
}

std::unique_ptr<KeyboardLayer> createX11KeyboardLayer(const std::string& display)
{
    return createX11KeyboardLayer(display, [](std::function<void()> body) { return std::thread(std::move(body)); });
}

std::unique_ptr<KeyboardLayer> createX11KeyboardLayer(const std::string& display, ThreadStarter startThread)
{
    return std::make_unique<X11KeyboardLayer>(display, std::move(startThread));
}

} // namespace Platform::Keyboard
