// The GTK text target process for desktop tests, and focusing its window.
#pragma once

#include <QDeadlineTimer>
#include <QProcess>
#include <qcoro/qcoroprocess.h>

#include <chrono>
#include <csignal>
#include <optional>

namespace Platform::Accessibility::testing {

using namespace std::chrono_literals;

constexpr auto startTimeout = 10s;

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

} // namespace Platform::Accessibility::testing
