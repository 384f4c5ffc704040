#include "Platform/Keyboard/x11_key_recorder_p.h"

#include "Platform/Keyboard/tap_thread_name.h"

#include <X11/Xproto.h>
#include <X11/extensions/XRes.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>

namespace Platform::Keyboard::X11 {

namespace {

using namespace std::chrono_literals;

constexpr auto recordPokeDelay = 5ms;
constexpr auto grabWatchPeriod = 100ms;
// How often the flush thread repeats a disable the record thread has not yet seen.
constexpr auto recordDisableRetry = 10ms;

} // namespace

KeyRecorder::KeyRecorder(TapSignals& signals, std::string threadName, Handlers handlers)
    : m_signals(signals)
    , m_threadName(std::move(threadName))
    , m_handlers(std::move(handlers))
    , m_decoder(::getpid(), decoderHandlers())
{
}

bool KeyRecorder::open(const std::string& displayName)
{
    m_control = openDisplay(displayName);
    m_query = openDisplay(displayName);
    m_data = openDisplay(displayName);
    if (!m_control || !m_query || !m_data)
        return false;
    int event = 0;
    int error = 0;
    if (!XQueryExtension(m_control.get(), "XTEST", &m_xtestOpcode, &event, &error))
        return false;
    XQueryExtension(m_control.get(), "XInputExtension", &m_xiOpcode, &event, &error);
    int major = 0;
    int minor = 0;
    return XRecordQueryVersion(m_control.get(), &major, &minor) && hasXInput22(m_control.get());
}

bool KeyRecorder::createContext()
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

void KeyRecorder::setUp()
{
    const Window root = DefaultRootWindow(m_control.get());
    XWindowAttributes attributes{};
    XGetWindowAttributes(m_control.get(), root, &attributes);
    XSelectInput(m_control.get(), root, attributes.your_event_mask | KeyPressMask | KeyReleaseMask);
    XSync(m_control.get(), False);
    m_decoder.setUp({m_xtestOpcode, m_xiOpcode, keyboardDeviceIds(m_control.get()), keysDownOn(m_control.get()),
                     capsLockedOn(m_control.get())});
}

void KeyRecorder::recordLoop()
{
    nameCurrentTapThread(m_threadName);
    // Blocks, calling recorded() for each datum, until the flush thread disables the
    // context. (The asynchronous form lost a few percent of a fast burst.)
    XRecordEnableContext(m_data.get(), m_context, &KeyRecorder::recorded, reinterpret_cast<XPointer>(this));
    m_signals.recordRunning = false;
    m_signals.flushWake.signal();
}

// The server hands recorded data over only when it flushes some client. Typing usually
// makes it do so (the root selection of this connection helps), but the tail of a burst, a
// client's death or a grab reply can wait for the next key: a round trip of our own shortly
// after data came, and periodically while a foreign grab matters, flushes them.
void KeyRecorder::flushLoop()
{
    nameCurrentTapThread(m_threadName + ".Flush");
    Wake& wake = m_signals.flushWake;
    std::array<pollfd, 2> fds{{{ConnectionNumber(m_control.get()), POLLIN, 0}, {wake.fd(), POLLIN, 0}}};
    while (!m_signals.stopping && m_signals.recordRunning) {
        while (XPending(m_control.get()) > 0) {
            XEvent event;
            XNextEvent(m_control.get(), &event);
        }
        const bool pokeDue = m_dataSeen.load();
        const int timeout = pokeDue ? int(recordPokeDelay.count())
            : m_watching.load()     ? int(grabWatchPeriod.count())
                                    : -1;
        const int polled = poll(fds.data(), fds.size(), m_handlers.untilActivationDeadline(timeout));
        m_handlers.answerOverdueActivation();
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
            wake.drain();
    }
    // A disable that reaches the server before the record thread's enable is lost, and the
    // enable would then block for good: repeat it until the record thread has returned.
    while (true) {
        XRecordDisableContext(m_control.get(), m_context);
        XSync(m_control.get(), False);
        if (!m_signals.recordRunning)
            break;
        pollfd woken{wake.fd(), POLLIN, 0};
        if (poll(&woken, 1, m_handlers.untilActivationDeadline(int(recordDisableRetry.count()))) > 0)
            wake.drain();
        m_handlers.answerOverdueActivation();
    }
    // The grabs stay until the tap stops, and with them the need to answer in time.
    while (!m_signals.stopping) {
        pollfd woken{wake.fd(), POLLIN, 0};
        if (poll(&woken, 1, m_handlers.untilActivationDeadline(-1)) > 0)
            wake.drain();
        m_handlers.answerOverdueActivation();
    }
}

void KeyRecorder::waitUntilRecording(std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_recordingMutex);
    m_recordingCondition.wait_for(lock, limit, [this] { return m_recording || !m_signals.recordRunning.load(); });
}

void KeyRecorder::freeContext()
{
    if (m_control && m_context) {
        XRecordFreeContext(m_control.get(), m_context);
        XSync(m_control.get(), False);
    }
}

void KeyRecorder::recorded(XPointer closure, XRecordInterceptData* data)
{
    auto* self = reinterpret_cast<KeyRecorder*>(closure);
    if (data->category == XRecordStartOfData) {
        const std::lock_guard lock(self->m_recordingMutex);
        self->m_recording = true;
        self->m_recordingCondition.notify_all();
    }
    if (self->m_signals.keyboardProvedFree.exchange(false))
        self->m_decoder.keyboardProvedFree();
    self->m_decoder.decode(data->category, std::uint32_t(data->id_base),
                           reinterpret_cast<const unsigned char*>(data->data), std::size_t(data->data_len) * 4);
    if (!self->m_dataSeen.exchange(true))
        self->m_signals.flushWake.signal();
    self->m_watching = self->m_signals.foreignActive.load();
    XRecordFreeData(data);
}

RecordDecoder::Handlers KeyRecorder::decoderHandlers()
{
    RecordDecoder::Handlers handlers;
    handlers.queryPid = [this](ForeignGrabTracker::Client client) { return queryPid(client); };
    handlers.onKeyEvent = [this](const KeyEvent& event) { m_handlers.onKeyEvent(event); };
    handlers.onForeignGrabChanged = [this](const ForeignGrab& change) { m_handlers.onForeignGrabChanged(change); };
    return handlers;
}

// On the query connection: the record connection is blocked in its context.
std::int64_t KeyRecorder::queryPid(ForeignGrabTracker::Client client)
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

} // namespace Platform::Keyboard::X11
