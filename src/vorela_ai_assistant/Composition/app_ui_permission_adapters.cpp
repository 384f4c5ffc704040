#include "Composition/app_ui_adapters.h"

#include "ReadAloud/browser_permission_service.h"
#include "Screenshot/screenshot_permission.h"

#include "AccessibilityKit/accessibility_trust_monitor.h"

#include "Foundation/actor.h"

namespace vorela {

namespace {

AppUI::BrowserPermissionState uiBrowserState(readaloud::BrowserPermissionState state)
{
    switch (state) {
    case readaloud::BrowserPermissionState::notInstalled:
        return AppUI::BrowserPermissionState::notInstalled;
    case readaloud::BrowserPermissionState::needsSetup:
        return AppUI::BrowserPermissionState::needsSetup;
    case readaloud::BrowserPermissionState::enabling:
        return AppUI::BrowserPermissionState::enabling;
    case readaloud::BrowserPermissionState::enabled:
        break;
    }
    return AppUI::BrowserPermissionState::enabled;
}

readaloud::BrowserPermissionService::Browser serviceBrowser(AppUI::SupportedBrowser browser)
{
    switch (browser) {
    case AppUI::SupportedBrowser::chrome:
        return readaloud::BrowserPermissionService::Browser::chrome;
    case AppUI::SupportedBrowser::edge:
        return readaloud::BrowserPermissionService::Browser::edge;
    case AppUI::SupportedBrowser::safari:
        break;
    }
    return readaloud::BrowserPermissionService::Browser::safari;
}

} // namespace

bool AccessibilityPermittingAdapter::isGranted() const
{
    return m_monitor->accessGranted();
}

fdn::AsyncStream<bool> AccessibilityPermittingAdapter::grantUpdates()
{
    return m_monitor->trustUpdates();
}

void AccessibilityPermittingAdapter::refresh()
{
    m_monitor->recheck();
}

void AccessibilityPermittingAdapter::openSettings()
{
    m_monitor->openTrustSettings();
}

AppUI::BrowserPermissionState BrowserPermissionsAdapter::chromeState() const
{
    return uiBrowserState(m_service->chromeState());
}

AppUI::BrowserPermissionState BrowserPermissionsAdapter::edgeState() const
{
    return uiBrowserState(m_service->edgeState());
}

AppUI::BrowserPermissionState BrowserPermissionsAdapter::safariState() const
{
    return uiBrowserState(m_service->safariState());
}

QCoro::Task<void> BrowserPermissionsAdapter::refreshState()
{
    auto work = [service = m_service]() -> QCoro::Task<void> { co_await service->refreshState(); };
    co_await fdn::MainActor::isolated(std::move(work));
}

QCoro::Task<bool> BrowserPermissionsAdapter::enablePermission(AppUI::SupportedBrowser browser)
{
    auto work = [service = m_service, target = serviceBrowser(browser)]() -> QCoro::Task<bool> {
        const bool enabled = co_await service->enablePermission(target);
        co_return enabled;
    };
    const bool enabled = co_await fdn::MainActor::isolated(std::move(work));
    co_return enabled;
}

ScreenshotPermittingAdapter::ScreenshotPermittingAdapter(std::shared_ptr<screenshot::ScreenshotPermitting> permission)
    : m_permission(std::move(permission))
{
}

bool ScreenshotPermittingAdapter::hasScreenCaptureAccess() const
{
    return m_permission->isScreenCaptureAllowed();
}

QCoro::Task<bool> ScreenshotPermittingAdapter::isCopyAreaShortcutEnabled()
{
    std::shared_ptr<screenshot::ScreenshotPermitting> permission = m_permission;
    const bool enabled = co_await permission->isSystemScreenshotShortcutEnabled();
    co_return enabled;
}

} // namespace vorela
