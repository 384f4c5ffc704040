#include "Platform/Accessibility/wayland_window_place.h"

#include "Foundation/timing.h"
#include "Platform/Accessibility/gnome_window_places.h"
#include "Platform/DesktopSession/desktop_session.h"

#include <QCoroDBus>
#include <QCoroLocalSocket>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QTemporaryFile>
#include <QtEndian>

#include <atomic>
#include <map>

namespace Platform::Accessibility {

namespace {

Q_LOGGING_CATEGORY(lcWindowPlace, "vorela.accessibility.windowplace")

using std::chrono::milliseconds;

// sway: GET_TREE over its IPC socket (i3's framing: magic, length, type, little-endian).
constexpr quint32 swayGetTree = 4;
constexpr char swayMagic[] = "i3-ipc";
constexpr qsizetype swayHeader = 6 + 4 + 4;

std::optional<QPoint> placeInSwayTree(const QJsonObject& root, qint64 pid)
{
    std::optional<QPoint> first;
    std::optional<QPoint> focused;
    std::vector<QJsonObject> pending{root};
    while (!pending.empty() && !focused) {
        const QJsonObject node = pending.back();
        pending.pop_back();
        if (node.value(QLatin1String("pid")).toInteger(-1) == pid) {
            const QJsonObject rect = node.value(QLatin1String("rect")).toObject();
            const QJsonObject content = node.value(QLatin1String("window_rect")).toObject();
            const QPoint place(rect.value(QLatin1String("x")).toInt() + content.value(QLatin1String("x")).toInt(),
                               rect.value(QLatin1String("y")).toInt() + content.value(QLatin1String("y")).toInt());
            if (node.value(QLatin1String("focused")).toBool())
                focused = place;
            else if (!first && node.value(QLatin1String("visible")).toBool(true))
                first = place;
        }
        for (const char* children : {"nodes", "floating_nodes"}) {
            for (const QJsonValue child : node.value(QLatin1String(children)).toArray())
                pending.push_back(child.toObject());
        }
    }
    return focused ? focused : first;
}

QCoro::Task<std::optional<QPoint>> swayPlace(QString socketPath, qint64 pid, milliseconds timeout)
{
    QLocalSocket socket;
    QElapsedTimer clock;
    clock.start();
    const auto left = [&] { return std::max(milliseconds(1), timeout - milliseconds(clock.elapsed())); };
    // Each awaited answer is stored before it is tested: g++ 12 resumes a destroyed frame for a
    // `co_await` inside a condition.
    const bool connected = co_await qCoro(socket).connectToServer(socketPath, QIODevice::ReadWrite, left());
    if (!connected)
        co_return std::nullopt;
    QByteArray request(swayMagic, 6);
    request.append(QByteArray(8, '\0'));
    qToLittleEndian<quint32>(0, request.data() + 6);
    qToLittleEndian<quint32>(swayGetTree, request.data() + 10);
    socket.write(request);
    QByteArray reply;
    qsizetype expected = swayHeader;
    while (reply.size() < expected) {
        if (!socket.bytesAvailable()) {
            const bool readable = co_await qCoro(socket).waitForReadyRead(left());
            if (!readable)
                co_return std::nullopt;
        }
        reply.append(socket.readAll());
        if (expected == swayHeader && reply.size() >= swayHeader) {
            if (!reply.startsWith(swayMagic))
                co_return std::nullopt;
            expected += qFromLittleEndian<quint32>(reply.constData() + 6);
        }
    }
    const QJsonDocument tree = QJsonDocument::fromJson(reply.mid(swayHeader, expected - swayHeader));
    co_return placeInSwayTree(tree.object(), pid);
}

// KWin: a script of ours, loaded for one question, calls back with the buffer's place (the
// window's surface, inside its frame) of the process's active window, else its first.
const QString kwinService = QStringLiteral("org.kde.KWin");
const QString placePath = QStringLiteral("/com/vorela/WindowPlace");
const QString placeInterface = QStringLiteral("com.vorela.WindowPlace");

const char kwinScript[] = R"((function () {
    var windows = workspace.windowList ? workspace.windowList() : workspace.clientList();
    var best = null;
    for (var i = 0; i < windows.length; ++i) {
        var w = windows[i];
        if (w.pid === %1 && (best === null || w.active))
            best = w;
    }
    var g = best ? best.bufferGeometry : null;
    callDBus("%2", "%3", "%4", "Place", "%5", g ? "1" : "0", g ? String(Math.round(g.x)) : "0",
             g ? String(Math.round(g.y)) : "0");
})();
)";

