// A session that follows one application's accessibility tree for edit capture. The session
// itself belongs to the tree-session area; the application makes one per request from these
// parts, not started.
#pragma once

#include "AccessibilityKit/ax_tree_mirror.h"
#include "Foundation/clock.h"

#include <QtGlobal>

#include <functional>
#include <memory>

namespace AccessibilityKit {

class AXElementCore;
class AXSessionObservationSource;

struct AXTreeSessionPolicy
{
    fdn::Duration coalescingWindow{};
    fdn::Duration activeSweepInterval{};
    fdn::Duration quiescentSweepInterval{};
    fdn::Duration quiescenceThreshold{};
    int childLimit = 0;
    bool operator==(const AXTreeSessionPolicy&) const = default;
};

struct AppTreeSessionParts
{
    qint32 pid = 0;
    AXElementCore* core = nullptr;
    AXSessionObservationSource* observation = nullptr;
    AXTreeWalker walker;
    AXTreeSessionPolicy policy;
    // Main thread.
    std::function<fdn::ContinuousInstant()> monotonicNow;
    std::function<bool()> isSecureInputActive;
};

class AppTreeSession
{
public:
    virtual ~AppTreeSession() = default;
    virtual qint32 pid() const = 0;
    virtual const AXTreeSessionPolicy& policy() const = 0;
};

using AppTreeSessionFactory = std::function<std::shared_ptr<AppTreeSession>(AppTreeSessionParts)>;

// Stands in while the application has no tree sessions: holds its parts and follows nothing.
class PendingAppTreeSession final : public AppTreeSession
{
public:
    explicit PendingAppTreeSession(AppTreeSessionParts parts) : m_parts(std::move(parts)) {}
    qint32 pid() const override { return m_parts.pid; }
    const AXTreeSessionPolicy& policy() const override { return m_parts.policy; }
    const AppTreeSessionParts& parts() const { return m_parts; }

private:
    AppTreeSessionParts m_parts;
};

} // namespace AccessibilityKit
