// Borrowing the user's clipboard for a paste: the snapshot of their contents, our own writes
// with their marker types, the wait for a write to be taken, and the delayed restore that
// happens only if nobody changed the clipboard since our last write. A restore still pending
// at quit runs before the process ends (a step of the shutdown sequence).
#pragma once

#include "AccessibilityKit/ax_app_family.h"
#include "AccessibilityKit/ax_pasteboard.h"
#include "Foundation/clock.h"
#include "Foundation/task.h"

#include <QCoro/QCoroTask>

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>

namespace fdn {
class ShutdownSequence;
}

namespace AccessibilityKit {

enum class AXPasteboardSensitivity { normal, concealed };
enum class AXPasteboardIntent { transientPayload, durableFallback, restore };

template<>
struct AXAllCases<AXPasteboardSensitivity>
{
    static constexpr std::array values{AXPasteboardSensitivity::normal, AXPasteboardSensitivity::concealed};
};
template<>
struct AXAllCases<AXPasteboardIntent>
{
    static constexpr std::array values{AXPasteboardIntent::transientPayload, AXPasteboardIntent::durableFallback,
                                       AXPasteboardIntent::restore};
};

QString rawValue(AXPasteboardSensitivity sensitivity);
QString rawValue(AXPasteboardIntent intent);

class AXClipboardTelemetry
{
public:
    virtual ~AXClipboardTelemetry() = default;
    virtual void restoreSkippedWithoutOwnWrite() = 0;
};

class AXNoOpClipboardTelemetry final : public AXClipboardTelemetry
{
public:
    void restoreSkippedWithoutOwnWrite() override {}
};

class AXRestoreScheduler
{
public:
    virtual ~AXRestoreScheduler() = default;
    // Ends early, without an error, when `token` fires.
    virtual QCoro::Task<void> sleepBeforeRestore(fdn::Duration delay, std::stop_token token) = 0;
};

// Sleeps on the default clock.
class SleepingRestoreScheduler final : public AXRestoreScheduler
{
public:
    explicit SleepingRestoreScheduler(fdn::Clock& clock = fdn::defaultClock()) : m_clock(clock) {}
    QCoro::Task<void> sleepBeforeRestore(fdn::Duration delay, std::stop_token token) override;

private:
    fdn::Clock& m_clock;
};

// Main thread only.
class AXClipboardManager : public std::enable_shared_from_this<AXClipboardManager>
{
    struct Passkey
    {
    };

public:
    static constexpr fdn::Duration defaultRestoreDelay = std::chrono::milliseconds(500);
    static constexpr fdn::Duration defaultCommitTimeout = std::chrono::milliseconds(100);
    static constexpr fdn::Duration commitPollInterval = std::chrono::milliseconds(5);
    static constexpr fdn::Duration fetchPollInterval = std::chrono::milliseconds(25);

    // Adds the manager's step (a pending restore runs at once) to `shutdown`, the process's
    // sequence when null.
    static std::shared_ptr<AXClipboardManager> create(std::shared_ptr<AXPasteboard> pasteboard,
                                                      std::shared_ptr<AXRestoreScheduler> scheduler,
                                                      qint64 maxBytesPerFlavor, std::optional<QString> sourceBundleId,
                                                      std::shared_ptr<AXClipboardTelemetry> telemetry,
                                                      bool assertsWhenRestoreSkipped,
                                                      fdn::ShutdownSequence* shutdown = nullptr,
                                                      fdn::Clock& clock = fdn::defaultClock());
    // The general pasteboard: the sleeping scheduler unless another is given, the default limit,
    // our bundle identifier and the telemetry that records nothing.
    static std::shared_ptr<AXClipboardManager> create(std::shared_ptr<AXPasteboard> pasteboard,
                                                      std::shared_ptr<AXRestoreScheduler> scheduler = nullptr);

    AXClipboardManager(Passkey, std::shared_ptr<AXPasteboard> pasteboard, std::shared_ptr<AXRestoreScheduler> scheduler,
                       qint64 maxBytesPerFlavor, std::optional<QString> sourceBundleId,
                       std::shared_ptr<AXClipboardTelemetry> telemetry, bool assertsWhenRestoreSkipped,
                       fdn::Clock& clock);
    ~AXClipboardManager();
    AXClipboardManager(const AXClipboardManager&) = delete;
    AXClipboardManager& operator=(const AXClipboardManager&) = delete;