// Takes the scripts' answers on a session bus connection of this thread.
class PlaceReceiver final : public QDBusVirtualObject
{
    Q_OBJECT
public:
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        const QVariantList arguments = message.arguments();
        if (message.member() != QLatin1String("Place") || arguments.size() != 4)
            return false;
        std::optional<QPoint> place;
        if (arguments[1].toString() == QLatin1String("1"))
            place = QPoint(arguments[2].toString().toInt(), arguments[3].toString().toInt());
        Q_EMIT answered(arguments[0].toString(), place);
        return true;
    }
    QString introspect(const QString&) const override
    {
        return QStringLiteral("<interface name=\"com.vorela.WindowPlace\"><method name=\"Place\">"
                              "<arg type=\"s\"/><arg type=\"s\"/><arg type=\"s\"/><arg type=\"s\"/>"
                              "</method></interface>");
    }

Q_SIGNALS:
    void answered(QString token, std::optional<QPoint> place);
};

struct KwinChannel
{
    std::optional<QDBusConnection> bus;
    std::unique_ptr<PlaceReceiver> receiver;
    int questions = 0;
};

// Opened on first use, on the asking thread.
KwinChannel& openedKwinChannel()
{
    static thread_local KwinChannel channel;
    if (channel.bus)
        return channel;
    channel.bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("vorela-window-place"));
    channel.receiver = std::make_unique<PlaceReceiver>();
    if (!channel.bus->isConnected()
        || !channel.bus->registerVirtualObject(placePath, channel.receiver.get(), QDBusConnection::SingleNode))
        qCWarning(lcWindowPlace) << "No session bus to hear KWin's answers on";
    return channel;
}

QCoro::Task<QDBusMessage> kwinCall(QDBusConnection bus, QString path, QString method, QVariantList arguments,
                                   milliseconds timeout)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kwinService, path, QString::fromLatin1("org.kde.kwin.Scripting"),
                                                       method);
    call.setArguments(arguments);
    co_return co_await bus.asyncCall(call, int(timeout.count()));
}

QCoro::Task<std::optional<QPoint>> kwinPlace(qint64 pid, milliseconds timeout)
{
    KwinChannel& channel = openedKwinChannel();
    QDBusConnection bus = *channel.bus;
    if (!bus.isConnected())
        co_return std::nullopt;
    const QString token = QString::fromLatin1("vorela-window-place-%1-%2")
                              .arg(QCoreApplication::applicationPid())
                              .arg(++channel.questions);
    QTemporaryFile script(QDir::tempPath() + QString::fromLatin1("/vorela-window-place-XXXXXX.js"));
    if (!script.open())
        co_return std::nullopt;
    script.write(
        QString::fromLatin1(kwinScript).arg(pid).arg(bus.baseService(), placePath, placeInterface, token).toUtf8());
    script.close();
    // Another question's answer may come first, and this one after its wait ended: the handler
    // holds nothing of this frame.
    fdn::OneShot<std::optional<QPoint>> answer;
    const QMetaObject::Connection heard = QObject::connect(
        channel.receiver.get(), &PlaceReceiver::answered, channel.receiver.get(),
        [answer, token](const QString& to, std::optional<QPoint> at) {
        if (to == token)
            answer.resolve(at);
        });
    // No braced lists in the coroutine: g++ 12 rejects their arrays there.
    QVariantList loadArguments;
    loadArguments << script.fileName() << token;
    QVariantList unloadArguments;
    unloadArguments << token;
    const QString scripting = QString::fromLatin1("/Scripting");
    const QDBusMessage loaded = co_await kwinCall(bus, scripting, QString::fromLatin1("loadScript"), loadArguments,
                                                  timeout);
    std::optional<QPoint> place;
    if (loaded.type() == QDBusMessage::ReplyMessage) {
        co_await kwinCall(bus, scripting, QString::fromLatin1("start"), QVariantList(), timeout);
        // Not QCoro's signal wait with a time-out: when the answer and the time-out come in one
        // turn of this thread's loop, its queued signal call runs after the time-out freed it.
        auto told = [answer](std::stop_token stop) -> QCoro::Task<std::optional<QPoint>> {
            const std::optional<std::optional<QPoint>> at = co_await answer.wait(std::move(stop));
            co_return at.value_or(std::nullopt);
        };
        try {
            QCoro::Task<std::optional<QPoint>> answered = fdn::withTimeout(timeout, std::move(told));
            place = co_await answered;
        } catch (const fdn::TimeoutError&) {
        }
        co_await kwinCall(bus, scripting, QString::fromLatin1("unloadScript"), unloadArguments, timeout);
    }
    QObject::disconnect(heard);
    co_return place;
}

// GNOME Shell: our extension's object on the shell's own name.
const QString gnomeShellService = QStringLiteral("org.gnome.Shell");
const QString gnomePlacesPath = QStringLiteral("/com/vorela/WindowPlaces");
const QString gnomePlacesInterface = QStringLiteral("com.vorela.WindowPlaces");

QDBusConnection gnomeShellBus()
{
    static thread_local const QDBusConnection bus = QDBusConnection::connectToBus(
        QDBusConnection::SessionBus, QStringLiteral("vorela-gnome-window-place"));
    return bus;
}

