// The accessibility observer of one application process: which notification kinds are
// registered on which of its elements, every add, remove and liveness probe run on the
// process's lane within a budget while the main thread only awaits, the notifications handed to
// its delegate, and a fixed tear-down order. Main thread only, held by shared pointer.
#pragma once

#include "AccessibilityKit/ax_observer_backend.h"
#include "AccessibilityKit/ax_process_backoff.h"
#include "Foundation/task.h"

#include <QUuid>

namespace AccessibilityKit {

class AXAppObserver;

// Element calls of observation: a messaging time-out set on an element becomes the per-call
// time-out of its application's later calls made through here.
class AXObserverElementBackend
{
public:
    explicit AXObserverElementBackend(Platform::Accessibility::AccessibilityBus& bus,
                                      float defaultMessagingTimeout = AXTimeouts::messaging);

    // Any thread.
    void setMessagingTimeout(const Platform::Accessibility::ElementHandle& element, float seconds);
    float messagingTimeout(const Platform::Accessibility::ElementHandle& element) const;
    // On the process's lane; our own process is answered in process on the main thread.
    QCoro::Task<Platform::Accessibility::Reply<Platform::Accessibility::RawValue>> copyAttributeValue(
        qint32 pid, Platform::Accessibility::ElementHandle element, QString attribute);

    // Applications whose time-out is kept at most; later ones use the default.
    static constexpr qsizetype maxApplications = 1024;

private:
    Platform::Accessibility::AccessibilityBus* m_bus;
    const float m_defaultTimeout;
    mutable std::mutex m_mutex;
    QHash<QString, float> m_timeouts;
};

class AXAppObserverDelegate
{
public:
    virtual ~AXAppObserverDelegate() = default;
    // Main thread.
    virtual void receiveNotification(AXNotificationKind kind, const Platform::Accessibility::ElementHandle& element,
                                     AXAppObserver& observer) = 0;
};

struct AXAppObserverSettings
{
    // Seconds, set on each element before its first registration.
    float messagingTimeout = AXTimeouts::observationMessaging;
    fdn::Duration registrationBudget = AXTimeouts::observation;
    fdn::Duration teardownBudget = std::chrono::seconds(2);
};

class AXAppObserver final : public AXRefconObject, public std::enable_shared_from_this<AXAppObserver>
{
    struct Passkey
    {
    };

public:
    using Key = AXObservedElementKey;
    using ElementHandle = Platform::Accessibility::ElementHandle;

    // What a registration came to: the element's whole registered set, nothing registered, or
    // an observer that can register nothing (invalidated, or the element forgotten meanwhile).
    struct RegistrationResult
    {
        enum class Kind { registered, notRegistered, unavailable };
        Kind kind = Kind::notRegistered;
        QSet<AXNotificationKind> kinds;

        static RegistrationResult registered(QSet<AXNotificationKind> kinds) { return {Kind::registered, kinds}; }
        static RegistrationResult notRegistered() { return {Kind::notRegistered, {}}; }
        static RegistrationResult unavailable() { return {Kind::unavailable, {}}; }
        bool operator==(const RegistrationResult&) const = default;
    };

    struct Dependencies
    {
        std::shared_ptr<AXObserverElementBackend> backend;
        std::shared_ptr<AXObserverBackend> observerBackend;
        // Outlives the observer: its removals and the release of its lane run after it is gone.
        AXLaneRegistry* lanes = nullptr;
        std::shared_ptr<AXRefconRegistry> refcons;
    };

    // Nothing when the observer backend makes no observer for the process.
    static QCoro::Task<std::shared_ptr<AXAppObserver>> make(qint32 pid, std::optional<QString> bundleId,
                                                            Dependencies dependencies,
                                                            AXAppObserverSettings settings = {});
    // Around an observer the backend has made already.
    static std::shared_ptr<AXAppObserver> make(AXObserverToken token, qint32 pid, std::optional<QString> bundleId,
                                               Dependencies dependencies, AXAppObserverSettings settings = {});

    AXAppObserver(Passkey, AXObserverToken token, qint32 pid, std::optional<QString> bundleId,
                  Dependencies dependencies, AXAppObserverSettings settings);
    ~AXAppObserver() override;
    AXAppObserver(const AXAppObserver&) = delete;
    AXAppObserver& operator=(const AXAppObserver&) = delete;

