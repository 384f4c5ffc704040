#pragma once
// Debian's browser with accessibility on, showing one textarea named "Body" that holds a text or a
// page of the caller's, for the desktop benchmarks (scripts/headless-desktop; scripts/bootstrap
// installs chromium).
#include "AccessibilityKit/ax_values.h"
#include "Foundation/testing/window_manager.h"
#include "Platform/Accessibility/tests/atspi_raw_calls.h"
#include "Platform/Accessibility/tests/atspi_test_client.h"
#include "Platform/Accessibility/tests/chromium_launcher.h"
#include "latencies.h"
#include "desktop_targets.h"

#include <optional>
#include <string>

namespace bench {

class ChromiumTextarea
{
public:
    // The textarea, focused, once it is on the bus at `address`; nothing (and `why`) otherwise.
    std::optional<AccessibilityKit::AXElementRef> start(const QString& address, const QString& text, int rows,
                                                        int columns, std::string& why)
    {
        return startPage(address,
                         QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\"></head><body>"
                                        "<textarea aria-label=\"Body\" rows=\"%2\" cols=\"%3\">%1</textarea>"
                                        "</body></html>")
                             .arg(text.toHtmlEscaped(), QString::number(rows), QString::number(columns))
                             .toUtf8(),
                         QStringLiteral("Body"), why);
    }

    // The element named `name` of the page `html`, focused, once it is on the bus at `address`.
    std::optional<AccessibilityKit::AXElementRef> startPage(const QString& address, const QByteArray& html,
                                                            const QString& name, std::string& why)
    {
        namespace Bus = Platform::Accessibility;
        if (!Bus::testing::ChromiumLauncher::isInstalled()) {
            why = "chromium is not installed: run scripts/bootstrap";
            return std::nullopt;
        }
        const std::optional<QString> page = m_browser.writePage(html, QStringLiteral("compose.html"));
        if (!page) {
            why = "no page could be written";
            return std::nullopt;
        }
        if (!m_browser.start(*page)) {
            why = "chromium did not start";
            return std::nullopt;
        }
        const qint32 pid = qint32(m_browser.processId());
        Bus::testing::AtspiTestClient atspi(address, desktopCallTimeout);
        const std::optional<Bus::testing::AccessibleRef> application = m_browser.waitForApplication(
            address, Bus::testing::startTimeout);
        std::optional<Bus::testing::AccessibleRef> found;
        if (application)
            runUntil(
                [&] {
                found = Bus::testing::findNamedElement(address, atspi, *application, name);
                return found.has_value();
                },
                std::chrono::seconds(20));
        if (!found) {
            why = "chromium's page is not on the bus";
            return std::nullopt;
        }
        // A click in it would focus it too; keystrokes and the focus search need it focused.
        Bus::testing::rawAtspiCall(address, *found, QStringLiteral("org.a11y.atspi.Component"),
                                   QStringLiteral("GrabFocus"));
        return AccessibilityKit::AXElementRef{{found->service, found->path.path()}, pid, 1};
    }

private:
    Platform::Accessibility::testing::ChromiumLauncher m_browser;
};

} // namespace bench
