// The application's trust monitor over a private session bus whose accessibility status service
// answers late, as a bus that is still starting does: the monitor's first answer is the
// service's, and nothing flips a moment after start.
#include "AccessibilityKit/accessibility_trust_monitor.h"

#include "Foundation/executor.h"
#include "Foundation/task.h"
#include "Foundation/testing/run.h"
#include "Platform/Accessibility/accessibility_status_watcher.h"
#include "Platform/Accessibility/fake_accessibility_bus.h"
#include "Platform/Accessibility/fake_child_process_launcher.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace AccessibilityKit {
namespace {

using namespace std::chrono_literals;

const QString busService = QStringLiteral("org.a11y.Bus");
const QString busPath = QStringLiteral("/org/a11y/bus");

// org.a11y.Status's IsEnabled, its every read answered after `delay`.
class SlowStatusService final : public QDBusVirtualObject
{
public:
    SlowStatusService(bool enabled, std::chrono::milliseconds delay) : m_enabled(enabled), m_delay(delay) {}

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != QLatin1String("org.freedesktop.DBus.Properties")
            || message.member() != QLatin1String("Get"))
            return false;
        const QDBusMessage reply = message.createReply(QVariant::fromValue(QDBusVariant(m_enabled)));
        QTimer::singleShot(m_delay, this, [reply, connection] { QDBusConnection(connection).send(reply); });
        return true;
    }

private:
    const bool m_enabled;
    const std::chrono::milliseconds m_delay;
};

// The service on a connection and thread of their own, which answer while the test's thread
// waits; gone with the object.
class ServedStatus
{
public:
    ServedStatus(const QString& address, bool enabled, std::chrono::milliseconds delay)
        : m_connection(QDBusConnection::connectToBus(address, connectionName))
        , m_service(std::make_unique<SlowStatusService>(enabled, delay))
    {
        m_thread.start();
        m_service->moveToThread(&m_thread);
        m_served = m_connection.isConnected() && m_connection.registerVirtualObject(busPath, m_service.get())
            && m_connection.registerService(busService);
    }
    ~ServedStatus()
    {
        m_connection.unregisterObject(busPath);
        m_connection.unregisterService(busService);
        QDBusConnection::disconnectFromBus(connectionName);
        m_thread.quit();
        m_thread.wait();
    }
    ServedStatus(const ServedStatus&) = delete;
    ServedStatus& operator=(const ServedStatus&) = delete;

    bool served() const { return m_served; }

private:
    static inline const QString connectionName = QStringLiteral("slow-a11y-status");
    QDBusConnection m_connection;
    QThread m_thread;
    std::unique_ptr<SlowStatusService> m_service;
    bool m_served = false;
};

class TrustStatusBusTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_daemon = new QProcess;
        s_daemon->start(QStringLiteral("dbus-daemon"),
                        {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                         QStringLiteral("--print-address=1")});
        if (!s_daemon->waitForStarted(5000))
            return;
        QByteArray printed;
        const QDeadlineTimer deadline(10000);
        while (!printed.contains('\n') && !deadline.hasExpired()) {
            s_daemon->waitForReadyRead(100);
            printed += s_daemon->readAllStandardOutput();
        }
        // Before anything in the process uses the session bus.
        s_address = QString::fromLocal8Bit(printed.trimmed());
        qputenv("DBUS_SESSION_BUS_ADDRESS", s_address.toLocal8Bit());
    }

    static void TearDownTestSuite()
    {
        s_daemon->terminate();
        if (!s_daemon->waitForFinished(3000))
            s_daemon->kill();
        s_daemon->waitForFinished(3000);
        delete s_daemon;
        s_daemon = nullptr;
    }

    void SetUp() override { ASSERT_FALSE(s_address.isEmpty()) << "no private session bus (dbus-daemon)"; }

    // The capability probe reads the same bus as the watcher: `enabled` there too.
    static std::unique_ptr<AccessibilityTrustMonitor> makeMonitor(std::optional<bool> enabled)
    {
        auto bus = std::make_shared<Platform::Accessibility::FakeAccessibilityBus>(fdn::mainExecutor());
        bus->setEnabled(enabled);
        return makeSystemAccessibilityTrustMonitor(
            std::move(bus), std::make_shared<Platform::Accessibility::DBusAccessibilityStatusWatcher>(),
            std::make_shared<Platform::Accessibility::FakeChildProcessLauncher>(),
            std::make_shared<AccessibilityTrustState>());
    }

    static inline QProcess* s_daemon = nullptr;
    static inline QString s_address;
};

// Every answer of `stream` while the test's thread runs its events for `time`.
std::vector<bool> answersWithin(fdn::AsyncStream<bool> stream, std::chrono::milliseconds time)
{
    auto answers = std::make_shared<std::vector<bool>>();
    auto collect = [stream = std::move(stream), answers](std::stop_token token) mutable -> QCoro::Task<void> {
        for (;;) {
            const std::optional<bool> answer = co_await stream.next(token);
            if (!answer)
                co_return;
            answers->push_back(*answer);
        }
    };
    const fdn::TaskHandle<void> follow = fdn::spawn(fdn::mainExecutor(), std::move(collect));
    // Nothing sleeps on it: each round runs jobs and events only.
    fdn::FakeClock clock;
    const QDeadlineTimer deadline(time);
    while (!deadline.hasExpired()) {
        fdn::testing::runUntilIdle(clock);
        QThread::msleep(10);
    }
    follow.cancel();
    fdn::testing::runUntilIdle(clock);
    return *answers;
}

TEST_F(TrustStatusBusTest, theFirstAnswerIsTheServicesEvenWhenItAnswersLate)
{
    const struct
    {
        const char* name;
        std::optional<bool> served; // none: nobody owns the bus's name
        bool granted;
    } cases[] = {
        {"enabled", true, true},
        {"disabled", false, false},
        {"no accessibility bus", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<ServedStatus> service;
        if (c.served) {
            service.emplace(s_address, *c.served, 300ms);
            ASSERT_TRUE(service->served());
        }
        const std::unique_ptr<AccessibilityTrustMonitor> monitor = makeMonitor(c.served);
        EXPECT_EQ(monitor->accessGranted(), c.granted);
        EXPECT_EQ(monitor->state()->isGranted(), c.granted);
        // The change notification of the watcher's first answer and its debounced recheck come
        // and go: a follower sees one answer, with no grant (or loss) after it.
        EXPECT_EQ(answersWithin(monitor->trustUpdates(), 800ms), std::vector<bool>{c.granted});
        EXPECT_EQ(monitor->accessGranted(), c.granted);
    }
}

} // namespace
} // namespace AccessibilityKit
