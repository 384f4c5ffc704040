#pragma once
// The frontmost application's accessibility notifications: the follow of one application at a
// time (a dropped stream is re-attached at most three times in a row; an application not on the
// accessibility bus yet is asked for again while it stays followed), the element subscription of
// the paragraph a rail shows, and the checks of a target's value against the text the card was
// built from, each answered only while its target stands. Main thread only.

#include "GrammarPolish/Controller/grammar_polish_lifeline.h"
#include "GrammarPolish/Target/grammar_polish_target.h"

#include "AccessibilityKit/ax_interest_ledgers.h"
#include "AccessibilityKit/ax_notification.h"
#include "AccessibilityKit/ax_read_budget.h"

#include "Foundation/log.h"
#include "Foundation/stream.h"

namespace AccessibilityKit {
class AXWakeRequesting;
}

namespace vorela::grammarpolish {

using grammar_polish::GrammarPolishFrontmostApplicationSnapshot;
using grammar_polish::GrammarPolishTarget;

// The accessibility notifications of the frontmost application, over the accessibility module's
// observation center. Main thread.
class GrammarPolishApplicationObserving
{
public:
    virtual ~GrammarPolishApplicationObserving() = default;
    virtual QCoro::Task<AccessibilityKit::AXNotificationInterestToken> declareInterest(
        QSet<AccessibilityKit::AXNotificationKind> kinds, qint32 pid) = 0;
    // Has the process's notifications followed where it can: whether they are now. An application
    // not on the accessibility bus yet, or held back after failing, has none followed.
    virtual QCoro::Task<bool> observe(qint32 pid) = 0;
    virtual void withdrawInterest(const AccessibilityKit::AXNotificationInterestToken& token) = 0;
    // Ends when the application's observer goes.
    virtual fdn::AsyncStream<AccessibilityKit::AXObservedEvent> events(qint32 pid) = 0;
    virtual QCoro::Task<AccessibilityKit::AXElementSubscriptionToken> subscribe(
        AccessibilityKit::AXElementRef element) = 0;
    virtual void unsubscribe(const AccessibilityKit::AXElementSubscriptionToken& token) = 0;
    // Whether the element's "AXValue" still reads `expected`; `completion` once, on any thread.
    virtual void validateValue(AccessibilityKit::AXElementRef element, QString expected,
                               std::function<void(AccessibilityKit::AXValueSnapshotOutcome)> completion) = 0;
    // Answers every value check still waiting superseded.
    virtual void cancelPendingValidation() = 0;
    // Reads the process's focus again, registering for its focused element's events: a read that
    // failed left them unregistered.
    virtual void rereadFocus(qint32 pid) = 0;
};

// Asks `wake` on demand for the dormant accessibility tree of a browser or an Electron
// application (others are left alone), and warns when the wake brought no usable tree. The
// coordinator must outlive the wake. Main thread.
void grammarPolishWakeManualAccessibility(AccessibilityKit::AXWakeRequesting& wake, qint32 pid,
                                          const std::optional<QString>& bundleId, const fdn::Logger& logger);

class GrammarPolishApplicationFollower
{
public:
    struct Services
    {
        // None: nothing is followed.
        std::shared_ptr<GrammarPolishApplicationObserving> observation;
        std::function<void(qint32 pid, const std::optional<QString>& bundleId)> manualAccessibilityEnabler;
        std::optional<QString> ownBundleIdentifier;
        fdn::Clock* clock = nullptr;
    };
    struct Hooks
    {
        // The followed application changed, or whether it tells of its changes.
        std::function<void()> followChanged;
        std::function<void(AccessibilityKit::AXNotificationKind,
                           const std::optional<AccessibilityKit::AXEmitterIdentity>&)>
            event;
        // The element of the paragraph a rail shows, renewed after a re-attach.
        std::function<std::optional<AccessibilityKit::AXElementRef>()> shownParagraphElement;
        // Only while the target it was asked for is still the current one.
        std::function<void(AccessibilityKit::AXValueSnapshotOutcome, const GrammarPolishTarget&)> valueChecked;
    };

    GrammarPolishApplicationFollower(Services services, Hooks hooks);
    ~GrammarPolishApplicationFollower();

    bool isAvailable() const { return m_services.observation != nullptr; }
    // None, or our own: nothing is followed.
    void follow(const std::optional<GrammarPolishFrontmostApplicationSnapshot>& application);
    void attach(qint32 processIdentifier, const std::optional<QString>& bundleIdentifier);
    void detach();
    // Subscribes to the element of the followed application; none drops the subscription.
    void observeElement(const std::optional<AccessibilityKit::AXElementRef>& element);
    // Answers of earlier checks no longer count.
    void dropValueChecks();
    void checkValue(const GrammarPolishTarget& target);

    const std::optional<qint32>& observedPid() const { return m_observedPid; }
    // Its notifications are subscribed, with an observer for its process: the followed application
    // tells of its text and selection changes from then on, a selection that already stood
    // included once it is read.
    bool tellsOfChanges() const { return m_tellsOfChanges; }
    // The application in front is one whose events are never registered for (a KDE editor).
    bool followsByPolling() const { return m_followsByPolling; }
    // The followed application's focus read again, where its events are followed.
    void rereadFocus();
    quint64 valueCheckGeneration() const { return m_valueCheckGeneration; }

private:
    QCoro::Task<void> observationTask(qint32 pid, std::optional<QString> bundleIdentifier, std::stop_token token);
    void dropElementSubscription();

    Services m_services;
    Hooks m_hooks;
    std::optional<qint32> m_observedPid;
    std::optional<qint32> m_reattachPid;
    int m_reattachAttempts = 0;
    bool m_tellsOfChanges = false;
    bool m_followsByPolling = false;
    std::optional<fdn::TaskHandle<void>> m_observationTask;
    std::optional<AccessibilityKit::AXNotificationInterestToken> m_interestToken;
    std::optional<AccessibilityKit::AXElementRef> m_observedElement;
    std::optional<AccessibilityKit::AXElementSubscriptionToken> m_elementSubscriptionToken;
    quint64 m_elementSubscriptionGeneration = 0;
    quint64 m_valueCheckGeneration = 0;
    GrammarPolishLifeline<GrammarPolishApplicationFollower> m_lifeline{this, m_services.clock};
};

} // namespace vorela::grammarpolish
