// The Wayland panel tests' other client (focus_peer_program): started and followed as it gains
// and loses the activation and is pressed, and its frame's ACTIVE state over the accessibility
// bus.
#pragma once

#include "Platform/Accessibility/tests/atspi_test_client.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <functional>
#include <optional>
#include <vector>

namespace Platform::PanelSurface::testing {

// Runs this thread's events until `done` or `milliseconds` passed; whether it was done. The loop
// waits for its events as the application's does: the panels' X connection hands on the events
// its library read during a request only as the loop is about to wait, so a loop that never waits
// (processEvents with a time) leaves typed keys unread until the next key comes.
inline bool waitUntil(const std::function<bool()>& done, int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QEventLoop turn;
        QTimer::singleShot(20, &turn, &QEventLoop::quit);
        turn.exec();
    }
    return true;
}

class FocusPeer
{
public:
    ~FocusPeer()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        m_process.waitForFinished(2000);
    }

    // Started on Wayland, its window maximized; whether it started.
    bool start(const QString& program)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        m_process.setProcessEnvironment(environment);
        m_process.setProgram(program);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            while (m_process.canReadLine()) {
                const QByteArray line = m_process.readLine().trimmed();
                if (line == "peer: active 1")
                    active = true;
                else if (line == "peer: active 0")
                    active = false;
                else if (line.startsWith("peer: press "))
                    presses.push_back(line.mid(12));
                else if (line.startsWith("peer: text"))
                    text = QString::fromUtf8(line.mid(11));
            }
        });
        m_process.start();
        return m_process.waitForStarted(5000);
    }

    qint64 processId() const { return m_process.processId(); }

    bool active = false;
    // Where it was pressed ("X Y", in screen points), in order.
    std::vector<QByteArray> presses;
    // What its field holds.
    QString text;

private:
    QProcess m_process;
};

// Whether the frame named `name` of any application on the accessibility bus is ACTIVE, or
// nothing when no such frame is there.
inline std::optional<bool> frameActive(const QString& name)
{
    using Platform::Accessibility::testing::AccessibleRef;
    using Platform::Accessibility::testing::AtspiTestClient;
    const std::optional<QString> address = QCoro::waitFor(AtspiTestClient::busAddress(std::chrono::seconds(2)));
    if (!address)
        return std::nullopt;
    AtspiTestClient atspi(*address, std::chrono::seconds(2));
    const AccessibleRef root{QStringLiteral("org.a11y.atspi.Registry"),
                             QDBusObjectPath(QStringLiteral("/org/a11y/atspi/accessible/root"))};
    for (const AccessibleRef& application : QCoro::waitFor(atspi.children(root)).value_or(QList<AccessibleRef>())) {
        for (const AccessibleRef& frame :
             QCoro::waitFor(atspi.children(application)).value_or(QList<AccessibleRef>())) {
            if (QCoro::waitFor(atspi.name(frame)).value_or(QString()) != name)
                continue;
            const std::optional<QList<uint>> words = QCoro::waitFor(atspi.state(frame));
            if (!words)
                return std::nullopt;
            constexpr uint activeState = 1;
            return !words->isEmpty() && (words->constFirst() & (1u << activeState)) != 0;
        }
    }
    return std::nullopt;
}

} // namespace Platform::PanelSurface::testing
