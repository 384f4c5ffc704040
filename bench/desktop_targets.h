#pragma once
// The desktop a desktop benchmark runs on: its accessibility bus, and the GTK3 and Qt 6 text
// targets started and focused on it.
#include "Foundation/task.h"
#include "Platform/Accessibility/atspi_accessibility_bus.h"
#include "Platform/Accessibility/tests/text_target.h"

#include <QProcessEnvironment>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bench {

enum class Toolkit { gtk, qt };

inline constexpr std::chrono::milliseconds desktopCallTimeout{1000};

// The accessibility bus's address; nothing, with the reason in `why`, without a desktop.
inline std::optional<QString> desktopBusAddress(std::string& why)
{
    const std::optional<QString> address = QCoro::waitFor(
        Platform::Accessibility::testing::AtspiTestClient::busAddress(desktopCallTimeout));
    if (qEnvironmentVariableIsEmpty("DISPLAY") || !address) {
        why = "no desktop with an accessibility bus: run inside scripts/headless-desktop";
        return std::nullopt;
    }
    return address;
}

// Qt registers on the bus only when accessibility is on at its start. The desktop's flag is only
// set on the private headless desktop, never on the user's own. False, with the reason in `why`,
// when the bus does not take it.
inline bool enableDesktopAccessibility(Platform::Accessibility::AtspiAccessibilityBus& bus, std::string& why)
{
    if (!qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN"))
        return true;
    auto enable = [bus = &bus] { return bus->requestTrust(desktopCallTimeout); };
    auto enabling = fdn::spawn(bus.executor(), std::move(enable));
    const bool enabled = QCoro::waitFor(enabling.value());
    if (!enabled)
        why = "the accessibility bus did not take IsEnabled";
    return enabled;
}

// Starts `program` as `target` (any application that reports "window <id>" once mapped), gives
// its window the focus and answers its focused field as the bus sees it; nothing, with the reason
// in `why`, when a step fails.
inline std::optional<Platform::Accessibility::testing::AccessibleRef> startFocusedProgram(
    Platform::Accessibility::testing::TextTarget& target, const QString& address, const QString& program,
    const QStringList& arguments, std::string& why)
{
    namespace Bus = Platform::Accessibility;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Qt's offscreen platform has no accessibility.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    if (!target.start(program, arguments, environment)) {
        why = "the target did not start";
        return std::nullopt;
    }
    const std::optional<QString> window = QCoro::waitFor(
        target.nextReport(QStringLiteral("window "), Bus::testing::startTimeout));
    if (!window || !Bus::testing::focusWindow(*window)) {
        why = "the target's window did not show or take the focus";
        return std::nullopt;
    }
    Bus::testing::AtspiTestClient atspi(address, desktopCallTimeout);
    const std::optional<Bus::testing::AccessibleRef> application = QCoro::waitFor(
        atspi.waitForApplication(target.processId(), Bus::testing::startTimeout));
    const std::optional<Bus::testing::AccessibleRef> field = application
        ? QCoro::waitFor(atspi.waitForFocused(*application, Bus::testing::startTimeout))
        : std::nullopt;
    if (!field)
        why = "no focused field of the target on the bus: " + atspi.lastError().toStdString();
    return field;
}

// startFocusedProgram for the GTK3 or the Qt 6 text target.
inline std::optional<Platform::Accessibility::testing::AccessibleRef> startFocusedTarget(
    Platform::Accessibility::testing::TextTarget& target, const QString& address, Toolkit toolkit,
    const QStringList& arguments, std::string& why)
{
    const QString program = toolkit == Toolkit::gtk ? QStringLiteral(VORELA_GTK_TEXT_TARGET)
                                                    : QStringLiteral(VORELA_QT_TEXT_TARGET);
    return startFocusedProgram(target, address, program, arguments, why);
}

// The target applications a run starts. A base, so the targets outlive a derived desktop's bus
// and no call is left without its application while the bus thread ends.
class DesktopTargets
{
public:
    Platform::Accessibility::testing::TextTarget& lastTarget() { return *m_targets.back(); }

protected:
    explicit DesktopTargets(QString address) : m_address(std::move(address)) {}

    // A new target started and focused, as startFocusedTarget; lastTarget() is then that target.
    std::optional<Platform::Accessibility::testing::AccessibleRef> startTarget(Toolkit toolkit,
                                                                               const QStringList& arguments,
                                                                               std::string& why)
    {
        auto& target = *m_targets.emplace_back(std::make_unique<Platform::Accessibility::testing::TextTarget>());
        return startFocusedTarget(target, m_address, toolkit, arguments, why);
    }

    // The same for any program, as startFocusedProgram.
    std::optional<Platform::Accessibility::testing::AccessibleRef> startProgram(const QString& program,
                                                                                const QStringList& arguments,
                                                                                std::string& why)
    {
        auto& target = *m_targets.emplace_back(std::make_unique<Platform::Accessibility::testing::TextTarget>());
        return startFocusedProgram(target, m_address, program, arguments, why);
    }

private:
    std::vector<std::unique_ptr<Platform::Accessibility::testing::TextTarget>> m_targets;
    QString m_address;
};

} // namespace bench
