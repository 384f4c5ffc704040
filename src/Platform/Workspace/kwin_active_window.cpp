#include "Platform/Workspace/kwin_active_window_p.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryFile>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>

namespace Platform::KwinActiveWindow {

namespace {

const QString answerPath = QStringLiteral("/com/vorela/ActiveWindow");
const QString answerInterface = QStringLiteral("com.vorela.ActiveWindow");

// KWin 6 names it activeWindow, KWin 5 activeClient.
const char script[] = R"((function () {
    var active = workspace.activeWindow !== undefined ? workspace.activeWindow : workspace.activeClient;
    callDBus("%1", "%2", "%3", "Active", "%4", active ? "1" : "0");
})();
)";

class Answer final : public QDBusVirtualObject
{
public:
    Answer(QString token, QEventLoop& loop) : m_token(std::move(token)), m_loop(loop) {}

    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        const QVariantList arguments = message.arguments();
        if (message.member() != QLatin1String("Active") || arguments.size() != 2 || arguments[0].toString() != m_token)
            return false;
        active = arguments[1].toString() == QLatin1String("1");
        m_loop.quit();
        return true;
    }
    QString introspect(const QString&) const override
    {
        return QStringLiteral("<interface name=\"com.vorela.ActiveWindow\"><method name=\"Active\">"
                              "<arg type=\"s\"/><arg type=\"s\"/></method></interface>");
    }

    std::optional<bool> active;

private:
    QString m_token;
    QEventLoop& m_loop;
};

QDBusMessage scripting(const QDBusConnection& bus, const QString& method, const QVariantList& arguments,
                       std::chrono::milliseconds timeout)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"),
                                                       QStringLiteral("org.kde.kwin.Scripting"), method);
    call.setArguments(arguments);
    return bus.call(call, QDBus::Block, int(timeout.count()));
}

// On the asking thread of its own: a bus connection of its own, which hears the script's call.
std::optional<bool> ask(std::chrono::milliseconds timeout)
{
    static std::atomic<int> questions{0};
    const QString name =
        QStringLiteral("vorela-kwin-active-window-%1-%2").arg(QCoreApplication::applicationPid()).arg(++questions);
    std::optional<bool> active;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
        QEventLoop loop;
        Answer answer(name, loop);
        QTemporaryFile file(QDir::tempPath() + QStringLiteral("/vorela-active-window-XXXXXX.js"));
        if (bus.isConnected() && bus.registerVirtualObject(answerPath, &answer, QDBusConnection::SingleNode)
            && file.open()) {
            file.write(QString::fromLatin1(script).arg(bus.baseService(), answerPath, answerInterface, name).toUtf8());
            file.close();
            const QDBusMessage loaded = scripting(bus, QStringLiteral("loadScript"), {file.fileName(), name}, timeout);
            if (loaded.type() == QDBusMessage::ReplyMessage) {
                scripting(bus, QStringLiteral("start"), {}, timeout);
                if (!answer.active) {
                    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
                    loop.exec();
                }
                scripting(bus, QStringLiteral("unloadScript"), {name}, timeout);
            }
            bus.unregisterObject(answerPath);
        }
        active = answer.active;
    }
    QDBusConnection::disconnectFromBus(name);
    return active;
}

} // namespace

std::optional<bool> windowActive(std::chrono::milliseconds timeout)
{
    std::optional<bool> active;
    const std::unique_ptr<QThread> thread(QThread::create([&] { active = ask(timeout); }));
    thread->start();
    thread->wait();
    return active;
}

} // namespace Platform::KwinActiveWindow
