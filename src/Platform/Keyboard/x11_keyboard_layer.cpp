// Over 1,000 lines, kept one file: the decoding and the connections are already apart; what is
// left is the one tap whose three threads share its state under one lock, and a split would put
// that state in a header for this file alone.
//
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
// The record thread's decoding of what it is handed is in x11_record_decoder_p.h; the
// connections, their error handling and the server queries in x11_connection_p.h.

#include "Platform/Keyboard/x11_keyboard_layer.h"

#include "Platform/Keyboard/foreign_grab_tracker.h"
#include "Platform/Keyboard/key_state_tracker.h"
#include "Platform/Keyboard/keyboard_layer.h"
#include "Platform/Keyboard/tap_thread_name.h"
#include "Platform/Keyboard/x11_connection_p.h"
#include "Platform/Keyboard/x11_focus_out_filters_p.h"
#include "Platform/Keyboard/x11_given_back_keys_p.h"
#include "Platform/Keyboard/x11_modifier_masks_p.h"
#include "Platform/Keyboard/x11_record_decoder_p.h"

#include "Foundation/executor.h"

#include <QLoggingCategory>
#include <QObject>
#include <QSocketNotifier>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/record.h>
#include <X11/keysym.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

namespace Platform::Keyboard {

namespace {

Q_LOGGING_CATEGORY(lcX11Keyboard, "vorela.keyboard.x11")

using namespace std::chrono_literals;
using namespace X11;

constexpr auto activationDeadline = 50ms;
constexpr auto recordPokeDelay = 5ms;
constexpr auto grabWatchPeriod = 100ms;
// How often the flush thread repeats a disable the record thread has not yet seen.
constexpr auto recordDisableRetry = 10ms;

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
        , m_decoder(::getpid(), decoderHandlers())
    {
        m_control = openDisplay(displayName);
        m_query = openDisplay(displayName);
        m_data = openDisplay(displayName);
        m_grab = openDisplay(displayName);
        if (!m_control || !m_query || !m_data || !m_grab)
            return;
        int event = 0;
        int error = 0;
        if (!XQueryExtension(m_control.get(), "XTEST", &m_xtestOpcode, &event, &error))
            return;
        XQueryExtension(m_control.get(), "XInputExtension", &m_xiOpcode, &event, &error);
        int major = 0;
        int minor = 0;
        if (!XRecordQueryVersion(m_control.get(), &major, &minor) || !hasXInput22(m_grab.get())
            || !hasXInput22(m_control.get()))
            return;
        if (!createRecordContext())
            return;
        setUpGrabConnection();
        setUpControlConnection();
        m_decoder.setUp({m_xtestOpcode, m_xiOpcode, keyboardDeviceIds(m_control.get()), keysDownOn(m_control.get()),
                         capsLockedOn(m_control.get())});

        if (!startThreads(startThread))
            return;
        // Keys typed before the server has enabled the context are never recorded: a tap is
        // handed out only once it records.
        {
            std::unique_lock lock(m_recordingMutex);
            m_recordingCondition.wait_for(lock, std::chrono::seconds(2),
                                          [this] { return m_recording || !m_recordRunning.load(); });
        }
        m_started = true;
    }

    ~X11EventTap() override { stop(); }

    bool started() const { return m_started; }
    // Why the tap did not start when a thread of it could not; empty otherwise.
    const std::string& threadStartProblem() const { return m_threadStartProblem; }
    std::optional<std::chrono::nanoseconds> lastAnswerLatency() const
    {
        std::lock_guard lock(m_grabMutex);
        if (m_activationCount == 0)
            return std::nullopt;
        return std::chrono::duration_cast<std::chrono::nanoseconds>(m_lastAnswerLatency);
    }

    std::string threadName() const override { return m_threadName; }
    bool isEnabled() const override { return m_enabled.load() && m_recordRunning.load(); }
    void setEnabled(bool enabled) override { m_enabled.store(enabled); }

    void stop() override
    {
        std::call_once(m_stopOnce, [this] {
            m_focusGuard->remove(this);
            m_stopping = true;
            m_flushWake.signal();
            m_grabWake.signal();
            for (std::thread* thread : {&m_flushThread, &m_recordThread, &m_grabThread}) {
                if (thread->joinable())
                    thread->join();
            }
            m_recordRunning = false;
            if (m_grab) {
                // An undecided press is the window's; a hold ends with the tap.
                if (m_activation)
                    giveBack(m_activationPress);
                if (m_holdingKey)
                    XUngrabKeyboard(m_grab.get(), CurrentTime);
                ungrabAllOn(m_grabWindow);
                XSync(m_grab.get(), False);
            }
            if (m_control && m_context) {
                XRecordFreeContext(m_control.get(), m_context);
                XSync(m_control.get(), False);
            }
        });
    }

