// Whether the accessibility bus is there and asks applications to expose themselves: the owner
// of org.a11y.Bus on the session bus and its org.a11y.Status.IsEnabled (or ScreenReaderEnabled),
// kept current from
// NameOwnerChanged and PropertiesChanged, so that reading it never waits for the bus.
#pragma once

#include "Foundation/notification_center.h"

#include <QObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace fdn {
class EventLoopThread;
}

namespace Platform::Accessibility {

class AccessibilityStatusWatcher
{
public:
    virtual ~AccessibilityStatusWatcher() = default;
    // The last answer seen: the bus has an owner and IsEnabled is true. Any thread.
    virtual bool isEnabled() const = 0;
    // `handler` runs on `executor` after every change of that answer, until the token goes.
    virtual fdn::NotificationToken observeChanges(fdn::Executor& executor, std::function<void()> handler) = 0;
    // Blocks the calling thread until the first answer is in, at most `timeout`; whether it is.
    virtual bool waitForFirstAnswer(std::chrono::milliseconds timeout) = 0;
};

// Which org.a11y.Status property a watcher follows: IsEnabled (assistive technology asks for the
// bus) or ScreenReaderEnabled (a screen reader runs).
enum class AccessibilityStatusProperty { isEnabled, screenReaderEnabled };

// Subscribes on a thread of its own; false until the first answer arrives (a second at most: an
// unanswered read counts as no bus).
class DBusAccessibilityStatusWatcher final : public AccessibilityStatusWatcher
{
public:
    explicit DBusAccessibilityStatusWatcher(
        AccessibilityStatusProperty property = AccessibilityStatusProperty::isEnabled);
    ~DBusAccessibilityStatusWatcher() override;
    DBusAccessibilityStatusWatcher(const DBusAccessibilityStatusWatcher&) = delete;
    DBusAccessibilityStatusWatcher& operator=(const DBusAccessibilityStatusWatcher&) = delete;

    bool isEnabled() const override { return m_enabled.load(); }
    fdn::NotificationToken observeChanges(fdn::Executor& executor, std::function<void()> handler) override;
    bool waitForFirstAnswer(std::chrono::milliseconds timeout) override;

    class Receiver;

private:
    void store(bool enabled);

    std::atomic<bool> m_enabled = false;
    std::mutex m_answerMutex;
    std::condition_variable m_answerArrived;
    bool m_answered = false;
    fdn::NotificationCenter m_changes;
    std::unique_ptr<fdn::EventLoopThread> m_thread;
    Receiver* m_receiver = nullptr;
};

class FakeAccessibilityStatusWatcher final : public AccessibilityStatusWatcher
{
public:
    bool isEnabled() const override { return m_enabled.load(); }
    fdn::NotificationToken observeChanges(fdn::Executor& executor, std::function<void()> handler) override;
    // Its answer is there from the start.
    bool waitForFirstAnswer(std::chrono::milliseconds) override { return true; }
    // Stores the answer and notifies, as a change signal would.
    void setEnabled(bool enabled);
    // Notifies without a change of the answer.
    void notify();

private:
    std::atomic<bool> m_enabled = false;
    fdn::NotificationCenter m_changes;
};

} // namespace Platform::Accessibility
