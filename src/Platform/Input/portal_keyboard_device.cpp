// The keyboard device over the desktop portal's remote desktop: a keyboard-only session made on
// first use, on the input thread, and ended with the device.
#include "Platform/Input/keyboard_input.h"
#include "Platform/Input/session_keymap.h"
#include "Platform/Input/virtual_keyboard_device.h"

#include "Platform/DesktopSession/desktop_session.h"
#include "Platform/Portal/portal_request.h"

#include "Foundation/log.h"
#include "Foundation/paths.h"
#include "Foundation/private_files.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

#include <qcoro/qcorotask.h>
#include <xkbcommon/xkbcommon.h>

#include <mutex>
#include <thread>

namespace Platform::Input {

namespace {

using namespace std::chrono_literals;

constexpr char remoteDesktop[] = "org.freedesktop.portal.RemoteDesktop";
// The keyboard alone: no pointer, no screen.
constexpr uint keyboardDevice = 1;
// Kept until the user revokes it, so the desktop asks once.
constexpr uint persistUntilRevoked = 2;
// The evdev code of the left Shift key, and the X key code offset of evdev codes.
constexpr int evdevShiftLeft = 42;
constexpr Keycode evdevOffset = 8;

const fdn::Logger& logger()
{
    static const fdn::Logger instance(QStringLiteral("com.vorela.input.RemoteDesktop"));
    return instance;
}

QString tokenPath()
{
    return fdn::paths::appDataDirectory() + QStringLiteral("/remote-desktop.token");
}

QString storedToken()
{
    QFile file(tokenPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.read(4096)).trimmed();
}

void storeToken(const QString& token)
{
    QString error;
    if (!fdn::files::makePrivateFolder(fdn::paths::appDataDirectory(), &error)
        || !fdn::files::writePrivateFile(tokenPath(), token.toUtf8(), &error))
        logger().warning(QStringLiteral("Remote desktop: the permission could not be kept: ") + error);
}

QString sessionHandleOf(const QVariant& value)
{
    if (value.canConvert<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

class PortalKeyboardDevice final : public KeyboardDevice
{
public:
    PortalKeyboardDevice(QDBusConnection bus, QString session, KeyboardMapping mapping)
        : m_bus(std::move(bus))
        , m_session(std::move(session))
        , m_mapping(std::move(mapping))
    {
    }
    ~PortalKeyboardDevice() override
    {
        for (std::size_t keycode = 0; keycode < m_down.size(); ++keycode) {
            if (m_down.test(keycode))
                sendKey(Keycode(keycode), false);
        }
        Portal::closeSession(m_bus, m_session);
    }

    std::optional<KeyboardMapping> mapping() override { return m_mapping; }
    // Another program's keys are not ours to see on Wayland: only the keys this device holds.
    std::optional<std::bitset<256>> keysDown() override { return m_down; }
    bool capsLockOn() override { return false; }
    bool changeMapping(Keycode, const std::vector<Keysym>&) override { return false; }

    bool sendKey(Keycode keycode, bool down) override
    {
        if (keycode < evdevOffset || keycode > 255)
            return false;
        if (!notify(QStringLiteral("NotifyKeyboardKeycode"), int(keycode - evdevOffset), down))
            return false;
        m_down.set(std::size_t(keycode), down);
        return true;
    }
    bool sendsKeysyms() const override { return true; }
    bool sendKeysym(Keysym keysym, bool down) override
    {
        // Desktops look symbols up on their key map, which names a character by its older symbol
        // where it has one (EuroSign, not U+20AC).
        if ((keysym & 0xff000000) == 0x01000000) {
            if (const xkb_keysym_t older = xkb_utf32_to_keysym(keysym & 0x00ffffff); older != XKB_KEY_NoSymbol)
                keysym = older;
        }
        return notify(QStringLiteral("NotifyKeyboardKeysym"), int(keysym), down);
    }
    void setMapping(KeyboardMapping mapping) { m_mapping = std::move(mapping); }
    // Every request above waited for its reply.
    bool sync() override { return true; }

    // A new virtual keyboard loses its first key: a Shift tap, harmless anywhere, takes that place.
    void warmUp()
    {
        notify(QStringLiteral("NotifyKeyboardKeycode"), evdevShiftLeft, true);
        notify(QStringLiteral("NotifyKeyboardKeycode"), evdevShiftLeft, false);
        std::this_thread::sleep_for(50ms);
    }

private:
    bool notify(const QString& method, int code, bool down)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1(Portal::desktopService),
                                                              QString::fromLatin1(Portal::desktopPath),
                                                              QString::fromLatin1(remoteDesktop), method);
        message.setArguments(
            {QVariant::fromValue(QDBusObjectPath(m_session)), QVariantMap(), code, uint(down ? 1 : 0)});
        const QDBusMessage reply = m_bus.call(message, QDBus::Block, 2000);
        if (reply.type() == QDBusMessage::ReplyMessage)
            return true;
        logger().warning(QStringLiteral("Remote desktop: ") + method + QStringLiteral(" refused: ")
                         + reply.errorMessage());
        return false;
    }

    QDBusConnection m_bus;
    QString m_session;
    KeyboardMapping m_mapping;
    std::bitset<256> m_down;
};

// One request, awaited on this thread.
Portal::Response ask(QDBusConnection& bus, const QString& method, QVariantList arguments, int optionsIndex,
                     std::chrono::milliseconds timeout)
{
    return QCoro::waitFor(
        Portal::request(bus, QString::fromLatin1(remoteDesktop), method, std::move(arguments), optionsIndex, timeout));
}

// A backend activated a moment ago (the first typing after login starts it) answers CreateSession
// and Start with "ended" until its compositor's outputs are known: a fresh session is asked for
// again, for a short while only, as someone waits for the keys.
constexpr auto startUpBudget = 3s;
constexpr auto askAgainAfter = 200ms;

class BackendStillStarting : public Portal::PortalError
{
public:
    using Portal::PortalError::PortalError;
};

// The session's handle; throws when the desktop refuses or the user does not allow it.
QString openSessionOnce(QDBusConnection& bus, uint version)
{
    const Portal::Response created = ask(bus, QStringLiteral("CreateSession"),
                                         {QVariantMap{{QStringLiteral("session_handle_token"), Portal::newToken()}}}, 0,
                                         10s);
    if (created.code == Portal::Response::Code::ended)
        throw BackendStillStarting("the remote desktop session was not created: the desktop ended it");
    if (!created.succeeded())
        throw Portal::PortalError("the remote desktop session was not created");
    const QString session = sessionHandleOf(created.results.value(QStringLiteral("session_handle")));
    const QVariant path = QVariant::fromValue(QDBusObjectPath(session));

    QVariantMap devices{{QStringLiteral("types"), keyboardDevice}};
    // Restore tokens came with version 2.
    if (version >= 2) {
        devices.insert(QStringLiteral("persist_mode"), persistUntilRevoked);
        const QString token = storedToken();
        if (!token.isEmpty())
            devices.insert(QStringLiteral("restore_token"), token);
    }
    try {
        if (!ask(bus, QStringLiteral("SelectDevices"), {path, devices}, 1, 10s).succeeded())
            throw Portal::PortalError("the keyboard was not granted");
        // The desktop may ask the user here; they answer in its dialog.
        const Portal::Response started = ask(bus, QStringLiteral("Start"), {path, QString(), QVariantMap()}, 2, 120s);
        if (started.code == Portal::Response::Code::ended)
            throw BackendStillStarting("the desktop ended the session as it started");
        if (!started.succeeded())
            throw Portal::PortalError("the user did not allow typing");
        if (!(started.results.value(QStringLiteral("devices")).toUInt() & keyboardDevice))
            throw Portal::PortalError("the desktop granted no keyboard");
        const QString token = started.results.value(QStringLiteral("restore_token")).toString();
        if (!token.isEmpty())
            storeToken(token);
    } catch (...) {
        Portal::closeSession(bus, session);
        throw;
    }
    return session;
}

QString openSession(QDBusConnection& bus, uint version)
{
    const QDeadlineTimer startingUp(startUpBudget);
    for (;;) {
        try {
            return openSessionOnce(bus, version);
        } catch (const BackendStillStarting& error) {
            if (startingUp.hasExpired())
                throw;
            logger().info(QStringLiteral("Remote desktop: asking again, the desktop may still be starting: ")
                          + QString::fromUtf8(error.what()));
        }
        std::this_thread::sleep_for(askAgainAfter);
    }
}

std::unique_ptr<KeyboardDevice> makePortalDevice()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    const std::optional<uint> version = QCoro::waitFor(
        Portal::interfaceVersion(bus, QString::fromLatin1(remoteDesktop)));
    if (!version) {
        // wlroots desktops have no such portal, but let a client make a keyboard of the seat.
        if (std::unique_ptr<KeyboardDevice> device = makeVirtualKeyboardDevice())
            return device;
        logger().warning("Remote desktop: the desktop has neither a remote desktop portal nor virtual keyboards; "
                         "keys cannot be typed");
        return nullptr;
    }
    QString session;
    try {
        session = openSession(bus, *version);
    } catch (const Portal::PortalError& error) {
        logger().warning(QStringLiteral("Remote desktop: keys cannot be typed: ") + QString::fromUtf8(error.what()));
        return nullptr;
    }
    auto device = std::make_unique<PortalKeyboardDevice>(bus, session, KeyboardMapping{});
    device->warmUp();
    // The seat has a keyboard once the portal has made ours. Without its map every character
    // goes as a symbol, which the desktop finds a key for.
    if (std::optional<KeyboardMapping> mapping = compositorMapping()) {
        device->setMapping(std::move(*mapping));
        logger().info("Remote desktop: keyboard session started, typing by the compositor's key map");
    } else if (std::optional<KeyboardMapping> fallback = mappingForLayout({})) {
        device->setMapping(std::move(*fallback));
        logger().warning("Remote desktop: keyboard session started; the compositor sent no key map, typing by "
                         "the default layout");
    } else {
        logger().warning("Remote desktop: keyboard session started without a key map; every character goes as a "
                         "symbol");
    }
    return device;
}

// Every user of keys shares one session: one notification or dialog, one virtual keyboard. It
// ends when the last of them goes.
class SharedPortalKeyboardInput final : public KeyboardInput
{
public:
    SharedPortalKeyboardInput() : m_shared(shared()) {}

