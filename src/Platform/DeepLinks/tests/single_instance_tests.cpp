#include "Platform/DeepLinks/single_instance.h"

#include "Foundation/bundle.h"
#include "Foundation/testing/log_capture.h"
#include "Foundation/testing/run.h"

#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <thread>

using Platform::SingleInstance;

namespace {

const fdn::testing::Guard realTime{std::chrono::seconds(20), false};

// The log lines of this program, from its first test on.
std::shared_ptr<fdn::testing::CapturedLogLines> capturedLog()
{
    static const auto captured = [] {
        auto lines = std::make_shared<fdn::testing::CapturedLogLines>();
        fdn::LoggingSystem::bootstrap(
            [lines](const QString&) { return std::make_unique<fdn::testing::CapturingLogHandler>(lines); });
        return lines;
    }();
    return captured;
}

qsizetype loggedCount(const QString& part)
{
    return capturedLog()->lines().filter(part).size();
}

// Points $XDG_RUNTIME_DIR at a private folder for the test and the processes it starts.
class SingleInstanceTest : public ::testing::Test
{
protected:
    fdn::FakeClock clock;
    void SetUp() override
    {
        capturedLog();
        ASSERT_TRUE(runtime.isValid());
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        previous = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    }
    void TearDown() override { qputenv("XDG_RUNTIME_DIR", previous); }

    QString socketPath() const { return SingleInstance::defaultSocketPath(fdn::Bundle::identifier()); }

    // Collects what `instance` receives.
    std::vector<QStringList> received;
    fdn::Subscription listenTo(SingleInstance& instance)
    {
        return instance.handedOver().subscribe([this](const QStringList& arguments) { received.push_back(arguments); });
    }

    static int runProbe(const QStringList& arguments)
    {
        QProcess probe;
        probe.start(QStringLiteral(DEEP_LINK_PROBE), arguments);
        int exitCode = -1;
        fdn::testing::detail::pumpUntil([&] { return probe.state() == QProcess::NotRunning; }, realTime);
        if (probe.exitStatus() == QProcess::NormalExit)
            exitCode = probe.exitCode();
        return exitCode;
    }

    QTemporaryDir runtime;
    QByteArray previous;
};

TEST_F(SingleInstanceTest, FirstClaimListensOnASocketOnlyItsUserCanUse)
{
    SingleInstance instance(socketPath());
    EXPECT_EQ(instance.claim({}), SingleInstance::Outcome::primary);
    EXPECT_TRUE(instance.isPrimary());
    EXPECT_EQ(QFileInfo(socketPath()).absolutePath(), runtime.path());
    EXPECT_TRUE(socketPath().endsWith(fdn::Bundle::identifier() + QLatin1Char('.') + QString::number(::geteuid())
                                      + QStringLiteral(".instance")));
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_EQ(QFileInfo(socketPath()).permissions() & others, QFileDevice::Permissions());
}

TEST_F(SingleInstanceTest, LaterProcessHandsItsArgumentsToTheRunningOneAndExits)
{
    SingleInstance instance(socketPath());
    ASSERT_EQ(instance.claim({}), SingleInstance::Outcome::primary);
    auto subscription = listenTo(instance);
    const QStringList arguments{QStringLiteral("vorela://authentication?type=authentication&state=a b"),
                                QStringLiteral("it's $HOME; `x`"), QString()};
    EXPECT_EQ(runProbe(arguments), 0);
    fdn::testing::detail::pumpUntil([&] { return !received.empty(); }, realTime);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], arguments);
}

TEST_F(SingleInstanceTest, ADeliveryReachesOnlyARunningInstanceAndNeverBecomesOne)
{
    const QStringList action{QStringLiteral("--action"), QStringLiteral("read")};
    // Nothing runs: said so, and nothing listens afterwards.
    EXPECT_EQ(runProbe(QStringList{QStringLiteral("--deliver")} + action), 4);
    EXPECT_FALSE(QFileInfo::exists(socketPath()));

    SingleInstance instance(socketPath());
    ASSERT_EQ(instance.claim({}), SingleInstance::Outcome::primary);
    auto subscription = listenTo(instance);
    EXPECT_EQ(runProbe(QStringList{QStringLiteral("--deliver")} + action), 0);
    fdn::testing::detail::pumpUntil([&] { return !received.empty(); }, realTime);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], action);
}

