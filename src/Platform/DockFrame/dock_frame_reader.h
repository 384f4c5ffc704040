#pragma once
// Where the desktop's dock is: a viewable window of type _NET_WM_WINDOW_TYPE_DOCK along the
// bottom, left or right edge of a screen. Reads block: make them on one worker thread, which owns
// the reader's own connection to the window system.

#include <QList>
#include <QRect>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <deque>

namespace Platform {

class DockFrameReader
{
public:
    virtual ~DockFrameReader() = default;
    // The dock's frame in virtual-desktop coordinates (y down), given the screens' geometries;
    // nothing when there is no such dock or the window system failed during the read.
    virtual std::optional<QRect> readDockFrame(const QList<QRect>& screens) = 0;
};

// X11: its connection is opened by the first read, on the reading thread. Without a display every
// read answers nothing. The whole window tree is walked at most once per `rewalkInterval` (and
// whenever a dock it knows goes away); reads in between look only at the docks it found.
std::unique_ptr<DockFrameReader> makeX11DockFrameReader(
    std::chrono::milliseconds rewalkInterval = std::chrono::seconds(1),
    std::function<std::chrono::steady_clock::time_point()> now = {});

// Answers from a script, then its last answer again; counts reads. Any thread.
class FakeDockFrameReader final : public DockFrameReader
{
public:
    void script(std::deque<std::optional<QRect>> answers)
    {
        std::lock_guard lock(m_mutex);
        m_answers = std::move(answers);
    }
    void setAnswer(std::optional<QRect> answer) { script({answer}); }
    int readCount() const
    {
        std::lock_guard lock(m_mutex);
        return m_reads;
    }
    std::optional<QRect> readDockFrame(const QList<QRect>&) override
    {
        std::lock_guard lock(m_mutex);
        ++m_reads;
        if (m_answers.empty())
            return std::nullopt;
        std::optional<QRect> answer = m_answers.front();
        if (m_answers.size() > 1)
            m_answers.pop_front();
        return answer;
    }

private:
    mutable std::mutex m_mutex;
    std::deque<std::optional<QRect>> m_answers;
    int m_reads = 0;
};

} // namespace Platform
