#include "Platform/DeepLinks/single_instance.h"

#include "Foundation/bundle.h"
#include "Foundation/testing/run.h"

#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using Platform::SingleInstance;

namespace {

const fdn::testing::Guard realTime{std::chrono::seconds(20), false};

// Points $XDG_RUNTIME_DIR at a private folder for the test and the processes it starts.
class SingleInstanceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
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
    EXPECT_EQ(instance.claim({QStringLiteral("link")}), SingleInstance::Outcome::failed);
    EXPECT_FALSE(instance.isPrimary());
}

class SingleInstanceFakeClockTest : public SingleInstanceTest
{
protected:
    fdn::FakeClock clock;
    fdn::ScopedDefaultClock useClock{clock};

    // Sends `bytes` over a new connection; answers what came back once the instance dropped or
    // answered it.
    QByteArray exchange(const QByteArray& bytes, bool advanceClock)
    {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        EXPECT_TRUE(socket.waitForConnected(5000));
        socket.write(bytes);
        socket.flush();
        fdn::testing::runUntilIdle();
        if (advanceClock)
            clock.advance(std::chrono::seconds(5));
        QByteArray answer;
        fdn::testing::detail::pumpUntil(
            [&] {
            answer += socket.readAll();
            return socket.state() == QLocalSocket::UnconnectedState;
            },
            realTime);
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
    SingleInstance instance(socketPath(), {std::chrono::seconds(5), 1024});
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

} // namespace
