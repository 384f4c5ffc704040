// What one wake of a dormant accessibility tree asked for and what came of it, the ledger that
// makes wakes single-flight per process and reuses their results for a while, and the
// process-wide record of each application's last wake outcome.
#pragma once

#include "AccessibilityKit/ax_app_family.h"
#include "AccessibilityKit/ax_failure.h"
#include "Foundation/task.h"

#include <QHash>
#include <QUuid>

#include <mutex>
#include <variant>

namespace AccessibilityKit {

// The case name, and for an unexpected failure its code in parentheses: unexpected(-25200).
QString textForm(const AXFailure& failure);

struct AXWakeRequest
{
    qint32 pid = 0;
    QString bundleId;
    AXWakeContext context = AXWakeContext::demand;
    bool operator==(const AXWakeRequest&) const = default;
};

class AXWakeOutcome
{
public:
    enum class Kind { failed, notEligible, suppressed, cached, awake, awakeWithoutMaterializedTree, attributeRejected };

    constexpr AXWakeOutcome(Kind kind) : m_kind(kind) {} // NOLINT(google-explicit-constructor)
    static constexpr AXWakeOutcome failed(AXFailure failure) { return AXWakeOutcome(Kind::failed, failure); }

    constexpr Kind kind() const { return m_kind; }
    // Meaningful for failed only.
    constexpr AXFailure failure() const { return m_failure; }
    QString label() const;
    bool isAwake() const { return m_kind == Kind::awake || m_kind == Kind::awakeWithoutMaterializedTree; }

    constexpr bool operator==(const AXWakeOutcome& other) const
    {
        return m_kind == other.m_kind && (m_kind != Kind::failed || m_failure == other.m_failure);
    }

private:
    constexpr AXWakeOutcome(Kind kind, AXFailure failure) : m_kind(kind), m_failure(failure) {}

    Kind m_kind;
    AXFailure m_failure;
};

struct AXWakeReport
{
    qint32 pid = 0;
    std::optional<QString> bundleId;
    AXWakeOutcome outcome = AXWakeOutcome::Kind::notEligible;
    // The application answered with a focused element after the wake.
    bool isTreeMaterialized = false;
    // How many wake writes this report made.
    int attempts = 0;

    QString outcomeLabel() const { return outcome.label(); }
    bool operator==(const AXWakeReport&) const = default;
};

struct AXWakeTimings
{
    fdn::Duration successTTL = std::chrono::seconds(300);
    fdn::Duration failureTTL = std::chrono::seconds(30);
    fdn::Duration inFlightTTL = std::chrono::seconds(10);
    // How long an application that refused the wake is left alone.
    fdn::Duration rejectionTTL = std::chrono::seconds(600);
};

using AXWakeTask = fdn::TaskHandle<AXWakeReport>;

// Owned by the wake coordinator and only touched on its thread. Times are on the continuous
// clock, which keeps counting through system sleep.
class AXWakeLedger
{
public:
    using Instant = fdn::ContinuousInstant;

    struct InFlight
    {
        Instant startedAt;
        QUuid token;
        // Absent until the started wake's task is attached.
        std::optional<AXWakeTask> attempt;
    };
    struct Settled
    {
        Instant at;
        AXWakeReport report;
    };
    using Entry = std::variant<InFlight, Settled>;

    struct Cached
    {
        AXWakeReport report;
    };
    struct Join
    {
        AXWakeTask attempt;
    };
    struct Start
    {
        QUuid token;
    };
    struct Suppressed
    {
    };
    using Decision = std::variant<Cached, Join, Start, Suppressed>;

    explicit AXWakeLedger(AXWakeTimings timings = {}) : m_timings(timings) {}

    Decision decide(qint32 pid, const QString& bundleId, Instant now);
    // Fills the in-flight entry of this start; any other entry is left alone.
    void attach(AXWakeTask attempt, qint32 pid, const QUuid& token);
    // Settles the in-flight entry of this start, and records a refusal of the wake against the
    // report's bundle. False when the entry was forgotten or replaced meanwhile.
    bool settle(const AXWakeReport& report, const QUuid& token, Instant now);
    void forget(qint32 pid) { m_entries.remove(pid); }

    const AXWakeTimings& timings() const { return m_timings; }
    const QHash<qint32, Entry>& entries() const { return m_entries; }
    const QHash<QString, Instant>& rejectedBundleIds() const { return m_rejectedBundleIds; }

private:
    AXWakeTimings m_timings;
    QHash<qint32, Entry> m_entries;
    QHash<QString, Instant> m_rejectedBundleIds;
};

// The label of each application's last wake, readable from any thread without waiting for the
// coordinator. Labels never expire; each wake overwrites its application's label.
class AXWakeOutcomeLedger
{
public:
    void record(const QString& label, const std::optional<QString>& bundleId);
    std::optional<QString> lastOutcome(const std::optional<QString>& bundleId) const;
    void forget(const QString& bundleId);

private:
    mutable std::mutex m_mutex;
    QHash<QString, QString> m_outcomes;
};

} // namespace AccessibilityKit
