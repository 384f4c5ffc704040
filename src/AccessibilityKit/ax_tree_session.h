// A session that follows one application's accessibility tree for edit capture. The session
// itself belongs to the tree-session area; the application makes one per request from these
// parts, not started.
#pragma once

#include "AccessibilityKit/ax_interest_registry.h"
#include "AccessibilityKit/ax_session_clock.h"
#include "AccessibilityKit/ax_tree_mirror.h"
#include "AccessibilityKit/ax_tree_session_events.h"
#include "Foundation/clock.h"
#include "Foundation/stream.h"

#include <QCoro/QCoroTask>

#include <QtGlobal>

#include <functional>
#include <memory>

namespace AccessibilityKit {

class AXElementCore;
class AXSessionObservationSource;

struct AXTreeSessionPolicy
{
    // A change is read at most this long after its first notification.
    fdn::Duration coalescingWindow = std::chrono::milliseconds(25);
    // Re-check periods while notifications are recent, and once the application is quiet.
    fdn::Duration activeSweepInterval = std::chrono::milliseconds(250);
    fdn::Duration quiescentSweepInterval = std::chrono::seconds(2);
    fdn::Duration quiescenceThreshold = std::chrono::seconds(2);
    int childLimit = 16;
    bool operator==(const AXTreeSessionPolicy&) const = default;
};

struct AppTreeSessionParts
{
    qint32 pid = 0;
    AXElementCore* core = nullptr;
    AXSessionObservationSource* observation = nullptr;
    AXTreeWalker walker;
    AXTreeSessionPolicy policy;
    // Every wait of the session; a clock ticker on the default clock when absent.
    std::shared_ptr<AXSessionTicking> ticker;
    // Main thread.
    std::function<fdn::ContinuousInstant()> monotonicNow;
    std::function<bool()> isSecureInputActive;
};

// Mirrors the focused element of one application (and, on request, its first children) and
// reports every change. Consumers subscribe, declare interests, start, and stop when done.
// Main thread only.
class AppTreeSession
{
public:
    virtual ~AppTreeSession() = default;
    virtual qint32 pid() const = 0;
    virtual const AXTreeSessionPolicy& policy() const = 0;

    // Every later event; each call is a subscriber of its own.
    virtual fdn::AsyncStream<AXTreeSessionEvent> events() = 0;
    // Reads the mirror again when the interest widens what is read.
    virtual QCoro::Task<AXInterestToken> declare(AXInterest interest) = 0;
    virtual void release(const AXInterestToken& token) = 0;
    virtual QCoro::Task<void> start() = 0;
    virtual void stop() = 0;
    // Value, selection and length of the focused field right after our own write into it.
    virtual QCoro::Task<AXResult<AXTrackedWriteInputs>> refreshForWrite() = 0;
    virtual std::optional<AXTreeMirror> mirror() const = 0;
    virtual std::optional<QUuid> sessionId() const = 0;
    virtual AXInterest interest() const = 0;

    bool isPrimed() const { return mirror().has_value(); }
    std::optional<AXMirroredNode> root() const;
    std::optional<QString> text() const;
    std::optional<AXRange> selectedRange() const;
};

using AppTreeSessionFactory = std::function<std::shared_ptr<AppTreeSession>(AppTreeSessionParts)>;

// Stands in where a composition makes no live sessions: holds its parts and follows nothing.
class PendingAppTreeSession final : public AppTreeSession
{
public:
    explicit PendingAppTreeSession(AppTreeSessionParts parts) : m_parts(std::move(parts)) {}
    qint32 pid() const override { return m_parts.pid; }
    const AXTreeSessionPolicy& policy() const override { return m_parts.policy; }
    const AppTreeSessionParts& parts() const { return m_parts; }

    fdn::AsyncStream<AXTreeSessionEvent> events() override;
    QCoro::Task<AXInterestToken> declare(AXInterest interest) override;
    void release(const AXInterestToken&) override {}
    QCoro::Task<void> start() override;
    void stop() override {}
    QCoro::Task<AXResult<AXTrackedWriteInputs>> refreshForWrite() override;
    std::optional<AXTreeMirror> mirror() const override { return std::nullopt; }
    std::optional<QUuid> sessionId() const override { return std::nullopt; }
    AXInterest interest() const override { return {}; }

private:
    AppTreeSessionParts m_parts;
};

} // namespace AccessibilityKit
