// What screenshot capture and text recognition use of their neighbours, as the least interface
// each needs: the clipboard service, the status menu's dismisser, the latency tracker and the
// shared process resource sample.
#pragma once

#include "Playback/ResourceSamples/resource_sample_recording.h"
#include "Telemetry/Service/observability.h"
#include "Telemetry/Service/process_resource_sampling.h"

#include "Platform/Clipboard/clipboard.h"

#include "Foundation/container.h"
#include "Foundation/log.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace vorela::screenshot {

using PasteboardSnapshot = Platform::Clipboard::ClipboardItem;

class PasteboardServiceType
{
public:
    virtual ~PasteboardServiceType() = default;
    virtual qint64 changeCount() const = 0;
    // Every item's data, per type; empty when there is nothing.
    virtual QCoro::Task<PasteboardSnapshot> snapshotItems() = 0;
    // Replaces the contents with a snapshot taken earlier.
    virtual QCoro::Task<void> writeItems(PasteboardSnapshot snapshot) = 0;
};

// The desktop clipboard, every type of its item kept.
class SystemPasteboardService final : public PasteboardServiceType
{
public:
    explicit SystemPasteboardService(std::shared_ptr<Platform::Clipboard::Clipboard> clipboard);

    qint64 changeCount() const override;
    QCoro::Task<PasteboardSnapshot> snapshotItems() override;
    QCoro::Task<void> writeItems(PasteboardSnapshot snapshot) override;

private:
    std::shared_ptr<Platform::Clipboard::Clipboard> m_clipboard;
    fdn::Logger m_logger;
};

// The session's clipboard, one connection for the whole process, made on first use.
std::shared_ptr<Platform::Clipboard::Clipboard> sessionClipboard();

class MenuBarMenuDismissing
{
public:
    virtual ~MenuBarMenuDismissing() = default;
    virtual void dismissMenu() = 0;
};

class NoOpMenuBarMenuDismisser final : public MenuBarMenuDismissing
{
public:
    void dismissMenu() override {}
};

// The status menu registers itself over this default once the application has launched.
inline const fdn::Key<MenuBarMenuDismissing> menuBarMenuDismisserKey{
    QStringLiteral("menuBarMenuDismisser"), fdn::Lifetime::shared, fdn::ThreadRule::main,
    [](fdn::ServiceContainer&) { return std::make_shared<NoOpMenuBarMenuDismisser>(); }};

// Latency from a successful capture to the first audio of its reading.
class LatencyTracker
{
public:
    static LatencyTracker& shared();

    void start();
    // The time since start, which it clears; nothing when no measurement runs.
    std::optional<std::chrono::nanoseconds> complete();
    bool isRunning() const;

private:
    mutable std::mutex m_lock;
    std::optional<std::chrono::steady_clock::time_point> m_startedAt;
};

// "operation.id": the canonical upper-case form.
QString operationIdText(const QUuid& id);
// Whole milliseconds, truncated toward zero.
qint64 wholeMilliseconds(std::chrono::steady_clock::duration elapsed);
// The unqualified name of an error's dynamic type ("ScreenshotCaptureError").
QString shortErrorTypeName(const std::exception& error);

} // namespace vorela::screenshot
