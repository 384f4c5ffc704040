// A compositor's answer to a window-place question that comes in while the thread that asked is
// busy past the question's time-out: the answer and the time-out then wake the wait in the same
// turn of that thread's loop. The question ends once, its KWin script is unloaded, and the next
// question is answered. Stand-ins serve as the compositors: KWin's scripting service on the
// desktop's session bus (calling back as our script would) and sway's IPC socket.
#include "Platform/Accessibility/wayland_window_place.h"

#include "Foundation/executor.h"
#include "Foundation/oneshot.h"
#include "Foundation/task.h"
#include "Foundation/testing/desktop.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>

namespace Platform::Accessibility::testing {
namespace {

using namespace std::chrono_literals;

constexpr auto timeout = 400ms;
// The asking thread's busy spell, from a little after the question was put to well past its
// time-out.
constexpr auto busy = timeout + 300ms;
const QPoint told(40, 60);

// Blocks `asking` (its loop runs nothing meanwhile) while `answer` goes out: both the answer and
// the question's time-out are there when it looks again.
void answerWhileBusy(fdn::Executor& asking, const std::function<void()>& answer)
{
    // The asking coroutine waits for the answer by now.
    QThread::msleep(100);
    asking.post([] { QThread::msleep(std::chrono::milliseconds(busy).count()); });
    QThread::msleep(30);
    answer();
}

// KWin's /Scripting: each loaded script is read for its callback, and started it calls back with
// `told`, the first one while the asking thread is busy.
class KwinScriptingStandIn final : public QDBusVirtualObject
{
public:
    explicit KwinScriptingStandIn(fdn::Executor& asking) : m_asking(asking) {}

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QVariantList arguments = message.arguments();
        if (message.member() == QLatin1String("loadScript") && arguments.size() == 2) {
            QFile script(arguments[0].toString());
            const QString text = script.open(QIODevice::ReadOnly) ? QString::fromUtf8(script.readAll()) : QString();
            static const QRegularExpression callback(
                QStringLiteral(R"re(callDBus\("([^"]+)", "([^"]+)", "([^"]+)", "Place", "([^"]+)")re"));
            m_callback = callback.match(text);
            connection.send(message.createReply(QVariant(1)));
            return true;
        }
        if (message.member() == QLatin1String("start")) {
            connection.send(message.createReply());
            if (!m_callback.hasMatch())
                return true;
            QDBusMessage place = QDBusMessage::createMethodCall(m_callback.captured(1), m_callback.captured(2),
                                                                m_callback.captured(3), QStringLiteral("Place"));
            place << m_callback.captured(4) << QStringLiteral("1") << QString::number(told.x())
                  << QString::number(told.y());
            place.setAutoStartService(false);
            auto send = [connection, place] { connection.send(place); };
            if (m_answered++ == 0)
                answerWhileBusy(m_asking, send);
            else
                send();
            return true;
        }
        if (message.member() == QLatin1String("unloadScript") && arguments.size() == 1) {
            {
                std::lock_guard lock(m_mutex);
                m_unloaded.append(arguments[0].toString());
            }
            connection.send(message.createReply(QVariant(true)));
            return true;
        }
        return false;
    }
    QString introspect(const QString&) const override { return {}; }

    QStringList unloaded() const
    {
        std::lock_guard lock(m_mutex);
        return m_unloaded;
    }

private:
    fdn::Executor& m_asking;
    QRegularExpressionMatch m_callback;
    int m_answered = 0;
    mutable std::mutex m_mutex;
    QStringList m_unloaded;
};

// sway's IPC socket: GET_TREE answered with one focused view of any process at `told`, the first
// while the asking thread is busy.
class SwayStandIn final : public QObject
{
public:
    SwayStandIn(fdn::Executor& asking, const QString& path) : m_asking(asking)
    {
        m_server.listen(path);
        connect(&m_server, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket* socket = m_server.nextPendingConnection())
                connect(socket, &QLocalSocket::readyRead, socket, [this, socket] { answer(socket); });
        });
    }

private:
    void answer(QLocalSocket* socket)
    {
        constexpr qsizetype header = 6 + 4 + 4;
        if (socket->bytesAvailable() < header)
            return;
        socket->readAll();
        const QByteArray tree = QStringLiteral(R"({"nodes":[{"pid":%1,"focused":true,"rect":{"x":%2,"y":%3},)"
                                               R"("window_rect":{"x":0,"y":0}}]})")
                                    .arg(QCoreApplication::applicationPid())
                                    .arg(told.x())
                                    .arg(told.y())
                                    .toUtf8();
        QByteArray reply("i3-ipc", 6);
        reply.append(QByteArray(8, '\0'));
        qToLittleEndian<quint32>(quint32(tree.size()), reply.data() + 6);
        qToLittleEndian<quint32>(4, reply.data() + 10);
        reply.append(tree);
        auto send = [socket, reply] {
            socket->write(reply);
            socket->flush();
        };
        if (m_answered++ == 0)
            answerWhileBusy(m_asking, send);
        else
            send();
    }

    fdn::Executor& m_asking;
    QLocalServer m_server;
    int m_answered = 0;
};

