// What screenshot capture and text recognition use of their neighbours: the read-aloud clipboard
// service and latency tracker, the session's clipboard, the status menu's dismisser and the shared
// process resource sample.
#pragma once

#include "Playback/ResourceSamples/resource_sample_recording.h"
#include "ReadAloud/pasteboard_service.h"
#include "Telemetry/Service/observability.h"
#include "Telemetry/Service/process_resource_sampling.h"

#include "Platform/Clipboard/clipboard.h"

#include "Foundation/log.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

namespace vorela::screenshot {

using PasteboardServiceType = readaloud::PasteboardServiceType;
using PasteboardSnapshot = readaloud::PasteboardSnapshot;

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

// "operation.id": the canonical upper-case form.
QString operationIdText(const QUuid& id);
// Whole milliseconds, truncated toward zero.
qint64 wholeMilliseconds(std::chrono::steady_clock::duration elapsed);
// The unqualified name of an error's dynamic type ("ScreenshotCaptureError").
QString shortErrorTypeName(const std::exception& error);

} // namespace vorela::screenshot
