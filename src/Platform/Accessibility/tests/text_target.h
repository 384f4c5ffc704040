// The GTK text target process for desktop tests, focusing its window, and the fixture that
// starts a target and finds its focused field on the accessibility bus.
#pragma once

#include "atspi_test_client.h"

#include "Foundation/task.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>
#include <qcoro/qcoroprocess.h>

#include <chrono>
#include <csignal>
#include <optional>

namespace Platform::Accessibility::testing {

using namespace std::chrono_literals;

// Runs `work` on the bus thread and waits here for its result.
template<typename Bus, typename F>
auto onBus(Bus& bus, F work)
{
    auto handle = fdn::spawn(bus.executor(), std::move(work));
    return QCoro::waitFor(handle.value());
}

// A GTK or Qt target on a machine busy with a parallel test run can take many seconds to show.
constexpr auto startTimeout = 30s;

// A target process (the GTK one unless told); reads its reports ("window <id>", "text <contents>") line by line.
class TextTarget
{
public:
    ~TextTarget()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(2000))
                m_process.kill();
            m_process.waitForFinished(2000);
        }
    }

    bool start(const QStringList& arguments)
    {
        return start(QStringLiteral(VORELA_GTK_TEXT_TARGET), arguments, QProcessEnvironment::systemEnvironment());
    }

    bool start(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setProcessEnvironment(environment);
        m_process.start(program, arguments);
        return m_process.waitForStarted(5000);
    }

    qint64 processId() const { return m_process.processId(); }

    // Hangs the target's main loop and waits until it says so: requests sent after this are
    // never answered, whatever the machine's load.
    bool hang()
    {
        if (::kill(pid_t(m_process.processId()), SIGUSR1) != 0)
            return false;
        return QCoro::waitFor(nextReport(QStringLiteral("hung"), std::chrono::seconds(5))).has_value();
    }

    // The rest of the next report line that starts with `prefix`.
    QCoro::Task<std::optional<QString>> nextReport(QString prefix, std::chrono::milliseconds timeout)
    {
        const QDeadlineTimer deadline(timeout);
        while (true) {
            while (m_process.canReadLine()) {
                const QString line = QString::fromUtf8(m_process.readLine()).chopped(1);
                if (line.startsWith(prefix))
                    co_return line.mid(prefix.size());
            }
            if (deadline.hasExpired() || m_process.state() != QProcess::Running)
                co_return std::nullopt;
            co_await qCoro(m_process).waitForReadyRead(std::chrono::milliseconds(deadline.remainingTime()));
        }
    }

private:
    QProcess m_process;
};

// Without an X window manager nothing has focus until a window is given it.
inline bool focusWindow(const QString& windowId)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), windowId});
    const auto status = QCoro::waitFor(qCoro(xdotool).waitForFinished(5s));
    return status && xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
}

// A started target with its window focused: the window's id and the field the bus sees focused.
struct FocusedTarget
{
    QString window;
    AccessibleRef field;
};

// Tests over the desktop's accessibility bus: skipped without a desktop, failed when the
// headless desktop comes without one.
class DesktopTest : public ::testing::Test
{
protected:
    static constexpr auto desktopCallTimeout = 1s;

    void SetUp() override
    {
        address = QCoro::waitFor(AtspiTestClient::busAddress(desktopCallTimeout));
        if (qEnvironmentVariableIsEmpty("DISPLAY") || !address) {
            if (qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN"))
                FAIL() << "no DISPLAY or accessibility bus inside scripts/headless-desktop";
            GTEST_SKIP() << "no desktop: run under scripts/headless-desktop";
        }
    }

    // Starts the GTK target, gives its window the focus and finds its focused field; nothing
    // (and a failure) when any step fails.
    std::optional<FocusedTarget> startFocused(TextTarget& target, const QStringList& arguments)
    {
        return startFocused(target, QStringLiteral(VORELA_GTK_TEXT_TARGET), arguments,
                            QProcessEnvironment::systemEnvironment());
    }

    std::optional<FocusedTarget> startFocused(TextTarget& target, const QString& program, const QStringList& arguments,
                                              const QProcessEnvironment& environment)
    {
        if (!target.start(program, arguments, environment)) {
            ADD_FAILURE() << "the target did not start";
            return std::nullopt;
        }
        const std::optional<QString> window = QCoro::waitFor(
            target.nextReport(QStringLiteral("window "), startTimeout));
        if (!window) {
            ADD_FAILURE() << "the target reported no window";
            return std::nullopt;
        }
        if (!focusWindow(*window)) {
            ADD_FAILURE() << "the target's window did not take the focus";
            return std::nullopt;
        }
        const std::optional<AccessibleRef> field = focusedElementOf(target.processId());
        if (!field)
            return std::nullopt;
        return FocusedTarget{*window, *field};
    }

    // The field's text once it equals `expected`, or its last text after the time-out.
    QString waitForText(const AccessibleRef& field, const QString& expected)
    {
        AtspiTestClient atspi(*address, desktopCallTimeout);
        QElapsedTimer timer;
        timer.start();
        QString text;
        while (timer.elapsed() < 5000) {
            text = QCoro::waitFor(atspi.text(field)).value_or(QString());
            if (text == expected)
                break;
            QThread::msleep(20);
        }
        return text;
    }

    // The element in the focused state of the application of process `pid`, as the bus sees it.
    std::optional<AccessibleRef> focusedElementOf(qint64 pid)
    {
        AtspiTestClient atspi(*address, desktopCallTimeout);
        const std::optional<AccessibleRef> application = QCoro::waitFor(atspi.waitForApplication(pid, startTimeout));
        if (!application) {
            ADD_FAILURE() << "no application of process " << pid << " on the bus: " << atspi.lastError().toStdString();
            return std::nullopt;
        }
        const std::optional<AccessibleRef> focused = QCoro::waitFor(atspi.waitForFocused(*application, startTimeout));
        if (!focused)
            ADD_FAILURE() << "nothing focused in process " << pid << ": " << atspi.lastError().toStdString();
        return focused;
    }

    std::optional<QString> address;
};

} // namespace Platform::Accessibility::testing
