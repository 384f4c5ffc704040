#include "Platform/Keyboard/x11_key_grabs_p.h"

#include "Platform/Keyboard/tap_thread_name.h"

#include <poll.h>

#include <algorithm>
#include <array>

namespace Platform::Keyboard::X11 {

namespace {

using namespace std::chrono_literals;

constexpr auto activationDeadline = 50ms;

} // namespace

KeyGrabs::KeyGrabs(TapSignals& signals, std::string threadName, const TapHandlers& handlers)
    : m_signals(signals)
    , m_threadName(std::move(threadName))
    , m_handlers(handlers)
{
}

std::vector<Combination> KeyGrabs::setConsumedCombinations(const std::vector<Combination>& combinations,
                                                           const std::function<void(std::set<int>)>& grabbed)
{
    std::lock_guard lock(m_grabMutex);
    std::vector<Combination> unavailable = m_connection.grab(combinations, m_reportedUnavailable);
    grabbed(m_connection.grabbedKeycodes());
    return unavailable;
}

Window KeyGrabs::grabWindow() const
{
    std::lock_guard lock(m_grabMutex);
    return m_connection.grabWindow();
}

int KeyGrabs::grabConnectionErrors() const
{
    std::lock_guard lock(m_grabMutex);
    return m_connection.display() ? errorsOf(m_connection.display()).count : 0;
}

std::optional<std::chrono::nanoseconds> KeyGrabs::lastAnswerLatency() const
{
    std::lock_guard lock(m_grabMutex);
    if (m_activationCount == 0)
        return std::nullopt;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(m_lastAnswerLatency);
}

void KeyGrabs::grabLoop()
{
    nameCurrentTapThread(m_threadName + ".Grab");
    Display* display = m_connection.display();
    std::array<pollfd, 2> fds{{{ConnectionNumber(display), POLLIN, 0}, {m_signals.grabWake.fd(), POLLIN, 0}}};
    std::unique_lock lock(m_grabMutex);
    while (!m_signals.stopping) {
        while (!m_signals.stopping && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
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
            m_signals.grabWake.drain();
    }
}

void KeyGrabs::handleGrabEvent(XEvent& event, std::unique_lock<std::mutex>& lock)
{
    GrabConnection& grabs = m_connection;
    if (grabs.handleRawEvent(event) || grabs.handleMapChange(event))
        return;
    if (event.type == FocusIn || event.type == FocusOut) {
        // A grab's own focus events (each activation of ours gives two) leave the focus where
        // it was: no round trip for them before the activation is answered.
        if (event.xfocus.mode != NotifyGrab && event.xfocus.mode != NotifyUngrab)
            grabs.moveGrabsTo(grabs.followFocus());
        return;
    }
    if (event.type == DestroyNotify || event.type == UnmapNotify) {
        if (event.type == DestroyNotify)
            grabs.forget(event.xdestroywindow.window);
        grabs.moveGrabsTo(grabs.followFocus());
        return;
    }
    if (event.type != KeyPress && event.type != KeyRelease)
        return;
    const int xKeycode = int(event.xkey.keycode);
    if (event.type == KeyPress && grabs.holdLetGoAt()
        && std::int32_t(std::uint32_t(event.xkey.time) - *grabs.holdLetGoAt()) > 0)
        grabs.endHold();
    // While a swallowed combination is held every key event of the keyboard comes here and to
    // no window: the held key's repeats, modifiers and every release stay ours. Nothing waits
    // for us: the server ends the grab at the held key's release.
    if (event.type == KeyRelease) {
        if (grabs.holdingKey() && *grabs.holdingKey() == xKeycode) {
            grabs.endHold();
            grabs.keepAltAChord();
        }
        return;
    }
    const std::optional<int> keyCode = designKeyCodeOfXKeycode(xKeycode);
    if (grabs.holdingKey() && (*grabs.holdingKey() == xKeycode || (keyCode && isModifierKey(*keyCode))))
        return;

    // An activation, or another key pressed during a hold. Either proves that no other
    // client holds the keyboard; the record thread learns it with its next datum. A key the
    // user types during a hold is theirs unless it is itself consumed: given back, it ends the
    // hold and reaches its window, once.
    if (m_signals.foreignActive.load())
        m_signals.keyboardProvedFree = true;
    const std::uint64_t activation = ++m_activationCount;
    m_activation = activation;
    m_activationPress = event.xkey;
    m_activationStarted = std::chrono::steady_clock::now();
    m_activationDeadline = (m_activationStarted + activationDeadline).time_since_epoch().count();
    m_signals.flushWake.signal();

    KeyEvent key;
    key.type = EventType::keyDown;
    key.keyCode = keyCode.value_or(0);
    key.flags = (grabs.flags() & ~EventFlag::capsLock) | ((event.xkey.state & LockMask) ? EventFlag::capsLock : 0);
    key.timestampNs = timestampNsFromServerTime(std::uint32_t(event.xkey.time));
    bool swallow = false;
    if (keyCode && m_signals.enabled.load() && m_handlers.shouldConsume) {
        lock.unlock();
        swallow = m_handlers.shouldConsume(key);
        lock.lock();
    }
    if (m_activation != activation) {
        // The watchdog gave it back first, which ended any hold.
        grabs.endHold();
        return;
    }
    m_activation = 0;
    m_activationDeadline = 0;
    m_lastAnswerLatency = std::chrono::steady_clock::now() - m_activationStarted;
    if (!swallow)
        grabs.giveBack(event.xkey);
    else if (!grabs.holdingKey())
        grabs.hold(xKeycode);
}

int KeyGrabs::untilActivationDeadline(int timeout) const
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

void KeyGrabs::answerOverdueActivation()
{
    if (m_activationDeadline.load() == 0)
        return;
    {
        std::lock_guard lock(m_grabMutex);
        if (!m_activation || std::chrono::steady_clock::now() < m_activationStarted + activationDeadline)
            return;
        m_activation = 0;
        m_activationDeadline = 0;
        m_connection.giveBack(m_activationPress);
    }
    m_signals.grabWake.signal();
    if (m_handlers.onDisabledByTimeout)
        m_handlers.onDisabledByTimeout();
}

void KeyGrabs::release()
{
    if (!m_connection.display())
        return;
    if (m_activation)
        m_connection.giveBack(m_activationPress);
    m_connection.releaseAll();
}

} // namespace Platform::Keyboard::X11
