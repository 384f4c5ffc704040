// The synchronous way into accessibility elements, for main-thread callers that must decide
// now. Each call blocks until its work answers or its budget (0.1 s, less when a collective
// deadline is closer) runs out: other applications' work runs on their lanes while the caller
// waits on a one-shot; our own process's elements are answered in process through QAccessible
// on the main thread (inline when asked there). A missing answer becomes the operation's own
// "no result" value.
#pragma once

#include "AccessibilityKit/ax_element_core.h"
#include "AccessibilityKit/ax_read_deadline.h"
#include "AccessibilityKit/ax_secure_input.h"
#include "AccessibilityKit/ax_synchronous_gate.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace AccessibilityKit {

// One attribute read as text on the immediate path.
struct AXImmediateAttributeProbe
{
    enum class Kind { string, missing, otherType, unreadable };
    Kind kind = Kind::unreadable;
    QString text;

    static AXImmediateAttributeProbe string(QString text) { return {Kind::string, std::move(text)}; }
    static AXImmediateAttributeProbe missing() { return {Kind::missing, {}}; }
    static AXImmediateAttributeProbe otherType() { return {Kind::otherType, {}}; }
    static AXImmediateAttributeProbe unreadable() { return {Kind::unreadable, {}}; }

    bool operator==(const AXImmediateAttributeProbe& other) const
    {
        return kind == other.kind && (kind != Kind::string || text == other.text);
    }
};

// The facts of a focused element that decide whether it takes secrets.
struct AXFocusedElementFacts
{
    std::optional<QString> role;
    std::optional<QString> subrole;
    std::optional<bool> editableFlag;
    std::optional<QString> identifier;
    std::optional<QString> placeholder;

    // Whether the text names a secret ("password", "pin code", ...), ignoring case.
    static bool containsSecureHint(const std::optional<QString>& text);
    bool operator==(const AXFocusedElementFacts&) const = default;
};

class AXImmediateElementAccess
{
public:
    static constexpr fdn::Duration defaultCallBudget = AXTimeouts::immediateCall;

    // `site` reaches other applications (its time-out is set on every call); `core` gives
    // generations and trust; `lanes` runs the work. `trace` receives "MainThreadLaneWait".
    AXImmediateElementAccess(AXCallSite site, AXElementCore& core, AXLaneRegistry& lanes,
                             fdn::Logger trace = fdn::Logger(QStringLiteral("AccessibilityKit.Lane")),
                             fdn::Duration callBudget = defaultCallBudget,
                             std::optional<AXReadDeadline> collectiveDeadline = std::nullopt);

    // A new access whose calls all end by the earlier of its deadline and `d` from now (on
    // `clock` when it had none, else on its deadline's).
    AXImmediateElementAccess withCollectiveDeadline(fdn::Duration d, fdn::Clock& clock = fdn::defaultClock()) const;
    const std::optional<AXReadDeadline>& collectiveDeadline() const { return m_collectiveDeadline; }
    // A new access whose calls each have `budget` (for a read the user waits on, larger than a
    // glance's), every message of them its own time-out as before.
    AXImmediateElementAccess withCallBudget(fdn::Duration budget) const;
    // The budget of the next call: the call budget, or less when the collective deadline is closer.
    fdn::Duration currentBudget() const;

    // The frame: `work` runs where `target` places it; nothing when the budget was spent or no
    // answer came in time. Main-thread work asked for on the main thread runs inline, unbounded.
    template<typename R>
    std::optional<R> runImmediately(const AXCallTarget& target, std::function<QCoro::Task<R>(AXCallSite)> work) const
    {
        return runWithin<R>(target, currentBudget(), std::move(work));
    }

