#pragma once

// What an X11 tap hears of the session's keyboard, on two threads over connections of its own:
// the record thread runs a blocking XRecord context (device key events, XTEST FakeInput
// requests, keyboard grab and ungrab requests, client starts and deaths), decoded by
// RecordDecoder, and asks X-Resource for client pids on a query connection; the flush thread
// drains a control connection that selects key events on the root and makes a round trip when
// recorded data may be waiting (the server hands recorded data over only when it flushes some
// client). The flush thread is also the grab thread's watchdog, through the handlers.

#include "Platform/Keyboard/keyboard_event.h"
#include "Platform/Keyboard/x11_connection_p.h"
#include "Platform/Keyboard/x11_record_decoder_p.h"
#include "Platform/Keyboard/x11_tap_signals_p.h"

#include <X11/Xlib.h>
#include <X11/extensions/record.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace Platform::Keyboard::X11 {

class KeyRecorder
{
public:
    struct Handlers
    {
        // On the record thread.
        std::function<void(const KeyEvent&)> onKeyEvent;
        std::function<void(const ForeignGrab&)> onForeignGrabChanged;
        // On the flush thread: `timeout` (ms, -1 for none) cut to a pending activation's
        // deadline, and the answer to one that is overdue, after each poll.
        std::function<int(int timeout)> untilActivationDeadline;
        std::function<void()> answerOverdueActivation;
    };

    KeyRecorder(TapSignals& signals, std::string threadName, Handlers handlers);
    KeyRecorder(const KeyRecorder&) = delete;
    KeyRecorder& operator=(const KeyRecorder&) = delete;

    // The control, query and data connections, and what the server must offer a tap on them
    // (XTEST, RECORD, XInput 2.2): whether all are there.
    bool open(const std::string& displayName);
    // XInputExtension's major opcode, 0 where the server has none.
    int xiOpcode() const { return m_xiOpcode; }
    bool createContext();
    // The root's key events selected on the control connection, and the decoder given the
    // keyboard's state: last before the threads start.
    void setUp();

    // The record thread's body: blocks until the flush thread disables the context.
    void recordLoop();
    // The flush thread's body, until the tap stops.
    void flushLoop();
    // Until the server has enabled the context (keys typed before it are never recorded) or the
    // record thread ended, `limit` at most.
    void waitUntilRecording(std::chrono::milliseconds limit);
    // Once the threads ended.
    void freeContext();

private:
    static void recorded(XPointer closure, XRecordInterceptData* data);
    RecordDecoder::Handlers decoderHandlers();
    std::int64_t queryPid(ForeignGrabTracker::Client client);

    TapSignals& m_signals;
    const std::string m_threadName;
    const Handlers m_handlers;
    DisplayPtr m_control;
    DisplayPtr m_query;
    DisplayPtr m_data;
    int m_xtestOpcode = 0;
    int m_xiOpcode = 0;
    XRecordContext m_context = 0;
    std::mutex m_recordingMutex;
    std::condition_variable m_recordingCondition;
    bool m_recording = false;
    std::atomic<bool> m_dataSeen{false};
    std::atomic<bool> m_watching{false};

    // Record thread only.
    RecordDecoder m_decoder;
};

} // namespace Platform::Keyboard::X11
