// A scripted application on the fake accessibility bus, with the element core and tree browser
// over it, for the extraction tests.
#pragma once

#include "ReadAloud/ax_elements_browser.h"

#include "AccessibilityKit/ax_element_core.h"
#include "Foundation/testing/run.h"
#include "Platform/Accessibility/fake_accessibility_bus.h"

#include <gtest/gtest.h>

namespace vorela::readaloud::testing {

namespace Bus = Platform::Accessibility;

inline const QString appBus = QStringLiteral(":1.5");
constexpr qint32 appPid = 500;

class ScriptedAppTest : public fdn::testing::FakeClockTest
{
protected:
    ScriptedAppTest() { bus.addApplication(appPid, appBus); }

    static Bus::ElementHandle handle(const QString& path) { return {appBus, path}; }
    static AXElementRef ref(const QString& path) { return {handle(path), appPid, 0}; }
    AXElementRef application() const { return ref(QStringLiteral("/org/a11y/atspi/accessible/root")); }

    void set(const QString& path, const QString& attribute, Bus::RawValue value)
    {
        bus.setAttribute(handle(path), attribute, std::move(value));
    }
    void fail(const QString& path, const QString& attribute, std::int32_t status)
    {
        bus.setFailure(handle(path), attribute, status);
    }
    // An element with a role (none when empty) and children given by path.
    void node(const QString& path, const QString& role, const QStringList& children = {})
    {
        if (!role.isEmpty())
            set(path, QStringLiteral("AXRole"), role);
        QList<Bus::ElementHandle> kids;
        for (const QString& child : children)
            kids.append(handle(child));
        set(path, QStringLiteral("AXChildren"), kids);
    }
    template<typename R>
    R run(QCoro::Task<R> task)
    {
        return fdn::testing::runTask(std::move(task), clock);
    }
    int actionCount() const
    {
        int count = 0;
        for (const auto& call : bus.calls())
            count += call.operation == QLatin1String("performAction") ? 1 : 0;
        return count;
    }
    QStringList pressedPaths() const
    {
        QStringList paths;
        for (const auto& call : bus.calls()) {
            if (call.operation == QLatin1String("performAction"))
                paths.append(call.element.path);
        }
        return paths;
    }

    bool trusted = true;
    Bus::FakeAccessibilityBus bus{fdn::mainExecutor(), clock};
    AccessibilityKit::AXLaneRegistry lanes{fdn::mainExecutor(), fdn::mainExecutor(), clock};
    AccessibilityKit::AXElementCore core{bus, lanes, [this] { return trusted; }, std::chrono::milliseconds(750), 0.15F};
    AXElementsBrowser browser{core, clock};
};

} // namespace vorela::readaloud::testing
