#include "Composition/content_registrations.h"

#include "Composition/accessibility_gate_registrations.h"
#include "Composition/accessibility_registrations.h"
#include "Composition/read_aloud_registrations.h"
#include "Composition/screenshot_registrations.h"

#include "PermissionAssistant/permission_assistant.h"
#include "ReadAloud/accessibility_text_extractor.h"
#include "ReadAloud/ax_elements_browser.h"
#include "ReadAloud/content_selector_service.h"
#include "ReadAloud/copy_command_extractor.h"
#include "ReadAloud/keyboard_copy_chord.h"
#include "ReadAloud/linux_website_context.h"
#include "ReadAloud/pasteboard_service.h"
#include "WebsiteContext/website_context_resolver.h"
#include "ReadAloud/workspace_frontmost_application.h"

#include "AccessibilityKit/accessibility_kit_composition.h"
#include "AccessibilityKit/ax_element_core.h"
#include "Platform/Clipboard/session_clipboard.h"
#include "Platform/DesktopSession/desktop_notice.h"
#include "Platform/Input/keyboard_input.h"
#include "Platform/Workspace/workspace_system_reader.h"
#include "Telemetry/Service/observability.h"

#include "Foundation/shutdown.h"

#include <QCoreApplication>

namespace vorela {

namespace {

using namespace std::chrono_literals;
using AccessibilityKit::AXElementCore;
using readaloud::AXElementRef;

const QString loggerPrefix = QStringLiteral("com.vorela.ai-assistant.");

// Everything the service holds by reference, kept alive as long as the service.
struct ContentSelection
{
    ContentSelection(ContentSelectionPlatform p)
        : platform(std::move(p))
        , browserCore(*platform.bus, *platform.lanes, platform.isTrusted, 750ms, 0.15F)
        , elementsCore(*platform.bus, *platform.lanes, platform.isTrusted, 750ms, 0.15F)
        , browser(std::make_shared<readaloud::AXElementsBrowser>(browserCore))
        , pasteboard(platform.clipboard, fdn::Logger(loggerPrefix + QStringLiteral("PasteboardService")))
        , chord(*platform.keyboard)
    {
    }

    ContentSelectionPlatform platform;
    fdn::Logger logger{loggerPrefix + QStringLiteral("ContentSelector")};
    AXElementCore browserCore;
    AXElementCore elementsCore;
    std::shared_ptr<readaloud::AXElementsBrowser> browser;
    readaloud::SystemPasteboardService pasteboard;
    readaloud::KeyboardCopyChordSender chord;
    std::unique_ptr<readaloud::ContentSelectorServiceIntegration> service;
};

QCoro::Task<std::optional<AXElementRef>> applicationElementOf(AXElementCore& core, qint32 pid)
{
    const AccessibilityKit::AXResult<AXElementRef> made = co_await core.applicationElement(pid);
    if (AccessibilityKit::failureOf(made))
        co_return std::nullopt;
    co_return std::get<AXElementRef>(made);
}

// Shown after the failing request has returned (without a notification service it is a message
// box, which blocks), and only where the application has widgets to show it with.
void tellNoWindowToReadFrom()
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application || !application->inherits("QApplication"))
        return;
    QMetaObject::invokeMethod(
        application,
        [] {
        Platform::DesktopSession::showDesktopNotice(
            QStringLiteral("Vorela cannot tell which window to read from"),
            QStringLiteral("Click in the window with the text you want read aloud, select the text, then try again."));
        },
        Qt::QueuedConnection);
}

} // namespace