    // The application element of a process: in process for our own, else a bus look-up on the
    // registry's lane within the budget.
    std::optional<AXElementRef> applicationElement(qint32 pid) const;
    std::optional<AXElementRef> focusedElement() const;
    // The value decoded as `kind`: success without a value when it is absent or of another kind.
    AXResult<std::optional<AXAttributeValue>> readAttribute(const QString& attribute, const AXElementRef& element,
                                                            AXAttributeKind kind) const;
    AXResult<std::optional<QString>> stringAttributeResult(const QString& attribute, const AXElementRef& element) const;
    AXResult<std::optional<AXElementRef>> elementRefAttributeResult(const QString& attribute,
                                                                    const AXElementRef& element) const;
    std::optional<QString> stringAttribute(const QString& attribute, const AXElementRef& element) const;
    // Text attributes of one element, their calls in flight together within one budget: an answer
    // per attribute in the order given, nothing where a read failed or gave another kind.
    std::vector<std::optional<QString>> stringAttributes(const QStringList& attributes,
                                                         const AXElementRef& element) const;
    // Attributes of mixed kinds of one element in one batch within one budget: work the host's
    // answers share (a long text their offsets are converted through) is done once. Each value
    // decoded as its request's kind, or its failure; timedOut without an answer in time.
    AXResult<AXAttributeValues> attributeValues(const QList<AXAttributeRequest>& requests,
                                                const AXElementRef& element) const;
    // The same batch with parameterized reads of the element whose parameters are known before it
    // answers (a range kept from an earlier read), all in flight together within one budget: they
    // wait for no answer of the batch. An answer per parameterized read in order, nothing where
    // one failed; the batch's own result as above.
    struct ParameterizedRequest
    {
        QString attribute;
        AXParameterValue parameter;
        AXAttributeKind kind;
    };
    struct BatchWithParameterized
    {
        AXResult<AXAttributeValues> values;
        std::vector<std::optional<AXAttributeValue>> parameterized;
    };
    BatchWithParameterized attributeValues(const QList<AXAttributeRequest>& requests,
                                           const std::vector<ParameterizedRequest>& parameterized,
                                           const AXElementRef& element) const;
    std::optional<qint64> intAttribute(const QString& attribute, const AXElementRef& element) const;
    std::optional<bool> boolAttribute(const QString& attribute, const AXElementRef& element) const;
    std::optional<AXRange> rangeAttribute(const QString& attribute, const AXElementRef& element) const;
    std::optional<QStringList> stringListAttribute(const QString& attribute, const AXElementRef& element) const;
    std::optional<AXOpaqueValueRef> opaqueAttribute(const QString& attribute, const AXElementRef& element) const;
    std::optional<AXElementRef> elementRefAttribute(const QString& attribute, const AXElementRef& element) const;
    // Each child with a generation of its own; empty without an answer.
    QList<AXElementRef> children(const AXElementRef& element) const;
    std::optional<AXRect> elementFrame(const AXElementRef& element) const;
    AXImmediateAttributeProbe probeStringAttribute(const QString& attribute, const AXElementRef& element) const;
    AXResult<bool> isAttributeSettable(const QString& attribute, const AXElementRef& element) const;
    bool canSetAttribute(const QString& attribute, const AXElementRef& element) const;
    std::optional<AXAttributeValue> parameterizedValue(const QString& attribute, const AXParameterValue& parameter,
                                                       const AXElementRef& element, AXAttributeKind kind) const;
    std::optional<QString> parameterizedStringValue(const QString& attribute, const AXParameterValue& parameter,
                                                    const AXElementRef& element) const;
    // One parameterized attribute read for many (element, parameter) pairs, the calls of each run
    // of one application in flight together within one budget: an answer per pair in the order
    // given, nothing where a read failed. Runs longer than `maxPipelinedReads` are split.
    using ParameterizedRead = std::pair<AXElementRef, AXParameterValue>;
    static constexpr std::size_t maxPipelinedReads = 64;
    std::vector<std::optional<AXAttributeValue>> parameterizedValues(const QString& attribute,
                                                                     const std::vector<ParameterizedRead>& reads,
                                                                     AXAttributeKind kind) const;
    // The facts of the process's focused element judged for secrets. The system's secure input
    // state is not read here.
    AXSecureInputAssessment secureInputAssessment(qint32 pid) const;
    AXSecureInputAssessment secureInputAssessment(const AXElementRef& application) const;

