#include "Composition/accessibility_registrations.h"

#include "Composition/accessibility_gate_registrations.h"
#include "Composition/content_registrations.h"

#include "Startup/accessibility_integration.h"

#include "AccessibilityKit/accessibility_kit_composition.h"

#include "Foundation/actor.h"
#include "Foundation/task.h"
#include "Platform/Accessibility/gnome_window_places.h"
#include "Platform/Notifications/freedesktop_notifications.h"

#include <QStandardPaths>

#include <atomic>

namespace vorela {
namespace {

std::atomic<bool> compositionMade = false;

} // namespace

AccessibilityKit::AXProcessAccess& processAccessibilityAccess()
{
    static AccessibilityKit::AXProcessAccess* const access = AccessibilityKit::AXProcessAccess::makeSystem().release();
    return *access;
}

AccessibilityKit::AccessibilityKitComposition& processAccessibilityComposition()
{
    fdn::MainActor::assertIsolated();
    static AccessibilityKit::AccessibilityKitComposition* const composition = [] {
        auto* made = AccessibilityKit::AccessibilityKitComposition::makeSystem(processAccessibilityAccess(),
                                                                               processSessionClipboard())
                         .release();
        compositionMade = true;
        return made;
    }();
    return *composition;
}

bool isProcessAccessibilityCompositionMade()
{
    return compositionMade;
}

std::shared_ptr<AccessibilityKit::AccessibilityTrust> makeAccessibilityMonitor(fdn::ServiceContainer&)
{
    return processAccessibilityComposition().trust();
}

void registerAccessibilityServices(fdn::ServiceContainer& container)
{
    container.resolve(accessibilityMonitorKey);
}

namespace {

QCoro::Task<void> setUpGnomeWindowPlaces()
{
    using Platform::Accessibility::GnomeWindowPlacesSetUp;
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const GnomeWindowPlacesSetUp setUp = co_await Platform::Accessibility::setUpGnomeWindowPlaces(
        dataHome, std::chrono::seconds(2));
    // Said once, as it is installed: until GNOME Shell starts again, panels show at the text's
    // place inside its window counted from the screen's corner.
    if (setUp == GnomeWindowPlacesSetUp::installedForNextLogin) {
        // The bus's answer keeps what it needs; the sender may go at once.
        Platform::FreedesktopNotifications(QStringLiteral("Vorela"))
            .show({QStringLiteral("Log out and back in to place Vorela's panels beside your text"),
                   QStringLiteral("Vorela added a GNOME Shell extension that tells it where windows are. GNOME "
                                  "Shell turns it on at your next login.")});
    }
}

} // namespace

std::shared_ptr<AppIntegration> makeAccessibilityIntegration(fdn::ServiceContainer& services)
{
    std::function<void()> desktopSetUp;
    if (Platform::Accessibility::onGnomeWayland())
        desktopSetUp = [] { fdn::spawn(fdn::mainExecutor(), [] { return setUpGnomeWindowPlaces(); }); };
    return std::make_shared<AccessibilityIntegration>(services.resolve(accessibilityMonitorKey),
                                                      std::move(desktopSetUp));
}

void registerAccessibility(fdn::ServiceContainer& container)
{
    registerAccessibilityServices(container);
    registerAccessibilityGateServices(container);
}

} // namespace vorela
