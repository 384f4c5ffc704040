// The kernel's path inside a network namespace of the test's own, with veth and tun links.
#include "Platform/NetworkPath/network_path.h"
#include "Platform/NetworkPath/testing/network_sandbox.h"

#include <QDeadlineTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace NetworkPath {
namespace {

using namespace testing;

// wg0 is a veth here: to the kernel scan it is a link like any other.
const QString routedLink = QStringLiteral(
    "ip link add wg0 type veth peer name peer0; ip link set wg0 up; ip link set peer0 up; "
    "ip addr add 10.9.0.1/24 dev wg0; ip route add default via 10.9.0.2 dev wg0");

bool eventually(const std::function<bool()>& condition)
{
    const QDeadlineTimer deadline(5000);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

#define RUN_IN_NAMESPACE(setup)                                                                                        \
    if (!insideNamespace()) {                                                                                          \
        ASSERT_TRUE(namespacesAvailable())                                                                             \
            << "unprivileged network namespaces are needed (`unshare -rnm true` failed)";                              \
        const ChildRun child = rerunInNamespace(setup);                                                                \
        EXPECT_EQ(child.exitCode, 0) << child.output.toStdString();                                                    \
        return;                                                                                                        \
    }

TEST(KernelPathTest, ADefaultRouteOverARunningLinkSatisfies)
{
    RUN_IN_NAMESPACE(routedLink)
    ASSERT_TRUE(eventually([] { return readKernelPath().satisfied; }));
    const Path path = readKernelPath();
    EXPECT_TRUE(path.supportsIPv4);
    EXPECT_FALSE(path.supportsIPv6);
    EXPECT_FALSE(path.expensive);
    EXPECT_FALSE(path.constrained);
    EXPECT_FALSE(path.captivePortal.has_value());
    // The link carrying the default route first; loopback left out.
    EXPECT_EQ(path.interfaces,
              (std::vector<Interface>{{QStringLiteral("wg0"), InterfaceType::other},
                                      {QStringLiteral("peer0"), InterfaceType::other}}));

    ASSERT_TRUE(run(QStringLiteral("ip"),
                    {QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("wg0"), QStringLiteral("down")}));
    EXPECT_TRUE(eventually([] { return !readKernelPath().satisfied; }));
}

TEST(KernelPathTest, LinksWithoutADefaultRouteDoNotSatisfy)
{
    RUN_IN_NAMESPACE(QStringLiteral("ip link add wg0 type veth peer name peer0; ip link set wg0 up; "
                                    "ip link set peer0 up; ip addr add 10.9.0.1/24 dev wg0"))
    ASSERT_TRUE(eventually([] { return readKernelPath().interfaces.size() == 2; }));
    EXPECT_FALSE(readKernelPath().satisfied);
}

// On its own thread, and on a host thread it shares (as the network monitor's), which goes on
// after the watch is gone.
TEST(KernelPathTest, MonitorWithoutNetworkManagerFollowsRouteChanges)
{
    RUN_IN_NAMESPACE(routedLink)
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/vorela-test-bus", 1);
    QThread host;
    host.start();
    for (QThread* const hostThread : {static_cast<QThread*>(nullptr), &host}) {
        SCOPED_TRACE(hostThread ? "on a host thread" : "on its own thread");
        std::mutex lock;
        std::condition_variable told;
        std::vector<bool> answers;
        std::vector<QThread*> answeredOn;
        auto monitor = makeSystemDetailedPathMonitor(hostThread);
        monitor->start([&](const Path& path) {
            const std::lock_guard guard(lock);
            answers.push_back(path.satisfied);
            answeredOn.push_back(QThread::currentThread());
            told.notify_all();
        });
        const auto waitFor = [&](bool satisfied) {
            std::unique_lock guard(lock);
            return told.wait_for(guard, std::chrono::seconds(5),
                                 [&] { return !answers.empty() && answers.back() == satisfied; });
        };
        ASSERT_TRUE(waitFor(true));
        ASSERT_TRUE(
            run(QStringLiteral("ip"), {QStringLiteral("route"), QStringLiteral("del"), QStringLiteral("default")}));
        EXPECT_TRUE(waitFor(false));
        ASSERT_TRUE(
            run(QStringLiteral("ip"),
                {QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("default"), QStringLiteral("via"),
                 QStringLiteral("10.9.0.2"), QStringLiteral("dev"), QStringLiteral("wg0")}));
        EXPECT_TRUE(waitFor(true));
        monitor.reset();
        const std::lock_guard guard(lock);
        for (QThread* thread : answeredOn) {
            EXPECT_NE(thread, QThread::currentThread());
            if (hostThread) {
                EXPECT_EQ(thread, hostThread);
            }
        }
    }
    EXPECT_TRUE(host.isRunning());
    QObject onHost;
    onHost.moveToThread(&host);
    bool ran = false;
    QMetaObject::invokeMethod(
        &onHost, [&ran] { ran = true; }, Qt::BlockingQueuedConnection);
    EXPECT_TRUE(ran);
    host.quit();
    host.wait();
}

TEST(KernelPathTest, InterfaceEntriesTellUpAndRunningApart)
{
    RUN_IN_NAMESPACE(QStringLiteral("ip link add wg0 type veth peer name peer0; ") + heldTunnel(QStringLiteral("tun0")))
    const auto find = [](const QString& name) -> std::optional<InterfaceEntry> {
        const auto entries = interfaceEntries();
        if (!entries)
            return std::nullopt;
        for (const InterfaceEntry& entry : *entries) {
            if (entry.name == name)
                return entry;
        }
        return std::nullopt;
    };
    ASSERT_TRUE(eventually([&] {
        const auto tun = find(QStringLiteral("tun0"));
        return tun && tun->running;
    }));
    const auto tun = find(QStringLiteral("tun0"));
    EXPECT_TRUE(tun->up);
    const auto wg = find(QStringLiteral("wg0"));
    ASSERT_TRUE(wg.has_value());
    EXPECT_FALSE(wg->up);
    EXPECT_FALSE(wg->running);
}

} // namespace
} // namespace NetworkPath