TEST_F(SingleInstanceTest, TwoProcessesStartingTogetherEndWithOneRunningInstance)
{
    QProcess first;
    QProcess second;
    first.start(QStringLiteral(DEEP_LINK_PROBE), {QStringLiteral("first")});
    second.start(QStringLiteral(DEEP_LINK_PROBE), {QStringLiteral("second")});
    // One of them prints "primary" and keeps running; the other hands over and exits 0.
    fdn::testing::detail::pumpUntil(
        [&] { return first.state() == QProcess::NotRunning || second.state() == QProcess::NotRunning; }, realTime);
    QProcess& ended = first.state() == QProcess::NotRunning ? first : second;
    QProcess& running = &ended == &first ? second : first;
    EXPECT_EQ(ended.exitCode(), 0);
    const QByteArray handedOver = &ended == &first ? "[\"first\"]" : "[\"second\"]";
    QByteArray output;
    fdn::testing::detail::pumpUntil(
        [&] {
        output += running.readAllStandardOutput();
        return output.contains(handedOver);
        },
        realTime);
    EXPECT_TRUE(output.startsWith("primary\n")) << output.constData();
    EXPECT_EQ(runProbe({QStringLiteral("--quit")}), 0);
    fdn::testing::detail::pumpUntil([&] { return running.state() == QProcess::NotRunning; }, realTime);
    EXPECT_EQ(running.exitCode(), 0);
}

TEST_F(SingleInstanceTest, SocketLeftByAnEndedProcessIsTakenOver)
{
    QFile leftover(socketPath());
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.close();
    SingleInstance instance(socketPath());
    EXPECT_EQ(instance.claim({}), SingleInstance::Outcome::primary);
}

TEST_F(SingleInstanceTest, RunningInstanceThatNeverAnswersFailsTheHandOverInTime)
{
    // Listening but never reading: the connection is queued by the system and left unanswered.
    QLocalServer silent;
    ASSERT_TRUE(silent.listen(socketPath()));
    SingleInstance instance(socketPath(), {std::chrono::milliseconds(200)});
    EXPECT_EQ(instance.claim({QStringLiteral("link")}), SingleInstance::Outcome::refused);
    EXPECT_FALSE(instance.isPrimary());
    EXPECT_EQ(instance.problem(), QStringLiteral("the running Vorela did not confirm the request"));
}

class SingleInstanceFakeClockTest : public SingleInstanceTest
{
protected:
    // The real-time guard, over this clock's sleepers.
    const fdn::testing::Guard onClock{realTime.realTime, false, &clock};

    // Sends `bytes` over a new connection; answers what came back once the instance dropped or
    // answered it.
    QByteArray exchange(const QByteArray& bytes, bool advanceClock)
    {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        EXPECT_TRUE(socket.waitForConnected(5000));
        socket.write(bytes);
        socket.flush();
        fdn::testing::runUntilIdle(clock);
        // A sender writes its message at once: a second is plenty.
        if (advanceClock)
            clock.advance(std::chrono::seconds(1));
        QByteArray answer;
        fdn::testing::detail::pumpUntil(
            [&] {
            answer += socket.readAll();
            return socket.state() == QLocalSocket::UnconnectedState;
            },
            onClock);
        return answer;
    }
};

QByteArray framed(quint32 magic, quint32 length, const QByteArray& payload)
{
    QByteArray message;
    QDataStream header(&message, QIODevice::WriteOnly);
    header << magic << length;
    return message + payload;
}

