#pragma once
// The field of another application that a dictation wrote into, watched through an app tree
// session of the accessibility module: every session event becomes an observation of the
// field's text (or why there is none), whether the change was somebody else's, and which element
// it came from. Main thread only.

#include "AccessibilityKit/ax_tree_session.h"
#include "AccessibilityKit/dictation_ax_services.h"
#include "Foundation/stream.h"
#include "Foundation/task.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <memory>
#include <optional>

namespace vorela {

// A field by its process and its element's hash.
struct DictationEditCaptureFieldIdentity
{
    std::int32_t processIdentifier = 0;
    std::uint64_t elementIdentifier = 0;

    friend bool operator==(const DictationEditCaptureFieldIdentity&,
                           const DictationEditCaptureFieldIdentity&) = default;
};

struct DictationFieldObservation
{
    AccessibilityKit::DictationAXFieldValue value;
    // False marks the echo of this program's own write.
    bool isExternalWrite = false;
    std::optional<DictationEditCaptureFieldIdentity> fieldIdentity{};

    friend bool operator==(const DictationFieldObservation&, const DictationFieldObservation&) = default;

    static DictationFieldObservation of(const AccessibilityKit::AXTreeSessionEvent& event);
};

class DictationFieldObserving
{
public:
    virtual ~DictationFieldObserving() = default;
    // Hands the one consumer the stream; later calls give an empty stream.
    virtual fdn::AsyncStream<DictationFieldObservation> observations() = 0;
    // Once; a second start or a start after stop does nothing.
    virtual QCoro::Task<void> startObserving() = 0;
    // Idempotent; ends the consumer's stream.
    virtual void stopObserving() = 0;
};

// What the observer asks of the tree session it mirrors the field through.
inline AccessibilityKit::AXTreeSessionPolicy fieldObserverSessionPolicy()
{
    using namespace std::chrono_literals;
    return {25ms, 250ms, 2s, 2s, 16};
}

class AppTreeSessionFieldObserver final : public DictationFieldObserving,
                                          public std::enable_shared_from_this<AppTreeSessionFieldObserver>
{
public:
    explicit AppTreeSessionFieldObserver(std::shared_ptr<AccessibilityKit::AppTreeSession> session);
    ~AppTreeSessionFieldObserver() override;
    AppTreeSessionFieldObserver(const AppTreeSessionFieldObserver&) = delete;
    AppTreeSessionFieldObserver& operator=(const AppTreeSessionFieldObserver&) = delete;

    fdn::AsyncStream<DictationFieldObservation> observations() override;
    QCoro::Task<void> startObserving() override;
    void stopObserving() override;

private:
    static QCoro::Task<void> forward(std::weak_ptr<AppTreeSessionFieldObserver> weak,
                                     fdn::AsyncStream<AccessibilityKit::AXTreeSessionEvent> events,
                                     std::stop_token token);

    std::shared_ptr<AccessibilityKit::AppTreeSession> m_session;
    fdn::AsyncStream<DictationFieldObservation> m_observations;
    fdn::StreamContinuation<DictationFieldObservation> m_continuation;
    std::optional<fdn::TaskHandle<void>> m_forwardTask;
    bool m_isStopped = false;
};

} // namespace vorela