    void setConsumedCombinations(const std::vector<Combination>& combinations) override
    {
        if (!m_started)
            return;
        std::vector<Combination> unavailable;
        {
            std::lock_guard lock(m_grabMutex);
            ungrabAllOn(m_grabWindow);
            XSync(m_grab.get(), False);
            m_wanted.clear();
            m_grabWindow = m_grabRoot;
            // Each combination is taken on the root first: another client's grab there would win
            // over ours on any window below it.
            const std::set<Combination> wanted(combinations.begin(), combinations.end());
            for (const Combination& combination : wanted) {
                const std::optional<int> keycode = xKeycodeOfDesignKeyCode(combination.keyCode);
                const std::vector<unsigned> variants = m_masks.variantsOf(combination);
                if (!keycode || variants.empty())
                    continue;
                const int errorsBefore = errorsOf(m_grab.get()).count;
                for (unsigned mods : variants)
                    XGrabKey(m_grab.get(), *keycode, mods, m_grabRoot, False, GrabModeAsync, GrabModeAsync);
                XSync(m_grab.get(), False);
                if (errorsOf(m_grab.get()).count != errorsBefore) {
                    // Held by another client (BadAccess): drop the variants we did get.
                    for (unsigned mods : variants)
                        XUngrabKey(m_grab.get(), *keycode, mods, m_grabRoot);
                    XSync(m_grab.get(), False);
                    if (m_reportedUnavailable.insert(combination).second)
                        unavailable.push_back(combination);
                    continue;
                }
                for (unsigned mods : variants)
                    m_wanted.emplace_back(*keycode, mods);
            }
            moveGrabsTo(followFocus());
            std::set<int> keycodes;
            for (const auto& grabbed : m_wanted)
                keycodes.insert(grabbed.first);
            m_focusGuard->setKeycodes(this, std::move(keycodes), m_displayName);
        }
        // The round trips above may have queued events the grab thread has not polled for.
        m_grabWake.signal();
        if (m_handlers.onGrabUnavailable) {
            for (const Combination& combination : unavailable)
                m_handlers.onGrabUnavailable(combination);
        }
    }

    std::optional<unsigned long> grabWindow() const
    {
        std::lock_guard lock(m_grabMutex);
        if (!m_started)
            return std::nullopt;
        return m_grabWindow;
    }

    int grabConnectionErrors() const
    {
        std::lock_guard lock(m_grabMutex);
        return m_grab ? errorsOf(m_grab.get()).count : 0;
    }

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
        m_recordRunning = true;
        if (!start(m_flushThread, [this] { flushLoop(); })) {
            m_recordRunning = false;
            return false;
        }
        if (!start(m_recordThread, [this] { recordLoop(); })) {
            m_recordRunning = false;
            m_flushWake.signal();
            return false;
        }
        return start(m_grabThread, [this] { grabLoop(); });
    }

    // --- Record thread -------------------------------------------------------------------------

    bool createRecordContext()
    {
        std::array<XRecordRange*, 4> ranges{};
        for (XRecordRange*& range : ranges) {
            range = XRecordAllocRange();
            if (!range) {
                for (XRecordRange* allocated : ranges)
                    XFree(allocated);
                return false;
            }
        }
        ranges[0]->device_events.first = KeyPress;
        ranges[0]->device_events.last = KeyRelease;
        ranges[0]->client_started = True;
        ranges[0]->client_died = True;
        ranges[1]->ext_requests.ext_major = {std::uint8_t(m_xtestOpcode), std::uint8_t(m_xtestOpcode)};
        ranges[1]->ext_requests.ext_minor = {xtestFakeInput, xtestFakeInput};
        // Replies (the grab status) are not recorded: with a reply range in any context the
        // server lost a few percent of the key events of a burst.
        ranges[2]->core_requests = {X_GrabKeyboard, X_UngrabKeyboard};
        int count = 3;
        if (m_xiOpcode > 0) {
            ranges[3]->ext_requests.ext_major = {std::uint8_t(m_xiOpcode), std::uint8_t(m_xiOpcode)};
            ranges[3]->ext_requests.ext_minor = {xiGrabDevice, xiUngrabDevice};
            count = 4;
        }
        XRecordClientSpec clients = XRecordAllClients;
        m_context = XRecordCreateContext(m_control.get(), 0, &clients, 1, ranges.data(), count);
        for (XRecordRange* range : ranges)
            XFree(range);
        XSync(m_control.get(), False);
        return m_context != 0 && errorsOf(m_control.get()).count == 0;
    }