const QString placeMethod = QStringLiteral("Place");
const QString rectangleMethod = QStringLiteral("Rectangle");
const QString unknownMethod = QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod");

QCoro::Task<QDBusMessage> askGnomeShell(quint32 pid, milliseconds timeout, QString method)
{
    QDBusMessage call = QDBusMessage::createMethodCall(gnomeShellService, gnomePlacesPath, gnomePlacesInterface,
                                                       method);
    QVariantList arguments;
    arguments << pid;
    call.setArguments(arguments);
    co_return co_await gnomeShellBus().asyncCall(call, int(timeout.count()));
}

// Until the extension runs (from the login after its installation) every question fails alike:
// said once, and again only after the shell has answered in between.
std::atomic<bool> gnomeShellToldNoPlace{false};

QCoro::Task<std::optional<WindowPlace>> gnomePlace(qint64 pid, milliseconds timeout)
{
    QElapsedTimer clock;
    clock.start();
    // Each awaited call a named value: g++ 12 destroys a co_await expression's temporaries twice.
    QCoro::Task<QDBusMessage> asking = askGnomeShell(quint32(pid), timeout, rectangleMethod);
    QDBusMessage reply = co_await std::move(asking);
    // The shell runs the extension it loaded at its start: one installed before this one tells
    // only the place, until the next login.
    if (reply.type() == QDBusMessage::ErrorMessage && reply.errorName() == unknownMethod) {
        QCoro::Task<QDBusMessage> again = askGnomeShell(
            quint32(pid), std::max(milliseconds(1), timeout - milliseconds(clock.elapsed())), placeMethod);
        reply = co_await std::move(again);
    }
    const QVariantList values = reply.arguments();
    const bool withSize = reply.signature() == QLatin1String("biiii");
    if (reply.type() != QDBusMessage::ReplyMessage || (!withSize && reply.signature() != QLatin1String("bii"))) {
        if (!gnomeShellToldNoPlace.exchange(true))
            qCDebug(lcWindowPlace) << "GNOME Shell told no window place:" << reply.errorName();
        co_return std::nullopt;
    }
    gnomeShellToldNoPlace = false;
    if (!values[0].toBool())
        co_return std::nullopt;
    WindowPlace place{QPoint(values[1].toInt(), values[2].toInt()), QSize()};
    if (withSize)
        place.drawnSize = QSize(values[3].toInt(), values[4].toInt());
    co_return place;
}

struct Remembered
{
    std::optional<WindowPlace> place;
    QElapsedTimer age;
};

constexpr qint64 rememberedMs = 500;

bool onKde()
{
    return qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':')).contains(QLatin1String("KDE"));
}

} // namespace

bool waylandWindowPlacesTold()
{
    static const bool told = DesktopSession::sessionKind() == DesktopSession::SessionKind::wayland
        && (!qEnvironmentVariableIsEmpty("SWAYSOCK") || onKde() || onGnomeWayland());
    return told;
}

QCoro::Task<bool> gnomeShellTellsWindowPlaces(milliseconds timeout)
{
    // No process has id 0: any answer of the right form says the extension runs.
    QCoro::Task<QDBusMessage> asking = askGnomeShell(0, timeout, placeMethod);
    const QDBusMessage reply = co_await std::move(asking);
    co_return reply.type() == QDBusMessage::ReplyMessage&& reply.signature() == QLatin1String("bii");
}

QPoint decorationOffset(QSize drawnSize, QSize toolkitWindowSize)
{
    const int across = drawnSize.width() - toolkitWindowSize.width();
    const int down = drawnSize.height() - toolkitWindowSize.height();
    if (drawnSize.isEmpty() || toolkitWindowSize.isEmpty() || across < 0 || down < across / 2)
        return {};
    return {across / 2, down - across / 2};
}

QCoro::Task<std::optional<WindowPlace>> waylandWindowPlace(qint64 pid, milliseconds timeout)
{
    if (!waylandWindowPlacesTold() || pid <= 0)
        co_return std::nullopt;
    static thread_local std::map<qint64, Remembered> remembered;
    if (const auto it = remembered.find(pid); it != remembered.end() && it->second.age.elapsed() < rememberedMs)
        co_return it->second.place;
    const QString sway = qEnvironmentVariable("SWAYSOCK");
    std::optional<WindowPlace> place;
    if (!sway.isEmpty()) {
        const std::optional<QPoint> origin = co_await swayPlace(sway, pid, timeout);
        if (origin)
            place = WindowPlace{*origin, QSize()};
    } else if (onGnomeWayland()) {
        place = co_await gnomePlace(pid, timeout);
    } else {
        const std::optional<QPoint> origin = co_await kwinPlace(pid, timeout);
        if (origin)
            place = WindowPlace{*origin, QSize()};
    }
    Remembered& entry = remembered[pid];
    entry.place = place;
    entry.age.start();
    co_return place;
}

} // namespace Platform::Accessibility

#include "wayland_window_place.moc"
