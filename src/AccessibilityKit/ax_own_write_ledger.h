// Our own writes into other applications' elements, remembered per element for a grace period
// with the text each should leave behind, so that a change the element then reports can be told
// apart from the user's or the application's own: known at once, or decided by reading the
// element's current value and comparing it with the expected texts.
#pragma once

#include "AccessibilityKit/ax_lane_registry.h"
#include "AccessibilityKit/ax_notification.h"
#include "Foundation/clock.h"
#include "Foundation/task.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace AccessibilityKit {

enum class AXWriteAttribution { ownWrite, external };

struct AXOwnWriteExpectation
{
    QString value;
    bool operator==(const AXOwnWriteExpectation&) const = default;
};

struct AXOwnWriteToken
{
    QUuid id;
    AXObservedElementKey key;
    quint64 generation = 0;
    bool operator==(const AXOwnWriteToken&) const = default;
};

// The texts our writes are expected to have left; the element's current value decides.
struct AXOwnWriteProbe
{
    QList<AXOwnWriteExpectation> expectations;

    // No value (the read failed or timed out) is external.
    AXWriteAttribution judge(const std::optional<QString>& currentValue) const;
    bool operator==(const AXOwnWriteProbe&) const = default;
};

// Known at once, or only after probing the element's value.
using AXDeferredAttribution = std::variant<AXWriteAttribution, AXOwnWriteProbe>;

// Main thread only; its expiry timers run on `executor` and sleep on `clock`, counting time asleep.
class AXOwnWriteLedger
{
public:
    static constexpr fdn::Duration defaultGrace = std::chrono::milliseconds(750);

    explicit AXOwnWriteLedger(fdn::Clock& clock = fdn::defaultClock(), fdn::Executor& executor = fdn::mainExecutor());
    ~AXOwnWriteLedger();
    AXOwnWriteLedger(const AXOwnWriteLedger&) = delete;
    AXOwnWriteLedger& operator=(const AXOwnWriteLedger&) = delete;

    // The write counts as ours until it is settled or `grace` passes.
    AXOwnWriteToken begin(const AXObservedElementKey& key, std::optional<QString> expectation, fdn::Duration grace);
    // Only while the write is open.
    void updateExpectation(const QString& expectation, const AXOwnWriteToken& token);
    // The writer is done: a write with an expectation takes part in attribution for one more
    // grace period, one without is forgotten now. A token settled before is left alone.
    void settle(const AXOwnWriteToken& token);
    AXDeferredAttribution attribution(const AXObservedElementKey& key) const;
    // The element is gone.
    void discard(const AXObservedElementKey& key);
    void removeAll();

    qsizetype openWriteCount() const;
    qsizetype settledWriteCount() const;

private:
    struct OpenWrite
    {
        QUuid id;
        quint64 generation = 0;
        fdn::Duration grace{};
        std::optional<AXOwnWriteExpectation> expectation;
    };
    struct SettledWrite
    {
        QUuid id;
        quint64 generation = 0;
        AXOwnWriteExpectation expectation;
    };
    // Shared weakly with the expiry timers, which may outlive the ledger.
    struct State
    {
        QHash<AXObservedElementKey, QList<OpenWrite>> open;
        QHash<AXObservedElementKey, QList<SettledWrite>> settled;
        QHash<QUuid, fdn::TaskHandle<void>> timers;
        quint64 generation = 0;

        std::optional<OpenWrite> removeOpenWrite(const AXOwnWriteToken& token);
        void removeSettledWrite(const AXOwnWriteToken& token);
    };
    enum class Expiry { openWrite, settledWrite };

    fdn::TaskHandle<void> startExpiry(const AXOwnWriteToken& token, fdn::Duration grace, Expiry expiry);
    static QCoro::Task<void> expire(std::weak_ptr<State> state, fdn::Clock& clock, AXOwnWriteToken token,
                                    fdn::Duration grace, Expiry expiry, std::stop_token stop);

    fdn::Clock& m_clock;
    fdn::Executor& m_executor;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// Reads an observed element's current text for attribution; nothing on any failure.
using AXObservedValueReader = std::function<QCoro::Task<std::optional<QString>>(qint32, AXObservedElementKey)>;

namespace AXObservedValueReading {
constexpr float messagingTimeout = AXTimeouts::observationMessaging;
constexpr fdn::Duration budget = std::chrono::milliseconds(300);
} // namespace AXObservedValueReading

// The value read on the element's lane within the budget. Elements of our own process are not
// read (that call would go over the bus to ourselves): they answer nothing.
AXObservedValueReader makeObservedValueReader(Platform::Accessibility::AccessibilityBus& bus, AXLaneRegistry& lanes);

} // namespace AccessibilityKit