    // Fixed budget: they ignore the collective deadline and always make their call.
    AXHitTestOutcome elementAtPosition(const AXElementRef& root, AXPoint point) const;
    bool setAttributeValue(const AXAttributeValue& value, const QString& attribute, const AXElementRef& element) const;
    // The same, telling a refusal (its failure) from no answer in time (timedOut): a write that
    // was not answered may still land.
    AXResult<AXSuccess> setAttributeValueResult(const AXAttributeValue& value, const QString& attribute,
                                                const AXElementRef& element) const;
    bool performAction(const QString& action, const AXElementRef& element) const;
    // A write suspended on instead of blocked on, for a host that may answer later than a read:
    // the work is never started once `startBudget` has passed (then timedOut); once started, its
    // own answer is awaited, each bus call within the site's time-out, so a late answer still
    // tells a refusal from a write.
    QCoro::Task<AXResult<AXSuccess>> setAttributeValueAwaited(AXAttributeValue value, QString attribute,
                                                              AXElementRef element, fdn::Duration startBudget) const;

    // Suspends instead of blocking: the focused element of the focused application.
    QCoro::Task<std::optional<AXElementRef>> resolveFocusedElement() const;

private:
    template<typename R>
    using SiteWork = std::function<QCoro::Task<R>(AXCallSite)>;

    template<typename R>
    std::optional<R> runWithin(const AXCallTarget& target, fdn::Duration budget, SiteWork<R> work) const
    {
        if (budget <= fdn::Duration::zero())
            return std::nullopt;
        if (std::holds_alternative<AXCallTarget::MainThread>(target.placement)) {
            const AXCallSite own = inProcessSite();
            if (fdn::mainExecutor().isCurrent())
                return completedNow<R>(work(own));
            // Work answered in process never suspends: its result is there when the call returns.
            std::function<std::optional<R>()> body = [work, own]() { return completedNow<R>(work(own)); };
            return AXSynchronousGate<R>::runOnMainQueue(budget, std::move(body));
        }
        auto gate = std::make_shared<AXSynchronousGate<R>>();
        const AXCallSite site = m_site;
        AXLaneRegistry::Work<bool> job = [gate, site, work]() { return runGated<R>(gate, site, work); };
        const AXCallTarget::Placement placement = target.placement;
        AXLaneRegistry* lanes = &m_lanes;
        auto submit = [lanes, placement, budget, job]() { return submitToLane(lanes, placement, budget, job); };
        fdn::spawn(m_site.backend->executor(), std::move(submit));
        return gate->waitForLane(budget, m_trace);
    }

    template<typename R>
    static QCoro::Task<bool> runGated(std::shared_ptr<AXSynchronousGate<R>> gate, AXCallSite site, SiteWork<R> work)
    {
        // The caller gave up before the work's turn came: the work is not done at all.
        if (!gate->isPending())
            co_return false;
        if (fdn::mainExecutor().isCurrent())
            qFatal("accessibility lane work on the main thread");
        R result = co_await work(site);
        gate->deliver(std::move(result));
        co_return true;
    }
    static QCoro::Task<AXResult<std::optional<AXElementRef>>> hitTestOn(AXCallSite site, AXElementRef root,
                                                                        AXPoint point, quint64 generation);
    static QCoro::Task<void> submitToLane(AXLaneRegistry* lanes, AXCallTarget::Placement placement,
                                          fdn::Duration budget, AXLaneRegistry::Work<bool> job);

    AXCallSite inProcessSite() const;
    // Our own process's elements on the main thread, every other one on its application's lane.
    // The desktop's root (process 0) lives in the bus registry, another process: its lane.
    static AXCallTarget targetOf(const AXElementRef& element) { return element.callTarget(); }

    AXCallSite m_site;
    AXElementCore& m_core;
    AXLaneRegistry& m_lanes;
    fdn::Logger m_trace;
    fdn::Duration m_callBudget;
    std::optional<AXReadDeadline> m_collectiveDeadline;
};

} // namespace AccessibilityKit