    void setUpControlConnection()
    {
        const Window root = DefaultRootWindow(m_control.get());
        XWindowAttributes attributes{};
        XGetWindowAttributes(m_control.get(), root, &attributes);
        XSelectInput(m_control.get(), root, attributes.your_event_mask | KeyPressMask | KeyReleaseMask);
        XSync(m_control.get(), False);
    }

    void recordLoop()
    {
        nameCurrentTapThread(m_threadName);
        // Blocks, calling recorded() for each datum, until the flush thread disables the
        // context. (The asynchronous form lost a few percent of a fast burst.)
        XRecordEnableContext(m_data.get(), m_context, &X11EventTap::recorded, reinterpret_cast<XPointer>(this));
        m_recordRunning = false;
        m_flushWake.signal();
    }

    // The server hands recorded data over only when it flushes some client. Typing usually
    // makes it do so (the root selection of this connection helps), but the tail of a burst, a
    // client's death or a grab reply can wait for the next key: a round trip of our own shortly
    // after data came, and periodically while a foreign grab matters, flushes them.
    void flushLoop()
    {
        nameCurrentTapThread(m_threadName + ".Flush");
        std::array<pollfd, 2> fds{{{ConnectionNumber(m_control.get()), POLLIN, 0}, {m_flushWake.fd(), POLLIN, 0}}};
        while (!m_stopping && m_recordRunning) {
            while (XPending(m_control.get()) > 0) {
                XEvent event;
                XNextEvent(m_control.get(), &event);
            }
            const bool pokeDue = m_dataSeen.load();
            const int timeout = pokeDue ? int(recordPokeDelay.count())
                : m_watching.load()     ? int(grabWatchPeriod.count())
                                        : -1;
            const int polled = poll(fds.data(), fds.size(), untilActivationDeadline(timeout));
            answerOverdueActivation();
            if (polled < 0 && errno != EINTR)
                break;
            if (polled == 0) {
                m_dataSeen = false;
                XSync(m_control.get(), False);
                continue;
            }
            if (fds[0].revents & (POLLERR | POLLHUP))
                break;
            if (fds[1].revents & POLLIN)
                m_flushWake.drain();
        }
        // A disable that reaches the server before the record thread's enable is lost, and the
        // enable would then block for good: repeat it until the record thread has returned.
        while (true) {
            XRecordDisableContext(m_control.get(), m_context);
            XSync(m_control.get(), False);
            if (!m_recordRunning)
                break;
            pollfd wake{m_flushWake.fd(), POLLIN, 0};
            if (poll(&wake, 1, untilActivationDeadline(int(recordDisableRetry.count()))) > 0)
                m_flushWake.drain();
            answerOverdueActivation();
        }
        // The grabs stay until the tap stops, and with them the need to answer in time.
        while (!m_stopping) {
            pollfd wake{m_flushWake.fd(), POLLIN, 0};
            if (poll(&wake, 1, untilActivationDeadline(-1)) > 0)
                m_flushWake.drain();
            answerOverdueActivation();
        }
    }