TEST_F(SingleInstanceFakeClockTest, MalformedOversizedOrStalledHandOversAreDropped)
{
    SingleInstance instance(socketPath(), {std::chrono::seconds(5), 1024}, {}, clock);
    ASSERT_EQ(instance.claim({}), SingleInstance::Outcome::primary);
    auto subscription = listenTo(instance);

    struct Case
    {
        const char* name;
        QByteArray bytes;
        bool needsTimeOut;
    };
    const std::vector<Case> cases = {
        {"wrong magic", framed(0x12345678, 4, "abcd"), false},
        {"longer than allowed", framed(0x56524c41, 4096, QByteArray(16, 'x')), false},
        {"payload that is no argument list", framed(0x56524c41, 4, "\xff\xff\xff\x7f"), false},
        {"stalls after a few bytes", QByteArray("VRL"), true},
        {"stalls before the whole payload", framed(0x56524c41, 100, "abc"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(exchange(c.bytes, c.needsTimeOut), QByteArray());
    }
    EXPECT_TRUE(received.empty());
    EXPECT_TRUE(instance.isPrimary()) << "the instance keeps listening";
}

// Another process that opens `count` connections to `path` and sends nothing on them, the
// connections of someone filling the socket. A process of its own, as the flood would be: it
// does not share this process's descriptors.
class HalfOpenFlood
{
public:
    HalfOpenFlood(const QString& path, int count)
    {
        const QByteArray name = QFile::encodeName(path);
        int ready[2];
        int release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0)
            return;
        m_child = ::fork();
        if (m_child == 0) {
            // Only system calls from here on: the parent has threads.
            ::close(ready[0]);
            ::close(release[1]);
            rlimit limit{};
            ::getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_cur = limit.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &limit);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path, name.constData(), std::min<size_t>(name.size(), sizeof address.sun_path - 1));
            int opened = 0;
            for (int attempt = 0; opened < count && attempt < 20000; ++attempt) {
                const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
                if (fd < 0)
                    break;
                if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
                    ++opened;
                    continue;
                }
                const int error = errno;
                ::close(fd);
                if (error != EAGAIN)
                    break; // nobody listens any more
                // The listener's queue is full: give it a moment to accept.
                const timespec pause{0, 1'000'000};
                ::nanosleep(&pause, nullptr);
            }
            const char done = static_cast<char>(opened == count ? 1 : 0);
            [[maybe_unused]] auto written = ::write(ready[1], &done, 1);
            char ignored;
            [[maybe_unused]] auto got = ::read(release[0], &ignored, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        m_ready = ready[0];
        m_release = release[1];
    }

    ~HalfOpenFlood()
    {
        if (m_release >= 0)
            ::close(m_release);
        if (m_ready >= 0)
            ::close(m_ready);
        if (m_child > 0) {
            int status = 0;
            ::waitpid(m_child, &status, 0);
        }
    }

    // Pumps the event loop (the listener accepts meanwhile) until every connection is open.
    bool waitUntilOpen()
    {
        char done = 0;
        fdn::testing::detail::pumpUntil(
            [&] {
            pollfd readable{m_ready, POLLIN, 0};
            return m_ready < 0 || ::poll(&readable, 1, 0) != 0;
            },
            realTime);
        return m_ready >= 0 && ::read(m_ready, &done, 1) == 1 && done == 1;
    }

private:
    pid_t m_child = -1;
    int m_ready = -1;
    int m_release = -1;
};

// Lowers this process's descriptor limit to a little above what it uses, for its lifetime: a
// listener that took every connection would run out long before the flood ends.
class TightDescriptorLimit
{
public:
    explicit TightDescriptorLimit(int headroom)
    {
        ::getrlimit(RLIMIT_NOFILE, &m_previous);
        // A new descriptor takes the lowest free number: with the limit there, none is left.
        const int lowestFree = ::dup(0);
        ::close(lowestFree);
        rlimit tight = m_previous;
        tight.rlim_cur = static_cast<rlim_t>(lowestFree + headroom);
        ::setrlimit(RLIMIT_NOFILE, &tight);
    }
    ~TightDescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &m_previous); }

private:
    rlimit m_previous{};
};

TEST_F(SingleInstanceFakeClockTest, AFloodOfHalfOpenConnectionsLeavesTheListenerAnsweringWithOneWarning)
{
    SingleInstance instance(socketPath(), {}, {}, clock);
    ASSERT_EQ(instance.claim({}), SingleInstance::Outcome::primary);
    auto subscription = listenTo(instance);
    const qsizetype warningsBefore = loggedCount(QStringLiteral("Single instance: too many hand-over connections"));
    {
        const TightDescriptorLimit limit(100);
        HalfOpenFlood flood(socketPath(), 1000);
        ASSERT_TRUE(flood.waitUntilOpen());
        fdn::testing::runUntilIdle(clock);
        EXPECT_TRUE(instance.isPrimary());
        EXPECT_NE(QFileInfo(socketPath()).lastModified(), QDateTime()) << "the socket file is in place";

        // A real hand-over while the flood's connections are still open.
        const QStringList link{QStringLiteral("vorela://auth?type=authentication")};
        EXPECT_EQ(runProbe(link), 0);
        fdn::testing::detail::pumpUntil([&] { return !received.empty(); }, onClock);
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0], link);
    }
    clock.advance(std::chrono::seconds(1));
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(loggedCount(QStringLiteral("Single instance: too many hand-over connections")) - warningsBefore, 1);
    EXPECT_EQ(loggedCount(QStringLiteral("Single instance: a hand-over did not arrive in time")), 0)
        << "the stalled connections of the flood are not logged one by one";

    // A later flood, after a quiet while, warns again.
    clock.advance(SingleInstance::Limits{}.quietPeriod);
    {
        HalfOpenFlood flood(socketPath(), 50);
        ASSERT_TRUE(flood.waitUntilOpen());
        fdn::testing::runUntilIdle(clock);
    }
    EXPECT_EQ(loggedCount(QStringLiteral("Single instance: too many hand-over connections")) - warningsBefore, 2);
    EXPECT_TRUE(QFileInfo::exists(socketPath()));
}

