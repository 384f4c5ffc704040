// Proves the headless test desktop end to end: a GTK application's focused text field is found,
// read and written over the accessibility bus, and the application itself sees the change.
#include "atspi_test_client.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <gtest/gtest.h>
#include <qcoro/qcoroprocess.h>

#include <chrono>
#include <optional>

namespace Platform::Accessibility::testing {
namespace {

using namespace std::chrono_literals;

constexpr auto startTimeout = 10s;
constexpr auto callTimeout = 1s;

// The GTK target process; reads its reports ("window <id>", "text <contents>") line by line.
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
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(VORELA_GTK_TEXT_TARGET), arguments);
        return m_process.waitForStarted(5000);
    }

    qint64 processId() const { return m_process.processId(); }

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
bool focusWindow(const QString& windowId)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), windowId});
    const auto status = QCoro::waitFor(qCoro(xdotool).waitForFinished(5s));
    return status && xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
}

TEST(DesktopEnvironment, editsTheFocusedFieldOfAnotherApplicationOverTheAccessibilityBus)
{
    // Outside the test desktop there may be nothing to talk to; inside it, that is a failure.
    const bool insideTestDesktop = qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN");
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        if (insideTestDesktop)
            FAIL() << "no DISPLAY inside scripts/headless-desktop";
        GTEST_SKIP() << "no DISPLAY: run under scripts/headless-desktop";
    }
    const std::optional<QString> address = QCoro::waitFor(AtspiTestClient::busAddress(callTimeout));
    if (!address) {
        if (insideTestDesktop)
            FAIL() << "no accessibility bus inside scripts/headless-desktop";
        GTEST_SKIP() << "no accessibility bus on the session bus: run under scripts/headless-desktop";
    }
    AtspiTestClient atspi(*address, callTimeout);
    ASSERT_TRUE(atspi.isConnected()) << address->toStdString();

    TextTarget target;
    ASSERT_TRUE(target.start(
        {QStringLiteral("--text"), QStringLiteral("Hello world"), QStringLiteral("--caret"), QStringLiteral("5")}));
    const std::optional<QString> window = QCoro::waitFor(target.nextReport(QStringLiteral("window "), startTimeout));
    ASSERT_TRUE(window) << "the target never mapped its window";
    ASSERT_TRUE(focusWindow(*window));

    const std::optional<AccessibleRef> application = QCoro::waitFor(
        atspi.waitForApplication(target.processId(), startTimeout));
    ASSERT_TRUE(application) << "the target never registered: " << atspi.lastError().toStdString();
    const std::optional<AccessibleRef> field = QCoro::waitFor(atspi.waitForFocused(*application, startTimeout));
    ASSERT_TRUE(field) << "no focused element in the target: " << atspi.lastError().toStdString();

    EXPECT_EQ(QCoro::waitFor(atspi.text(*field)), QStringLiteral("Hello world"));
    EXPECT_EQ(QCoro::waitFor(atspi.caretOffset(*field)), 5);

    ASSERT_EQ(QCoro::waitFor(atspi.insertText(*field, 5, QStringLiteral(","))), true)
        << atspi.lastError().toStdString();
    EXPECT_EQ(QCoro::waitFor(target.nextReport(QStringLiteral("text "), startTimeout)), QStringLiteral("Hello, world"));
    EXPECT_EQ(QCoro::waitFor(atspi.text(*field)), QStringLiteral("Hello, world"));
}

} // namespace
} // namespace Platform::Accessibility::testing