std::shared_ptr<readaloud::ContentSelectorService> makeContentSelectorService(fdn::ServiceContainer& container,
                                                                              ContentSelectionPlatform platform)
{
    auto parts = std::make_shared<ContentSelection>(std::move(platform));
    ContentSelection* p = parts.get();
    auto* services = &container;

    readaloud::ContentSelectorServiceIntegration::Dependencies d;
    d.logger = p->logger;
    d.accessibilityMonitor = [services]() -> AccessibilityKit::AccessibilityTrust& {
        return *services->resolve(accessibilityMonitorKey);
    };
    d.onInsufficientPermission =
        [guidance = std::make_shared<RefusedRequestGuidance>([services] {
             services->resolve(permissionPresenterKey)->present(PermissionType::accessibility, shortcutSource);
         })] { guidance->noteRefusal(); };
    // On Wayland the window in front is known only from the accessibility bus: a read command can
    // find none (nothing announced yet, or an application without accessibility). Said on screen,
    // as a command run from a key shows no standard error; once a minute at most.
    d.onNoFrontmostApplication = [notice = std::make_shared<RefusedRequestGuidance>(tellNoWindowToReadFrom)] {
        notice->noteRefusal();
    };
    d.observability = [services] { return services->resolve(appObservabilityKey); };
    d.axElementsBrowser = p->browser;
    d.applicationElement = [p](qint32 pid) { return applicationElementOf(p->elementsCore, pid); };
    d.accessibility = std::make_shared<readaloud::AccessibilityTextExtractor>(
        *p->browser, [p] { return p->elementsCore.systemWideElement(); }, p->logger);
    auto terminalProbe = [p](AXElementRef application) {
        return readaloud::focusedElementIsTerminal(*p->browser, application);
    };
    d.clipboard = std::make_shared<readaloud::CopyCommandExtractor>(p->pasteboard, *p->browser, p->chord, terminalProbe,
                                                                    p->logger);
    d.primarySelection = p->platform.primarySelection;
    d.websiteContextResolver = container.resolve(browserWebsiteContextResolverKey);
    d.axWakeRequester = p->platform.wake;
    d.frontmost = p->platform.frontmost;
    p->service = std::make_unique<readaloud::ContentSelectorServiceIntegration>(std::move(d));
    return std::shared_ptr<readaloud::ContentSelectorService>(parts, p->service.get());
}

std::shared_ptr<Platform::Clipboard::Clipboard> processSessionClipboard()
{
    // Never destroyed: its users outlive the application object; the shutdown sequence stops it.
    static auto* const clipboard = new std::shared_ptr<Platform::Clipboard::Clipboard>(
        Platform::Clipboard::makeSessionClipboard(&fdn::ShutdownSequence::process()));
    return *clipboard;
}

std::shared_ptr<Platform::Clipboard::Clipboard> makeSessionClipboardEntry(fdn::ServiceContainer&)
{
    return processSessionClipboard();
}

void registerScreenshotClipboard(fdn::ServiceContainer& container)
{
    container.replace(screenshot::screenshotClipboardKey,
                      fdn::Recipe<Platform::Clipboard::Clipboard>(
                          [](fdn::ServiceContainer& services) { return services.resolve(sessionClipboardKey); }));
}

std::shared_ptr<readaloud::ContentSelectorService> makeSystemContentSelectorService(fdn::ServiceContainer& container)
{
    AccessibilityKit::AXProcessAccess& access = processAccessibilityAccess();
    AccessibilityKit::AccessibilityKitComposition& composition = processAccessibilityComposition();
    ContentSelectionPlatform platform;
    platform.bus = &access.bus();
    platform.lanes = &access.lanes();
    platform.isTrusted = access.trustGate();
    platform.clipboard = Platform::Clipboard::copyRouteClipboard(container.resolve(sessionClipboardKey));
    platform.primarySelection = Platform::Clipboard::makeSessionPrimarySelection();
    platform.keyboard = Platform::Input::makeSessionKeyboardInput();
    platform.frontmost = std::make_shared<readaloud::WorkspaceFrontmostApplicationProvider>(
        Platform::makeSessionWorkspaceSystemReader());
    // The composition's coordinator lives for the process.
    platform.wake = std::shared_ptr<AccessibilityKit::AXWakeRequesting>(std::shared_ptr<void>(), &composition.wake());
    return makeContentSelectorService(container, std::move(platform));
}

std::shared_ptr<readaloud::BrowserWebsiteContextResolving> makeBrowserWebsiteContextResolver(fdn::ServiceContainer&)
{
    AccessibilityKit::AXProcessAccess& access = processAccessibilityAccess();
    // Its own core: the address reads have a short budget of their own.
    auto core = std::make_shared<AXElementCore>(access.bus(), access.lanes(), access.trustGate(), 100ms, 0.05F);
    auto reader = [core](qint32 pid, readaloud::BrowserURLReadStrategy strategy) {
        return readaloud::focusedWindowSnapshot(*core, pid, strategy);
    };
    return std::make_shared<readaloud::BrowserWebsiteContextResolver>(
        std::make_shared<readaloud::WindowManagerBrowserWindowIdentityProvider>(), reader);
}

} // namespace vorela