TEST_F(SingleInstanceFakeClockTest, AListenerWhoseSocketWentAwayListensAgain)
{
    SingleInstance instance(socketPath(), {}, {}, clock);
    ASSERT_EQ(instance.claim({}), SingleInstance::Outcome::primary);
    auto subscription = listenTo(instance);

    struct Case
    {
        const char* name;
        std::function<void()> breakIt;
        // The re-listen fails while no descriptor is left: only the retry brings it back.
        bool needsRetry = false;
    };
    const std::vector<Case> cases{
        {"socket file removed", [this] { ASSERT_TRUE(QFile::remove(socketPath())); }},
        // Qt closes a server whose accept finds no descriptor left, and removes its file.
        {"accept without a descriptor left",
         [this, &instance] {
        HalfOpenFlood flood(socketPath(), 1);
        const TightDescriptorLimit limit(0);
        flood.waitUntilOpen();
        fdn::testing::runUntilIdle(clock);
        EXPECT_FALSE(instance.isPrimary());
         },
         true},
        };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        received.clear();
        EXPECT_FALSE(clock.nextDeadline()) << "listening idle: no periodic check";
        c.breakIt();
        fdn::testing::runUntilIdle(clock);
        if (c.needsRetry)
            clock.advance(SingleInstance::Limits{}.listenCheckInterval);
        // The socket folder's change brings the listener back; the retry does after a failed re-listen.
        fdn::testing::detail::pumpUntil([&] { return instance.isPrimary() && QFileInfo::exists(socketPath()); },
                                        onClock);
        EXPECT_TRUE(instance.isPrimary());
        EXPECT_TRUE(QFileInfo::exists(socketPath()));
        EXPECT_EQ(runProbe({QStringLiteral("again")}), 0);
        fdn::testing::detail::pumpUntil([&] { return !received.empty(); }, onClock);
        EXPECT_EQ(received, std::vector<QStringList>{{QStringLiteral("again")}});
    }
}

// A later process hands a link over only to a listener of its own user in a folder no one else
// can write to.
TEST_F(SingleInstanceTest, ALaterProcessRefusesAListenerItCannotTrust)
{
    SingleInstance running(socketPath());
    ASSERT_EQ(running.claim({}), SingleInstance::Outcome::primary);
    auto subscription = listenTo(running);
    const QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

    struct Case
    {
        const char* name;
        QFileDevice::Permissions folderMode;
        SingleInstance::Peers peers;
        bool handsOver;
    };
    const qint64 otherUser = static_cast<qint64>(::geteuid()) + 1;
    const std::vector<Case> cases{
        {"the user's own listener in the user's folder", owner, {}, true},
        {"folder writable by the group", owner | QFileDevice::WriteGroup | QFileDevice::ExeGroup, {}, false},
        {"folder writable by anyone", owner | QFileDevice::WriteOther | QFileDevice::ExeOther, {}, false},
        {"listener of another user", owner, {std::nullopt, [otherUser](qintptr) { return otherUser; }}, false},
        {"folder of another user",
         owner,
         {static_cast<uint>(otherUser), [otherUser](qintptr) { return otherUser; }},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        received.clear();
        ASSERT_TRUE(QFile::setPermissions(runtime.path(), c.folderMode));
        // The later process's blocking claim runs beside this thread, which answers as the
        // running instance.
        std::atomic<bool> done = false;
        SingleInstance::Outcome outcome = SingleInstance::Outcome::primary;
        std::thread later([&] {
            SingleInstance instance(socketPath(), {}, c.peers);
            outcome = instance.claim({QStringLiteral("vorela://auth?idToken=secret")});
            done = true;
        });
        fdn::testing::detail::pumpUntil([&] { return done.load(); }, realTime);
        later.join();
        fdn::testing::runUntilIdle(clock);
        EXPECT_EQ(outcome, c.handsOver ? SingleInstance::Outcome::handedOver : SingleInstance::Outcome::refused);
        EXPECT_EQ(received.size(), c.handsOver ? 1u : 0u);
    }
    QFile::setPermissions(runtime.path(), owner);
}

} // namespace