    qint32 pid() const { return m_pid; }
    const std::optional<QString>& bundleId() const { return m_bundleId; }
    const ElementHandle& appElement() const { return m_token.application; }
    Key appElementKey() const { return Key{m_token.application}; }
    const std::shared_ptr<AXObserverTeardown>& teardown() const { return m_teardown; }
    const AXObserverToken& token() const { return m_token; }
    const AXAppObserverSettings& settings() const { return m_settings; }
    void setDelegate(std::weak_ptr<AXAppObserverDelegate> delegate) { m_delegate = std::move(delegate); }
    std::shared_ptr<AXAppObserverDelegate> delegate() const { return m_delegate.lock(); }

    const std::optional<AXRefconPointer>& refcon() const { return m_refcon; }
    const QHash<Key, QSet<AXNotificationKind>>& registered() const { return m_registered; }
    const QList<Key>& registrationOrder() const { return m_registrationOrder; }
    const QSet<Key>& timeoutAppliedElements() const { return m_timeoutAppliedElements; }
    qsizetype pendingRemovalCount() const { return m_pendingRemovals.size(); }
    bool isInvalidated() const { return m_isInvalidated; }

    // Adds the kinds the element lacks, on the lane within the registration budget.
    QCoro::Task<RegistrationResult> registerKinds(QSet<AXNotificationKind> kinds, Key key);
    // Drops the registered ones among `kinds`; they are removed in the background.
    void unregisterKinds(const QSet<AXNotificationKind>& kinds, const Key& key);
    // Drops all of the element's kinds and makes its registrations in flight stale.
    void forget(const Key& key);
    // A notification the trampoline delivered.
    void handle(AXNotificationKind kind, const ElementHandle& element);
    // The application's role read within `budget`, judged.
    QCoro::Task<AXProcessLiveness> probeLiveness(fdn::Duration budget);
    // Ends the observer for good.
    void invalidate();

private:
    using Pairs = QList<QPair<Key, QList<AXNotificationKind>>>;
    struct RemovalJob
    {
        std::shared_ptr<AXObserverBackend> observerBackend;
        AXObserverToken token;
        AXLaneRegistry* lanes = nullptr;
        AXCallTarget::Placement placement;
        fdn::Duration budget{};
        Pairs pairs;
    };

    quint64 subscriptionEpoch(const Key& key);
    std::optional<fdn::AnyTask> scheduleRemoval(const QList<QPair<Key, QSet<AXNotificationKind>>>& pairs);
    void finishTeardown(std::optional<fdn::AnyTask> final);
    void removalFinished(const QUuid& id) { m_pendingRemovals.remove(id); }
    static QCoro::Task<void> runRemoval(std::weak_ptr<AXAppObserver> observer, QUuid id, RemovalJob job,
                                        std::stop_token stop);

    const qint32 m_pid;
    const std::optional<QString> m_bundleId;
    const AXObserverToken m_token;
    const std::shared_ptr<AXObserverTeardown> m_teardown;
    std::weak_ptr<AXAppObserverDelegate> m_delegate;
    const std::shared_ptr<AXObserverElementBackend> m_backend;
    const std::shared_ptr<AXObserverBackend> m_observerBackend;
    AXLaneRegistry* const m_lanes;
    const std::shared_ptr<AXRefconRegistry> m_refcons;
    const AXAppObserverSettings m_settings;
    const AXCallTarget::Placement m_placement;
    std::optional<AXRefconPointer> m_refcon;
    QHash<Key, QSet<AXNotificationKind>> m_registered;
    QList<Key> m_registrationOrder;
    QSet<Key> m_timeoutAppliedElements;
    QHash<QUuid, fdn::AnyTask> m_pendingRemovals;
    QHash<Key, quint64> m_subscriptionEpochs;
    quint64 m_lastSubscriptionEpoch = 0;
    bool m_isInvalidated = false;
};

// Kinds in ascending order of their raw values.
QList<AXNotificationKind> orderedByRawValue(const QSet<AXNotificationKind>& kinds);

} // namespace AccessibilityKit