    // `timeout` (ms, -1 for none) cut to the pending activation's deadline, if one is sooner.
    int untilActivationDeadline(int timeout) const
    {
        const std::int64_t deadline = m_activationDeadline.load();
        if (deadline == 0)
            return timeout;
        const auto left = std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(deadline))
            - std::chrono::steady_clock::now();
        // Rounded up: a poll that returns just before the deadline would only turn again.
        const int leftMs = int(std::max<std::int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(left).count()));
        return timeout < 0 ? leftMs : std::min(timeout, leftMs);
    }

    // The watchdog: gives back an activation the grab thread has not decided within 50 ms (its
    // consume decision is late; the keys typed meanwhile wait for it) and reports it.
    void answerOverdueActivation()
    {
        if (m_activationDeadline.load() == 0)
            return;
        {
            std::lock_guard lock(m_grabMutex);
            if (!m_activation || std::chrono::steady_clock::now() < m_activationStarted + activationDeadline)
                return;
            m_activation = 0;
            m_activationDeadline = 0;
            giveBack(m_activationPress);
        }
        m_grabWake.signal();
        if (m_handlers.onDisabledByTimeout)
            m_handlers.onDisabledByTimeout();
    }

    static void recorded(XPointer closure, XRecordInterceptData* data)
    {
        auto* self = reinterpret_cast<X11EventTap*>(closure);
        if (data->category == XRecordStartOfData) {
            const std::lock_guard lock(self->m_recordingMutex);
            self->m_recording = true;
            self->m_recordingCondition.notify_all();
        }
        if (self->m_keyboardProvedFree.exchange(false))
            self->m_decoder.keyboardProvedFree();
        self->m_decoder.decode(data->category, std::uint32_t(data->id_base),
                               reinterpret_cast<const unsigned char*>(data->data), std::size_t(data->data_len) * 4);
        if (!self->m_dataSeen.exchange(true))
            self->m_flushWake.signal();
        self->m_watching = self->m_foreignActive.load();
        XRecordFreeData(data);
    }

    X11::RecordDecoder::Handlers decoderHandlers()
    {
        X11::RecordDecoder::Handlers handlers;
        handlers.queryPid = [this](ForeignGrabTracker::Client client) { return queryPid(client); };
        handlers.onKeyEvent = [this](const KeyEvent& event) {
            if (m_enabled.load())
                deliver(event);
        };
        handlers.onForeignGrabChanged = [this](const ForeignGrab& change) { apply(change); };
        return handlers;
    }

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
        m_foreignActive = change.active;
        if (m_handlers.onForeignGrabChanged)
            m_handlers.onForeignGrabChanged(change);
    }

    // On the query connection: the record connection is blocked in its context.
    std::int64_t queryPid(ForeignGrabTracker::Client client)
    {
        XResClientIdSpec wanted{client, XRES_CLIENT_ID_PID_MASK};
        long count = 0;
        XResClientIdValue* values = nullptr;
        std::int64_t pid = 0;
        if (XResQueryClientIds(m_query.get(), 1, &wanted, &count, &values) == Success) {
            for (long i = 0; i < count && pid == 0; ++i) {
                if (XResGetClientIdType(&values[i]) == XRES_CLIENT_ID_PID)
                    pid = XResGetClientPid(&values[i]);
            }
            XResClientIdsDestroy(count, values);
        }
        return pid;
    }

    // --- Grab thread ---------------------------------------------------------------------------

    void setUpGrabConnection()
    {
        m_grabRoot = DefaultRootWindow(m_grab.get());
        m_masks = ModifierMasks::of(m_grab.get());
        m_controlKeycode = XKeysymToKeycode(m_grab.get(), XK_Control_L);
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawKeyPress);
        XISetMask(bits, XI_RawKeyRelease);
        XIEventMask mask{XIAllMasterDevices, int(sizeof bits), bits};
        XISelectEvents(m_grab.get(), m_grabRoot, &mask, 1);
        // The root hears the focus going to and from none or the pointer root.
        XSelectInput(m_grab.get(), m_grabRoot, FocusChangeMask);
        m_grabWindow = m_grabRoot;
        m_watchedFocus = m_grabRoot;
        m_grabTracker.reset(keysDownOn(m_grab.get()), false);
        m_serverClock = systemCounter(m_grab.get(), "SERVERTIME");
        XSync(m_grab.get(), False);
    }

    void grabLoop()
    {
        nameCurrentTapThread(m_threadName + ".Grab");
        std::array<pollfd, 2> fds{{{ConnectionNumber(m_grab.get()), POLLIN, 0}, {m_grabWake.fd(), POLLIN, 0}}};
        std::unique_lock lock(m_grabMutex);
        while (!m_stopping) {
            while (!m_stopping && XPending(m_grab.get()) > 0) {
                XEvent event;
                XNextEvent(m_grab.get(), &event);
                handleGrabEvent(event, lock);
            }
            lock.unlock();
            const int polled = poll(fds.data(), fds.size(), -1);
            lock.lock();
            if (polled < 0 && errno != EINTR)
                break;
            if (fds[0].revents & (POLLERR | POLLHUP))
                break;
            if (fds[1].revents & POLLIN)
                m_grabWake.drain();
        }
    }

    void handleGrabEvent(XEvent& event, std::unique_lock<std::mutex>& lock)
    {
        if (handleRawEvent(event))
            return;
        if (event.type == FocusIn || event.type == FocusOut) {
            // A grab's own focus events (each activation of ours gives two) leave the focus where
            // it was: no round trip for them before the activation is answered.
            if (event.xfocus.mode != NotifyGrab && event.xfocus.mode != NotifyUngrab)
                moveGrabsTo(followFocus());
            return;
        }
        if (event.type == DestroyNotify || event.type == UnmapNotify) {
            if (event.type == DestroyNotify)
                forget(event.xdestroywindow.window);
            moveGrabsTo(followFocus());
            return;
        }
        if (event.type != KeyPress && event.type != KeyRelease)
            return;
        const int xKeycode = int(event.xkey.keycode);
        if (event.type == KeyPress && m_holdLetGoAt
            && std::int32_t(std::uint32_t(event.xkey.time) - *m_holdLetGoAt) > 0)
            endHold();
        // While a swallowed combination is held every key event of the keyboard comes here and to
        // no window: the held key's repeats, modifiers and every release stay ours. Nothing waits
        // for us: the server ends the grab at the held key's release.
        if (event.type == KeyRelease) {
            if (m_holdingKey && *m_holdingKey == xKeycode) {
                endHold();
                keepAltAChord();
            }
            return;
        }
        const std::optional<int> keyCode = designKeyCodeOfXKeycode(xKeycode);
        if (m_holdingKey && (*m_holdingKey == xKeycode || (keyCode && isModifierKey(*keyCode))))
            return;

        // An activation, or another key pressed during a hold. Either proves that no other
        // client holds the keyboard; the record thread learns it with its next datum. A key the
        // user types during a hold is theirs unless it is itself consumed: given back, it ends the
        // hold and reaches its window, once.
        if (m_foreignActive.load())
            m_keyboardProvedFree = true;
        const std::uint64_t activation = ++m_activationCount;
        m_activation = activation;
        m_activationPress = event.xkey;
        m_activationStarted = std::chrono::steady_clock::now();
        m_activationDeadline = (m_activationStarted + activationDeadline).time_since_epoch().count();
        m_flushWake.signal();

        KeyEvent key;
        key.type = EventType::keyDown;
        key.keyCode = keyCode.value_or(0);
        key.flags = (m_grabTracker.flags() & ~EventFlag::capsLock)
            | ((event.xkey.state & LockMask) ? EventFlag::capsLock : 0);
        key.timestampNs = timestampNsFromServerTime(std::uint32_t(event.xkey.time));
        bool swallow = false;
        if (keyCode && m_enabled.load() && m_handlers.shouldConsume) {
            lock.unlock();
            swallow = m_handlers.shouldConsume(key);
            lock.lock();
        }
        if (m_activation != activation) {
            // The watchdog gave it back first, which ended any hold.
            endHold();
            return;
        }
        m_activation = 0;
        m_activationDeadline = 0;
        m_lastAnswerLatency = std::chrono::steady_clock::now() - m_activationStarted;
        if (!swallow)
            giveBack(event.xkey);
        else if (!m_holdingKey)
            m_holdingKey = xKeycode;
    }

    // The physical keys, from XI2 raw events; false for any other event.
    bool handleRawEvent(XEvent& event)
    {
        if (event.type != GenericEvent || event.xcookie.extension != m_xiOpcode
            || !XGetEventData(m_grab.get(), &event.xcookie))
            return false;
        const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
        if (event.xcookie.evtype == XI_RawKeyPress || event.xcookie.evtype == XI_RawKeyRelease)
            m_grabTracker.handle(raw->detail, event.xcookie.evtype == XI_RawKeyPress, 0, 0);
        // A hold on a window that goes away ends without its release reaching us. Raw events can
        // come before the core ones: a repeat of the key may still come after this.
        if (event.xcookie.evtype == XI_RawKeyRelease && m_holdingKey && *m_holdingKey == raw->detail)
            m_holdLetGoAt = std::uint32_t(raw->time);
        XFreeEventData(m_grab.get(), &event.xcookie);
        return true;
    }

    // Ends the keyboard grab and sends `press`, and every key event that came to us after it while
    // the grab lasted, to the focus window through XTest: those still its own (givesBack), as the
    // focus and the server's time tell before the keys are taken. No other round trip comes
    // first: a key typed after the grab ended reaches the window at once, and would otherwise come
    // before these. Under m_grabMutex.
    void giveBack(const XKeyEvent& press)
    {
        const FocusNow now = focusNow();
        // A swallowed key's repeats and release stay ours.
        const std::optional<int> swallowed = m_holdingKey;
        const unsigned grabKey = swallowed ? unsigned(*swallowed) : press.keycode;
        std::vector<XKeyEvent> keys{press};
        takeQueuedKeys(keys, grabKey);
        const bool grabEnded = m_holdLetGoAt || std::any_of(keys.begin(), keys.end(), [&](const XKeyEvent& key) {
                                   return key.type == KeyRelease && key.keycode == grabKey;
                               });
        const auto isSwallowed = [&](const XKeyEvent& key) { return swallowed && int(key.keycode) == *swallowed; };
        keys.erase(std::remove_if(keys.begin(), keys.end(), isSwallowed), keys.end());
        keepOnlyTheFocusOwn(keys, now);
        const std::vector<unsigned> letGo = sendAgain(keys, press.state);
        endHold();
        XSync(m_grab.get(), False);
        XEvent own;
        for (const unsigned keycode : grabEnded ? std::vector<unsigned>{} : letGo) {
            OwnKey release{KeyRelease, keycode};
            XCheckIfEvent(m_grab.get(), &own, &X11EventTap::isOwnKey, reinterpret_cast<XPointer>(&release));
        }
        // What the grab took after those before it ended is the window's too, in order.
        std::vector<XKeyEvent> late;
        takeQueuedKeys(late, grabKey);
        late.erase(std::remove_if(late.begin(), late.end(), isSwallowed), late.end());
        keepOnlyTheFocusOwn(late, now);
        if (!late.empty()) {
            sendAgain(late, late.front().state);
            XFlush(m_grab.get());
        }
    }

    FocusNow focusNow()
    {
        FocusNow now;
        now.window = focusWindow();
        if (const std::optional<std::uint64_t> time = counterValue(m_grab.get(), m_serverClock))
            now.serverTime = std::uint32_t(*time);
        return now;
    }

    // Leaves in `keys` those typed in the focus window of `now`, and not long before it: a stopped
    // or hung process runs again with the keys of a hold it slept through. The focus they were
    // typed in is the one the tap last followed: the focus changes since are queued behind them.
    void keepOnlyTheFocusOwn(std::vector<XKeyEvent>& keys, const FocusNow& now) const
    {
        const auto notTheirs = [&](const XKeyEvent& key) {
            return !givesBack(std::uint32_t(key.time), m_watchedFocus, now);
        };
        keys.erase(std::remove_if(keys.begin(), keys.end(), notTheirs), keys.end());
    }

    // Moves the key events queued on the grab connection to `keys`, up to the first press that
    // fires one of our grabs anew (a consumed combination typed after the grab of `grabKey` ended),
    // handling the raw events among them.
    void takeQueuedKeys(std::vector<XKeyEvent>& keys, unsigned grabKey)
    {
        QueueScan scan{this, grabKey, false};
        XEvent event;
        while (XCheckIfEvent(m_grab.get(), &event, &X11EventTap::isKeyOfTheGrab, reinterpret_cast<XPointer>(&scan))) {
            if (handleRawEvent(event))
                continue;
            keys.push_back(event.xkey);
        }
    }

    // Sends `keys` again, the keyboard ungrabbed, with the modifiers of `state` held: the server
    // drops a press of a key it holds down, so each key they press that is still down is let go
    // first (the grab, if it still lasts, takes that release: the let-go keys are returned); a
    // modifier of `state` let go since (its release reached the window once the grab ended) is
    // held again around them; a given-back combination would fire our own grab again, so its
    // grabs are lifted while it is sent.
    std::vector<unsigned> sendAgain(const std::vector<XKeyEvent>& keys, unsigned state)
    {
        std::vector<unsigned> letGo;
        if (keys.empty()) {
            XUngrabKeyboard(m_grab.get(), CurrentTime);
            return letGo;
        }
        for (const XKeyEvent& key : keys) {
            if (key.type == KeyPress && m_grabTracker.isDown(int(key.keycode))
                && std::find(letGo.begin(), letGo.end(), key.keycode) == letGo.end()) {
                XTestFakeKeyEvent(m_grab.get(), key.keycode, False, CurrentTime);
                letGo.push_back(key.keycode);
            }
        }
        std::vector<int> heldAgain;
        const unsigned modifiers = state & ~(unsigned(LockMask) | m_masks.numLock);
        for (std::size_t modifier = 0; modifier < m_masks.keycodes.size(); ++modifier) {
            const std::vector<int>& codes = m_masks.keycodes[modifier];
            if ((modifiers & (1u << modifier)) && !codes.empty()
                && std::none_of(codes.begin(), codes.end(), [&](int code) { return m_grabTracker.isDown(code); }))
                heldAgain.push_back(codes.front());
        }
        XUngrabKeyboard(m_grab.get(), CurrentTime);
        std::vector<std::pair<int, unsigned>> lifted;
        if (m_grabWindow != None) {
            for (const auto& [keycode, mods] : m_wanted) {
                // clang 14 captures no structured binding in a lambda.
                const int wanted = keycode;
                if (std::any_of(keys.begin(), keys.end(), [&](const XKeyEvent& key) {
                        return key.type == KeyPress && int(key.keycode) == wanted;
                    })) {
                    XUngrabKey(m_grab.get(), keycode, mods, m_grabWindow);
                    lifted.emplace_back(keycode, mods);
                }
            }
        }
        for (const int keycode : heldAgain)
            XTestFakeKeyEvent(m_grab.get(), unsigned(keycode), True, CurrentTime);
        for (const XKeyEvent& key : keys)
            XTestFakeKeyEvent(m_grab.get(), key.keycode, key.type == KeyPress, CurrentTime);
        for (const int keycode : heldAgain)
            XTestFakeKeyEvent(m_grab.get(), unsigned(keycode), False, CurrentTime);
        for (const auto& [keycode, mods] : lifted)
            XGrabKey(m_grab.get(), keycode, mods, m_grabWindow, False, GrabModeAsync, GrabModeAsync);
        return letGo;
    }

    struct QueueScan
    {
        const X11EventTap* tap;
        unsigned grabKey;
        bool stopped;
    };

    static Bool isKeyOfTheGrab(Display*, XEvent* event, XPointer argument)
    {
        auto* scan = reinterpret_cast<QueueScan*>(argument);
        if (scan->stopped)
            return False;
        if (event->type == GenericEvent)
            return event->xcookie.extension == scan->tap->m_xiOpcode;
        if (event->type == KeyRelease)
            return True;
        if (event->type != KeyPress)
            return False;
        const unsigned mods = event->xkey.state & 0xFF;
        const auto& wanted = scan->tap->m_wanted;
        scan->stopped = event->xkey.keycode != scan->grabKey
            && std::any_of(wanted.begin(), wanted.end(), [&](const auto& grabbed) {
                            return unsigned(grabbed.first) == event->xkey.keycode && grabbed.second == mods;
                        });
        return !scan->stopped;
    }

    struct OwnKey
    {
        int type;
        unsigned keycode;
    };

    static Bool isOwnKey(Display*, XEvent* event, XPointer own)
    {
        const auto* key = reinterpret_cast<const OwnKey*>(own);
        return event->type == key->type && event->xkey.keycode == key->keycode;
    }

    void endHold()
    {
        m_holdingKey.reset();
        m_holdLetGoAt.reset();
    }

    // The server ended the grab at the held key's release, and the focus window saw nothing of the
    // hold but Alt going down: Alt let go next would be a tap of it there, which Firefox (and other
    // programs with a menu bar) answers by moving the keys to that bar, the copy a reading sends and
    // the user's next keys with them. A tap of Control while Alt is still down keeps it a chord.
    void keepAltAChord()
    {
        const std::uint64_t held = m_grabTracker.flags();
        if (!(held & EventFlag::option) || (held & EventFlag::control) || m_controlKeycode == 0)
            return;
        XTestFakeKeyEvent(m_grab.get(), m_controlKeycode, True, CurrentTime);
        XTestFakeKeyEvent(m_grab.get(), m_controlKeycode, False, CurrentTime);
        XFlush(m_grab.get());
    }

    // The window the focus is on, with its focus changes and its end selected so that the next
    // one is seen; the root while the focus is none or the pointer root.
    Window followFocus()
    {
        for (int attempt = 0; attempt < 8; ++attempt) {
            const Window target = focusWindow();
            if (target == m_watchedFocus)
                break;
            if (m_watchedFocus != m_grabRoot && !wentAway(m_watchedFocus))
                XSelectInput(m_grab.get(), m_watchedFocus, NoEventMask);
            if (target != m_grabRoot)
                XSelectInput(m_grab.get(), target, FocusChangeMask | StructureNotifyMask);
            m_watchedFocus = target;
            // Asked again: the focus may have moved on before the selection took.
        }
        return m_watchedFocus;
    }

    // The grabs go on the focus window itself: a grab's activation on an ancestor of it sends it
    // a focus-out, and its end a focus-in, and a text view redraws itself for each before it
    // answers a request for its selection. Where another client holds one of ours on that very
    // window, they stay on the root.
    void moveGrabsTo(Window window)
    {
        if (window == m_grabWindow)
            return;
        if (window != m_grabRoot && !grabAllOn(window))
            window = m_grabRoot;
        if (window == m_grabWindow)
            return;
        if (window == m_grabRoot)
            grabAllOn(m_grabRoot);
        // The window they leave may be gone, and its grabs with it.
        if (!wentAway(m_grabWindow))
            ungrabAllOn(m_grabWindow);
        XSync(m_grab.get(), False);
        m_grabWindow = window;
    }

    // The window the focus is on now, the root for none or the pointer root.
    Window focusWindow()
    {
        Window focus = None;
        int revert = 0;
        XGetInputFocus(m_grab.get(), &focus, &revert);
        return focus == None || focus == PointerRoot ? m_grabRoot : focus;
    }

    // A window destroyed took its grabs and our selection on it along: it is asked nothing more,
    // as each request would be a BadWindow (our main window, when it closes with the focus).
    void forget(Window window)
    {
        if (window == m_watchedFocus)
            m_watchedFocus = m_grabRoot;
        if (window == m_grabWindow)
            m_grabWindow = None;
    }

    // Whether the end of `window` is among the events come in (the focus moves off a window as it
    // is destroyed, before its end is handled); forgotten then.
    bool wentAway(Window window)
    {
        XEvent destroyed;
        if (window == None || window == m_grabRoot
            || !XCheckTypedWindowEvent(m_grab.get(), window, DestroyNotify, &destroyed))
            return window == None;
        forget(window);
        return true;
    }

    bool grabAllOn(Window window)
    {
        XSync(m_grab.get(), False);
        const int errorsBefore = errorsOf(m_grab.get()).count;
        for (const auto& [keycode, mods] : m_wanted)
            XGrabKey(m_grab.get(), keycode, mods, window, False, GrabModeAsync, GrabModeAsync);
        XSync(m_grab.get(), False);
        if (errorsOf(m_grab.get()).count == errorsBefore)
            return true;
        ungrabAllOn(window);
        XSync(m_grab.get(), False);
        return false;
    }

    void ungrabAllOn(Window window)
    {
        if (window == None)
            return;
        for (const auto& [keycode, mods] : m_wanted)
            XUngrabKey(m_grab.get(), keycode, mods, window);
    }

    const std::string m_displayName;
    const std::shared_ptr<PassiveGrabFocusGuard> m_focusGuard;
    const std::string m_threadName;
    const TapHandlers m_handlers;
    DisplayPtr m_control;
    DisplayPtr m_query;
    DisplayPtr m_data;
    DisplayPtr m_grab;
    int m_xtestOpcode = 0;
    int m_xiOpcode = 0;
    XRecordContext m_context = 0;
    bool m_started = false;
    std::string m_threadStartProblem;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_enabled{true};
    std::atomic<bool> m_recordRunning{false};
    std::mutex m_recordingMutex;
    std::condition_variable m_recordingCondition;
    bool m_recording = false;
    std::once_flag m_stopOnce;
    Wake m_flushWake;
    std::atomic<bool> m_dataSeen{false};
    std::atomic<bool> m_watching{false};
    std::atomic<bool> m_foreignActive{false};
    // Set by the grab thread when one of our passive grabs fired: nobody else holds the keyboard.
    std::atomic<bool> m_keyboardProvedFree{false};
    Wake m_grabWake;

    // Record thread only.
    X11::RecordDecoder m_decoder;

    // Shared with the caller's thread.
    mutable std::mutex m_stateMutex;
    ForeignGrab m_foreignState;
    std::set<Combination> m_hotKeys;
    std::map<int, Combination> m_hotKeysDown;

    // Grab connection state, under m_grabMutex.
    mutable std::mutex m_grabMutex;
    Window m_grabRoot = 0;
    // Where the grabs are, and the focus window whose changes are selected (the root for none).
    Window m_grabWindow = 0;
    Window m_watchedFocus = 0;
    ModifierMasks m_masks;
    unsigned m_controlKeycode = 0;
    KeyStateTracker m_grabTracker;
    // Every variant of the consumed combinations that is ours to take.
    std::vector<std::pair<int, unsigned>> m_wanted;
    std::set<Combination> m_reportedUnavailable;
    std::uint64_t m_activationCount = 0;
    std::uint64_t m_activation = 0;
    XKeyEvent m_activationPress{};
    std::chrono::steady_clock::time_point m_activationStarted;
    // The pending activation's deadline (steady clock ticks), 0 without one; read unlocked by
    // the flush thread to time its poll.
    std::atomic<std::int64_t> m_activationDeadline{0};
    std::chrono::steady_clock::duration m_lastAnswerLatency{};
    // The X keycode whose swallowed press holds the keyboard grab, and the server time its key was let
    // go at, while that release has not reached us.
    std::optional<int> m_holdingKey;
    std::optional<std::uint32_t> m_holdLetGoAt;
    // The server's clock (SYNC's SERVERTIME), 0 where it has none.
    XID m_serverClock = 0;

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