enum class Compositor { kwin, sway };

class WindowPlaceLateAnswerTest : public ::testing::TestWithParam<Compositor>
{
protected:
    static void SetUpTestSuite()
    {
        // Read once, at the first question: a KDE Wayland session (sway's socket, where set, wins).
        qputenv("XDG_SESSION_TYPE", "wayland");
        qputenv("XDG_CURRENT_DESKTOP", "KDE");
        qunsetenv("SWAYSOCK");
    }

    void SetUp() override
    {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            << "run under scripts/headless-desktop (a session bus)";
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(onStandIns([this] {
            if (GetParam() == Compositor::sway) {
                sway = std::make_unique<SwayStandIn>(asking.executor(), folder.filePath(QStringLiteral("sway.sock")));
                return true;
            }
            kwinBus.emplace(
                QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("kwin-stand-in")));
            kwin = std::make_unique<KwinScriptingStandIn>(asking.executor());
            return kwinBus->registerVirtualObject(QStringLiteral("/Scripting"), kwin.get(), QDBusConnection::SingleNode)
                && kwinBus->registerService(QStringLiteral("org.kde.KWin"));
        })) << "the stand-in compositor could not be served";
        if (GetParam() == Compositor::sway)
            qputenv("SWAYSOCK", folder.filePath(QStringLiteral("sway.sock")).toLocal8Bit());
    }

    void TearDown() override
    {
        onStandIns([this] {
            sway.reset();
            if (kwinBus) {
                kwinBus->unregisterService(QStringLiteral("org.kde.KWin"));
                kwinBus->unregisterObject(QStringLiteral("/Scripting"));
                kwin.reset();
                kwinBus.reset();
                QDBusConnection::disconnectFromBus(QStringLiteral("kwin-stand-in"));
            }
            return true;
        });
        qunsetenv("SWAYSOCK");
    }

    bool onStandIns(std::function<bool()> job)
    {
        fdn::OneShot<bool> done;
        standIns.executor().post([job = std::move(job), done] { done.resolve(job()); });
        return done.waitBlocking(10s).value_or(false);
    }

    // The place of `pid`'s window as asked on the asking thread within `within`; nothing when the
    // question never ended.
    std::optional<std::optional<QPoint>> ask(qint64 pid, std::chrono::milliseconds within)
    {
        fdn::OneShot<std::optional<QPoint>> answered;
        auto question = [answered, pid, within]() -> QCoro::Task<void> {
            const std::optional<WindowPlace> place = co_await waylandWindowPlace(pid, within);
            answered.resolve(place ? std::optional<QPoint>(place->origin) : std::nullopt);
        };
        fdn::spawn(asking.executor(), std::move(question));
        return answered.waitBlocking(10s);
    }

    QTemporaryDir folder;
    // As the accessibility bus's thread asks.
    fdn::EventLoopThread asking{QStringLiteral("window-place-asking")};
    fdn::EventLoopThread standIns{QStringLiteral("stand-in-compositor")};
    std::unique_ptr<SwayStandIn> sway;
    std::optional<QDBusConnection> kwinBus;
    std::unique_ptr<KwinScriptingStandIn> kwin;
};

TEST_P(WindowPlaceLateAnswerTest, anAnswerThatComesAsTheAskingThreadIsBusyPastTheTimeOutEndsTheQuestionOnce)
{
    const qint64 pid = QCoreApplication::applicationPid();
    const std::optional<std::optional<QPoint>> late = ask(pid, timeout);
    ASSERT_TRUE(late) << "the question never ended";
    // Answered or timed out: either is a place the toolkit's positions can stand with.
    if (*late) {
        EXPECT_EQ(**late, told);
    }
    // A place is remembered for half a second: the next question is put to the compositor.
    QThread::msleep(600);
    const std::optional<std::optional<QPoint>> next = ask(pid, 5s);
    ASSERT_TRUE(next) << "the next question never ended";
    EXPECT_EQ(*next, std::optional<QPoint>(told)) << "the next question went unanswered";
    if (kwin) {
        EXPECT_TRUE(fdn::testing::eventually([&] { return kwin->unloaded().size() >= 2; }, 5s));
        const QStringList unloaded = kwin->unloaded();
        ASSERT_EQ(unloaded.size(), 2) << unloaded.join(QLatin1Char(' ')).toStdString();
        EXPECT_NE(unloaded[0], unloaded[1]) << "a question's script was unloaded twice";
    }
}

INSTANTIATE_TEST_SUITE_P(Compositors, WindowPlaceLateAnswerTest, ::testing::Values(Compositor::kwin, Compositor::sway),
                         [](const ::testing::TestParamInfo<Compositor>& param) {
    return std::string(param.param == Compositor::kwin ? "kwin" : "sway");
});

} // namespace
} // namespace Platform::Accessibility::testing
