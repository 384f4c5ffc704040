#include "Composition/word_highlight_registrations.h"

#include "Composition/accessibility_registrations.h"
#include "Composition/content_registrations.h"

#include "OverlayHighlightKit/WordHighlightOverlay/word_highlight_overlay.h"
#include "OverlayHighlightKit/ax_bridge.h"
#include "ReadAloud/ax_elements_browser.h"
#include "ReadAloud/copy_command_extractor.h"
#include "ReadAloud/keyboard_copy_chord.h"
#include "ReadAloud/pasteboard_service.h"

#include "AccessibilityKit/accessibility_kit_composition.h"
#include "AccessibilityKit/ax_element_core.h"
#include "Platform/Clipboard/clipboard.h"
#include "Platform/Clipboard/session_clipboard.h"
#include "Platform/Input/keyboard_input.h"
#include "Platform/Workspace/running_applications.h"
#include "Platform/Workspace/window_stacking.h"

#include "Foundation/task.h"

#include <QDeadlineTimer>

#include <future>
#include <thread>

namespace vorela {

namespace {

using namespace std::chrono_literals;
using AccessibilityKit::AXElementCore;

// The read-aloud copy route for the highlight's targets: the copy menu item or the chord (never
// into a terminal), the user's clipboard given back. Made on the main thread, used from there.
struct CopyRoute
{
    CopyRoute(AccessibilityKit::AXProcessAccess& access, std::shared_ptr<Platform::Clipboard::Clipboard> clipboard)
        : core(access.bus(), access.lanes(), access.trustGate(), 750ms, 0.15F)
        , browser(core)
        , keyboard(Platform::Input::makeSessionKeyboardInput())
        , pasteboard(std::move(clipboard), fdn::Logger(QStringLiteral("com.vorela.ai-assistant.WordHighlightCopy")))
        , chord(*keyboard)
        , extractor(
              pasteboard, browser, chord,
              [this](AccessibilityKit::AXElementRef application) {
        return readaloud::focusedElementIsTerminal(browser, application);
              },
              logger)
    {
    }

    AXElementCore core;
    readaloud::AXElementsBrowser browser;
    std::unique_ptr<Platform::Input::KeyboardInput> keyboard;
    fdn::Logger logger{QStringLiteral("com.vorela.ai-assistant.WordHighlightCopy")};
    readaloud::SystemPasteboardService pasteboard;
    readaloud::KeyboardCopyChordSender chord;
    readaloud::CopyCommandExtractor extractor;
};

QCoro::Task<std::optional<QString>> copyOnMain(std::shared_ptr<CopyRoute> route, qint32 pid, QString applicationId,
                                               std::stop_token token)
{
    const AccessibilityKit::AXResult<AccessibilityKit::AXElementRef> application =
        co_await route->core.applicationElement(pid);
    if (AccessibilityKit::failureOf(application))
        co_return std::nullopt;
    const readaloud::PasteboardExtraction copied = co_await route->extractor.getPasteboardContent(
        std::get<AccessibilityKit::AXElementRef>(application), applicationId, token);
    if (!copied.content || copied.content->value.trimmed().isEmpty())
        co_return std::nullopt;
    co_return copied.content->value.trimmed();
}

// Brings the application to the front (0.8 s at most) and has it copy; blocks the extraction's
// worker, never the main thread, where the copy runs.
OverlayHighlightKit::CopySelectionCommand makeCopySelectionCommand(std::shared_ptr<CopyRoute> route,
                                                                   std::function<bool(qint32)> activate)
{
    return [route, activate](const QString& applicationId, std::chrono::milliseconds wait) -> std::optional<QString> {
        const auto running = Platform::systemRunningApplicationsReader()->runningApplications(applicationId);
        if (running.empty())
            return std::nullopt;
        const qint32 pid = running.front().processIdentifier;
        if (Platform::activeWindowProcess() != pid) {
            if (!activate || !activate(pid))
                return std::nullopt;
            const QDeadlineTimer deadline(800ms);
            while (Platform::activeWindowProcess() != pid) {
                if (deadline.hasExpired())
                    return std::nullopt;
                std::this_thread::sleep_for(20ms);
            }
        }
        auto answer = std::make_shared<std::promise<std::optional<QString>>>();
        std::future<std::optional<QString>> copied = answer->get_future();
        const auto task = fdn::spawn(fdn::mainExecutor(),
                                     [route, pid, applicationId, answer](std::stop_token token) -> QCoro::Task<void> {
                                         std::optional<QString> text;
                                         try {
                                             text = co_await copyOnMain(route, pid, applicationId, token);
                                         } catch (...) {
                                             // Cancelled or failed: the clipboard was put back first.
                                         }
                                         answer->set_value(std::move(text));
                                     });
        // The route's own polls end well within three waits; past them the copy is abandoned.
        if (copied.wait_for(3 * wait) != std::future_status::ready) {
            task.cancel();
            return std::nullopt;
        }
        return copied.get();
    };
}

class SystemWordHighlightFactory final : public WordHighlightFactory
{
public:
    SystemWordHighlightFactory(AccessibilityKit::AXProcessAccess& access,
                               std::shared_ptr<Platform::Clipboard::Clipboard> clipboard)
        : m_access(access)
        , m_copy(std::make_shared<CopyRoute>(access, std::move(clipboard)))
    {
    }

    std::shared_ptr<OverlayHighlightKit::AXBridge> makeBridge(
        std::shared_ptr<const OverlayHighlightKit::AppTarget> target) override
    {
        OverlayHighlightKit::AXBridgeEnvironment environment = OverlayHighlightKit::AXBridgeEnvironment::system(
            m_access, m_access.trustGate());
        environment.copySelection = makeCopySelectionCommand(m_copy, environment.activate);
        return OverlayHighlightKit::AXBridge::make(std::move(target), std::move(environment));
    }
    std::unique_ptr<OverlayHighlightKit::WordHighlightOverlay> makeOverlay(
        std::shared_ptr<OverlayHighlightKit::AXBridge> bridge) override
    {
        return std::make_unique<OverlayHighlightKit::WordHighlightOverlay>(
            std::move(bridge), OverlayHighlightKit::WordHighlightOverlayDependencies::system());
    }

private:
    AccessibilityKit::AXProcessAccess& m_access;
    std::shared_ptr<CopyRoute> m_copy;
};

} // namespace

std::shared_ptr<WordHighlightFactory> makeWordHighlightFactory(fdn::ServiceContainer& container)
{
    return std::make_shared<SystemWordHighlightFactory>(
        processAccessibilityAccess(), Platform::Clipboard::copyRouteClipboard(container.resolve(sessionClipboardKey)));
}

} // namespace vorela