    static QList<PasteboardFlavor> markerFlavors(AXPasteboardIntent intent, AXPasteboardSensitivity sensitivity,
                                                 const std::optional<QString>& sourceBundleId);
    // The text's flavors (and its HTML when given) followed by the markers of the write, as one
    // item.
    QList<PasteboardFlavor> ownWriteFlavors(const QString& text, AXPasteboardIntent intent,
                                            AXPasteboardSensitivity sensitivity,
                                            const std::optional<QString>& markup = std::nullopt) const;

    QCoro::Task<ClipboardSnapshot> captureSnapshot();
    // Hands the user's contents just captured to a guard before our write replaces them: should
    // we end before their restore, the guard gives them back. The pending restore's own guard
    // while that restore still waits; nothing where the clipboard cannot outlive us; the outcome
    // says when one was needed and none could start.
    QCoro::Task<Platform::Clipboard::GuardOutcome> guardSnapshot(ClipboardSnapshot snapshot);
    QCoro::Task<qint64> writeText(QString text, AXPasteboardIntent intent, AXPasteboardSensitivity sensitivity,
                                  std::optional<QString> markup = std::nullopt);
    // The paste payload: written, waited for, and the change count read after the wait.
    QCoro::Task<qint64> writeTransient(QString text, fdn::Duration commitTimeout,
                                       AXPasteboardSensitivity sensitivity = AXPasteboardSensitivity::normal);
    QCoro::Task<bool> waitForChangeCount(qint64 target, fdn::Duration timeout, fdn::Duration pollInterval);
    // `guard` is held until the restore has written (or found someone else's copy). With a
    // `fetchBound`, a restore whose text no program has fetched yet waits for that fetch (a paste
    // the application serves late) up to `fetchBound` after now, where the clipboard tells fetches.
    void scheduleRestore(ClipboardSnapshot snapshot, fdn::Duration delay,
                         std::shared_ptr<Platform::Clipboard::ClipboardGuard> guard = nullptr,
                         fdn::Duration fetchBound = fdn::Duration{});
    // Runs a pending restore now (if nobody changed the clipboard since our write) and waits
    // for it; the shutdown step.
    QCoro::Task<void> finishPendingRestore();

    std::optional<qint64> lastOwnWriteChangeCount() const { return m_lastOwnWriteChangeCount; }
    bool hasPendingRestore() const { return m_pendingRestore.has_value(); }
    const std::shared_ptr<AXPasteboard>& pasteboard() const { return m_pasteboard; }
    const std::optional<QString>& sourceBundleId() const { return m_sourceBundleId; }

private:
    struct PendingRestore
    {
        ClipboardSnapshot snapshot;
        qint64 expectedChangeCount = 0;
        std::shared_ptr<Platform::Clipboard::ClipboardGuard> guard;
    };

    struct RestoreWait
    {
        fdn::Duration delay;
        fdn::ContinuousInstant fetchDeadline;
        bool awaitsFetch = false;
    };
    static QCoro::Task<bool> restoreAfter(std::shared_ptr<AXPasteboard> pasteboard,
                                          std::shared_ptr<AXRestoreScheduler> scheduler, fdn::Clock& clock,
                                          RestoreWait wait, qint64 expected, ClipboardSnapshot snapshot,
                                          QList<PasteboardFlavor> markers,
                                          std::shared_ptr<Platform::Clipboard::ClipboardGuard> guard,
                                          std::stop_token token);
    // Until a program fetched our text, someone else copied, or the deadline.
    static QCoro::Task<void> awaitFetch(std::shared_ptr<AXPasteboard> pasteboard, fdn::Clock& clock,
                                        fdn::ContinuousInstant deadline, qint64 expected, std::stop_token token);
    static QCoro::Task<void> awaitRestore(std::shared_ptr<AXClipboardManager> self, fdn::TaskHandle<bool> restore,
                                          qint64 expected, std::stop_token token);

    const std::shared_ptr<AXPasteboard> m_pasteboard;
    const std::shared_ptr<AXRestoreScheduler> m_scheduler;
    const qint64 m_maxBytesPerFlavor;
    const std::optional<QString> m_sourceBundleId;
    const std::shared_ptr<AXClipboardTelemetry> m_telemetry;
    const bool m_assertsWhenRestoreSkipped;
    // Times the wait for a write to land.
    fdn::Clock& m_clock;
    std::optional<PendingRestore> m_pendingRestore;
    fdn::TaskHandle<bool> m_pendingRestoreTask;
    fdn::TaskHandle<void> m_pendingRestoreAwaiter;
    std::optional<qint64> m_lastOwnWriteChangeCount;
};

} // namespace AccessibilityKit
