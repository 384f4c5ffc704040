// The asynchronous way into other applications' elements: each operation checks trust, runs
// its bus calls as a job on the target application's lane within the caller's time-out (or the
// core's budget), stamps the references it produces with a fresh generation, and reports a
// missing answer at the deadline as timedOut.
#pragma once

#include "AccessibilityKit/ax_backend.h"
#include "AccessibilityKit/ax_lane_registry.h"
#include "AccessibilityKit/accessibility_trust.h"

#include <functional>
#include <memory>
#include <mutex>

namespace AccessibilityKit {

class AXElementCore
{
public:
    static constexpr float defaultMessagingTimeout = AXTimeouts::messaging;
    static constexpr fdn::Duration defaultOperationBudget = AXTimeouts::operation;
    using Timeout = std::optional<fdn::Duration>;

    AXElementCore(Platform::Accessibility::AccessibilityBus& backend, AXLaneRegistry& lanes,
                  std::function<bool()> isTrusted, fdn::Duration operationBudget = defaultOperationBudget,
                  float messagingTimeout = defaultMessagingTimeout);
    AXElementCore(const AXElementCore&) = delete;
    AXElementCore& operator=(const AXElementCore&) = delete;

    QCoro::Task<AXResult<AXAttributeValues>> values(QList<AXAttributeRequest> requests, AXElementRef element,
                                                    Timeout timeout = {});
    QCoro::Task<AXResult<QList<AXElementRef>>> children(AXElementRef element, Timeout timeout = {});
    QCoro::Task<AXResult<AXElementRef>> elementReference(QString attribute, AXElementRef element, Timeout timeout = {});
    QCoro::Task<AXResult<AXAttributeValue>> parameterizedValue(QString attribute, AXParameterValue parameter,
                                                               AXElementRef element, AXAttributeKind kind,
                                                               Timeout timeout = {});
    QCoro::Task<AXResult<AXSuccess>> setValue(AXAttributeValue value, QString attribute, AXElementRef element,
                                              Timeout timeout = {});
    QCoro::Task<AXResult<AXSuccess>> perform(QString action, AXElementRef element, Timeout timeout = {});

    QCoro::Task<AXResult<AXElementRef>> focusedApplication(fdn::Duration timeout);
    QCoro::Task<AXResult<AXElementRef>> applicationFocusedElement(AXElementRef application, fdn::Duration timeout);
    QCoro::Task<AXResult<AXElementRef>> focusedElement(Timeout timeout = {});

    // The element answering for the whole desktop, with process id 0.
    AXElementRef systemWideElement();
    // The bus must be asked for these: they are not immediate here. Our own process is answered in
    // process; others on the registry's lane or the element's application lane.
    QCoro::Task<AXResult<AXElementRef>> applicationElement(qint32 pid, Timeout timeout = {});
    QCoro::Task<std::optional<AXElementRef>> reference(Platform::Accessibility::ElementHandle element,
                                                       Timeout timeout = {});
    void releaseLane(const QString& application);

    quint64 nextGeneration();
    const AXCallSite& site() const { return m_site; }
    // Answers our own process's elements in process.
    Platform::Accessibility::AccessibilityBus& ownProcessBus() const { return *m_ownProcess; }
    AXLaneRegistry& lanes() const { return m_lanes; }

private:
    struct Counter
    {
        std::mutex mutex;
        quint64 value = 0;
        quint64 next();
    };

    // Generations for lane work that may outlive the core: a core released meanwhile gives none.
    static std::function<std::optional<quint64>()> generationsOf(std::weak_ptr<Counter> counter);
    // Our own process's elements are answered in process on the main thread, never over the
    // bus to ourselves (that would deadlock while the main thread waits).
    AXCallSite siteFor(const AXElementRef& element) const;

    AXCallSite m_site;
    AXLaneRegistry& m_lanes;
    std::function<bool()> m_isTrusted;
    fdn::Duration m_operationBudget;
    std::shared_ptr<Counter> m_generation = std::make_shared<Counter>();
    std::shared_ptr<Platform::Accessibility::AccessibilityBus> m_ownProcess;
};

} // namespace AccessibilityKit