    // The user's keys cannot be seen on Wayland, and ours are all up between performs: nothing
    // is held, and no session is opened (nor the user asked) just to read that.
    QCoro::Task<HeldModifiers> heldModifiers() override { co_return HeldModifiers(); }
    HeldModifiers heldModifiersNow(std::chrono::milliseconds) override { return {}; }
    // Each call keeps the session for as long as it runs.
    QCoro::Task<bool> perform(QList<KeyAction> actions) override
    {
        const std::shared_ptr<KeyboardInput> input = m_shared;
        const bool done = co_await input->perform(std::move(actions));
        co_return done;
    }
    QCoro::Task<bool> canType() override
    {
        const std::shared_ptr<KeyboardInput> input = m_shared;
        const bool can = co_await input->canType();
        co_return can;
    }

private:
    static std::shared_ptr<KeyboardInput> shared()
    {
        static std::mutex mutex;
        static std::weak_ptr<KeyboardInput> current;
        std::lock_guard lock(mutex);
        std::shared_ptr<KeyboardInput> input = current.lock();
        if (!input) {
            input = std::make_shared<QueuedKeyboardInput>(makePortalDevice, QStringLiteral("com.vorela.input"),
                                                          std::chrono::milliseconds(0));
            current = input;
        }
        return input;
    }

    std::shared_ptr<KeyboardInput> m_shared;
};

} // namespace

std::unique_ptr<KeyboardInput> makeWaylandKeyboardInput()
{
    return std::make_unique<SharedPortalKeyboardInput>();
}

std::unique_ptr<KeyboardInput> makeSessionKeyboardInput()
{
    if (DesktopSession::sessionKind() == DesktopSession::SessionKind::wayland)
        return makeWaylandKeyboardInput();
    return makeX11KeyboardInput();
}

} // namespace Platform::Input
