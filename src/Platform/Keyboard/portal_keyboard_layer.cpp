#include "Platform/Keyboard/portal_keyboard_layer.h"

#include "Platform/Keyboard/desktop_shortcut_settings.h"
#include "Platform/Keyboard/portal_shortcut_signals_p.h"
#include "Platform/Keyboard/portal_shortcut_trigger.h"
#include "Platform/Keyboard/tap_thread_name.h"

#include "Platform/Portal/portal_request.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QLoggingCategory>
#include <QThread>

#include <qcoro/qcorodbuspendingcall.h>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <set>

Q_LOGGING_CATEGORY(lcPortalKeyboard, "vorela.keyboard.portal")

namespace {

struct PortalShortcut
{
    QString id;
    QVariantMap properties;
};

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

} // namespace

Q_DECLARE_METATYPE(PortalShortcut)

namespace Platform::Keyboard {

namespace {

using namespace std::chrono_literals;

constexpr char shortcutsInterface[] = "org.freedesktop.portal.GlobalShortcuts";
constexpr auto portalTimeout = 10s;
// The user may take their time in the desktop's shortcut dialog.
constexpr std::chrono::milliseconds bindTimeout = 5min;
// The recorder's own shortcut in the desktop's settings.
constexpr char recordingShortcutId[] = "record-shortcut";

QString interfaceName()
{
    return QString::fromLatin1(shortcutsInterface);
}

void registerTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        qDBusRegisterMetaType<PortalShortcut>();
        qDBusRegisterMetaType<QList<PortalShortcut>>();
    });
}

// The session handle of a CreateSession response: a string on some portals, an object path on others.
QString sessionHandleOf(const QVariantMap& results)
{
    const QVariant handle = results.value(QStringLiteral("session_handle"));
    if (handle.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return handle.value<QDBusObjectPath>().path();
    return handle.toString();
}

QList<PortalShortcut> shortcutsOf(const QVariant& value)
{
    QList<PortalShortcut> shortcuts;
    if (value.metaType() == QMetaType::fromType<QDBusArgument>())
        value.value<QDBusArgument>() >> shortcuts;
    else if (value.canConvert<QList<PortalShortcut>>())
        shortcuts = value.value<QList<PortalShortcut>>();
    return shortcuts;
}

QString descriptionOf(const PortalShortcut& shortcut)
{
    return shortcut.properties.value(QStringLiteral("trigger_description")).toString();
}

// The modifier keys a combination holds, in the order they go down.
std::vector<int> modifierKeysOf(const Combination& combination)
{
    constexpr std::array<std::pair<int, int>, 4> order{{
        {CarbonMask::control, KeyCode::leftControl},
        {CarbonMask::option, KeyCode::leftOption},
        {CarbonMask::shift, KeyCode::leftShift},
        {CarbonMask::command, KeyCode::leftCommand},
    }};
    std::vector<int> keys;
    for (const auto& [mask, keyCode] : order) {
        if (combination.carbonModifiers & mask)
            keys.push_back(keyCode);
    }
    return keys;
}

// What every tap of the layer has pressed, for the key state the layer answers.
class HeldKeys
{
public:
    void press(int keyCode)
    {
        std::lock_guard lock(m_mutex);
        ++m_count[keyCode];
        m_lastEvent = std::chrono::steady_clock::now();
    }
    void release(int keyCode)
    {
        std::lock_guard lock(m_mutex);
        if (auto it = m_count.find(keyCode); it != m_count.end() && --it->second <= 0)
            m_count.erase(it);
        m_lastEvent = std::chrono::steady_clock::now();
    }
    std::uint64_t flags() const
    {
        std::lock_guard lock(m_mutex);
        std::uint64_t flags = 0;
        for (const auto& [keyCode, count] : m_count)
            flags |= modifierFlagOfKey(keyCode);
        return flags;
    }
    bool isDown(int keyCode) const
    {
        std::lock_guard lock(m_mutex);
        return m_count.contains(keyCode);
    }
    double secondsSinceLastEvent() const
    {
        std::lock_guard lock(m_mutex);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_lastEvent).count();
    }

private:
    mutable std::mutex m_mutex;
    std::map<int, int> m_count;
    std::chrono::steady_clock::time_point m_lastEvent = std::chrono::steady_clock::now();
};

// The places of the layer's live taps: the lowest free one for each new tap, so that the desktop
// finds the same entry (and the user's triggers) again at the next start.
class TapPlaces
{
public:
    int take()
    {
        std::lock_guard lock(m_mutex);
        int place = 1;
        while (m_taken.contains(place))
            ++place;
        m_taken.insert(place);
        return place;
    }
    void give(int place)
    {
        std::lock_guard lock(m_mutex);
        m_taken.erase(place);
    }

private:
    std::mutex m_mutex;
    std::set<int> m_taken;
};

// When a synthesized key event happens: nanoseconds of the monotonic clock, strictly increasing
// across the layer. An activation's modifiers and key go out in one instant, and further on they
// take different roads (the modifiers through a thread of their own): their times keep the order
// they went down in.
std::uint64_t nextEventTime()
{
    static std::atomic<std::uint64_t> last{0};
    const auto now = std::uint64_t(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
    std::uint64_t previous = last.load();
    std::uint64_t next = 0;
    do {
        next = std::max(now, previous + 1);
    } while (!last.compare_exchange_weak(previous, next));
    return next;
}

// Turns activations into key events: each combination's modifiers go down only once however many
// held combinations share them.
class KeySynthesizer
{
public:
    using Emit = std::function<void(const KeyEvent&)>;

    KeySynthesizer(std::shared_ptr<HeldKeys> held, Emit emit) : m_held(std::move(held)), m_emit(std::move(emit)) {}

    void press(const Combination& combination)
    {
        if (!m_down.insert(combination).second)
            return;
        for (const int modifier : modifierKeysOf(combination)) {
            if (m_modifierCount[modifier]++ == 0) {
                m_flags |= modifierFlagOfKey(modifier);
                m_held->press(modifier);
                send(EventType::flagsChanged, modifier);
            }
        }
        m_held->press(combination.keyCode);
        send(EventType::keyDown, combination.keyCode);
    }

    void release(const Combination& combination)
    {
        if (m_down.erase(combination) == 0)
            return;
        m_held->release(combination.keyCode);
        send(EventType::keyUp, combination.keyCode);
        const std::vector<int> modifiers = modifierKeysOf(combination);
        for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) {
            if (--m_modifierCount[*it] == 0) {
                m_flags &= ~modifierFlagOfKey(*it);
                m_held->release(*it);
                send(EventType::flagsChanged, *it);
            }
        }
    }

    void releaseAll()
    {
        const std::set<Combination> down = m_down;
        for (const Combination& combination : down)
            release(combination);
    }

    // Forgets what is held without a word: a disabled tap delivers nothing.
    void forgetAll()
    {
        const Emit emit = std::exchange(m_emit, Emit{});
        releaseAll();
        m_emit = emit;
    }

private:
    void send(EventType type, int keyCode)
    {
        if (m_emit)
            m_emit(KeyEvent{type, keyCode, m_flags, false, nextEventTime(), 0});
    }

    std::shared_ptr<HeldKeys> m_held;
    Emit m_emit;
    std::set<Combination> m_down;
    std::map<int, int> m_modifierCount;
    std::uint64_t m_flags = 0;
};

// One GlobalShortcuts session of ours and the signals addressed to it; lives on one thread, whose
// event loop must run. KDE names the desktop's entry of the shortcuts (and keeps the triggers the
// user gives them) by the session's token, so the token is stable: `token` names the place, and
// only one request is under way at a time, since a replaced session must be gone before its
// successor takes the same path.
class ShortcutSession
{
public:
    // `formerToken`: the token an earlier version gave this place; its entry is cleared once.
    ShortcutSession(QDBusConnection bus, QString token, QString formerToken = {}) : m_state(std::make_shared<State>())
    {
        m_state->bus = std::move(bus);
        m_state->token = std::move(token);
        m_state->formerToken = std::move(formerToken);
        m_state->owner = this;
        m_signals.onActivated = [this](const QString& session, const QString& id) {
            if (isOurs(session))
                onPressed(id);
        };
        m_signals.onDeactivated = [this](const QString& session, const QString& id) {
            if (isOurs(session))
                onReleased(id);
        };
        m_signals.onShortcutsChanged = [this](const QString& session, const QVariant& shortcuts) {
            if (isOurs(session))
                onTriggers(shortcutsOf(shortcuts), true);
        };
    }
    ~ShortcutSession()
    {
        m_state->owner = nullptr;
        m_state->wanted = std::nullopt;
        // A request still under way closes its session when it ends.
        Portal::closeSession(m_state->bus, std::exchange(m_state->handle, QString()));
    }
    ShortcutSession(const ShortcutSession&) = delete;
    ShortcutSession& operator=(const ShortcutSession&) = delete;

    // Before any session is made, so that no activation can be missed.
    bool subscribe()
    {
        registerTypes();
        return m_signals.subscribe(m_state->bus);
    }

    // Where work for this session is posted.
    QObject* context() { return &m_signals; }

    // Replaces the session by one holding `shortcuts` (none: no session); `bind` then asks the
    // desktop to let the user choose their triggers. Answers come later.
    void open(QList<PortalShortcut> shortcuts, bool bind)
    {
        m_state->wanted = Wanted{std::move(shortcuts), bind};
        if (!m_state->busy)
            QCoro::connect(follow(m_state), &m_signals, [] {});
    }

    void close() { open({}, false); }

    std::function<void(const QString& id)> onPressed = [](const QString&) {};
    std::function<void(const QString& id)> onReleased = [](const QString&) {};
    // The desktop's triggers of the session's shortcuts, when made and when the user changes them.
    std::function<void(const QList<PortalShortcut>& shortcuts, bool changed)> onTriggers =
        [](const QList<PortalShortcut>&, bool) {};

private:
    struct Wanted
    {
        QList<PortalShortcut> shortcuts;
        bool bind = false;
    };
    // What a request still under way finds when it ends, whether or not the session lives.
    struct State
    {
        QDBusConnection bus{QString()};
        QString token;
        QString formerToken;
        QString handle;
        std::optional<Wanted> wanted;
        bool busy = false;
        ShortcutSession* owner = nullptr;
    };

    bool isOurs(const QString& path) const { return !m_state->handle.isEmpty() && path == m_state->handle; }

    static QCoro::Task<void> closeAndWait(const std::shared_ptr<State>& state)
    {
        const QString handle = std::exchange(state->handle, QString());
        if (handle.isEmpty())
            co_return;
        QDBusPendingCall closing = state->bus.asyncCall(
            QDBusMessage::createMethodCall(QString::fromLatin1(Portal::desktopService), handle,
                                           QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Close")));
        co_await closing;
    }

    // Makes the wanted session, then the one wanted meanwhile, until nothing new is wanted.
    static QCoro::Task<void> follow(std::shared_ptr<State> state)
    {
        state->busy = true;
        while (state->wanted) {
            const Wanted wanted = *std::exchange(state->wanted, std::nullopt);
            try {
                co_await closeAndWait(state);
                if (!wanted.shortcuts.isEmpty() && state->owner)
                    co_await create(state, wanted);
            } catch (const Portal::PortalError& error) {
                qCWarning(lcPortalKeyboard) << "Global shortcuts session:" << error.what();
            }
        }
        if (!state->owner)
            co_await closeAndWait(state);
        state->busy = false;
    }

    // KDE keeps an entry whose session is gone, with its keys: an earlier version's entry would
    // take the keys from ours at our next session. Its inactive shortcuts go (cleanUp), and the
    // entry with them; elsewhere there is no such entry and nothing answers.
    static QCoro::Task<void> forgetFormerEntry(std::shared_ptr<State> state)
    {
        static std::mutex mutex;
        static std::set<QString> forgotten;
        {
            const std::lock_guard lock(mutex);
            if (state->formerToken.isEmpty() || !forgotten.insert(state->formerToken).second)
                co_return;
        }
        constexpr int answerTimeoutMs = 2000;
        QDBusMessage cleanUp = QDBusMessage::createMethodCall(
            QStringLiteral("org.kde.kglobalaccel"), QStringLiteral("/component/") + state->formerToken,
            QStringLiteral("org.kde.kglobalaccel.Component"), QStringLiteral("cleanUp"));
        // Never starts the desktop's shortcut service where it does not run.
        cleanUp.setAutoStartService(false);
        QDBusPendingCall cleaning = state->bus.asyncCall(cleanUp, answerTimeoutMs);
        co_await cleaning;
    }

    static QCoro::Task<void> create(std::shared_ptr<State> state, Wanted wanted)
    {
        co_await forgetFormerEntry(state);
        QVariantMap options;
        options.insert(QStringLiteral("session_handle_token"), state->token);
        options.insert(QStringLiteral("shortcuts"), QVariant::fromValue(wanted.shortcuts));
        QVariantList createArguments;
        createArguments << options;
        const Portal::Response created = co_await Portal::request(
            state->bus, interfaceName(), QStringLiteral("CreateSession"), createArguments, 0, portalTimeout);
        const QString handle = sessionHandleOf(created.results);
        if (!created.succeeded() || handle.isEmpty()) {
            qCWarning(lcPortalKeyboard) << "The desktop refused a global shortcuts session";
            co_return;
        }
        state->handle = handle;
        // Replaced or ended meanwhile: the loop closes it.
        if (state->wanted || !state->owner)
            co_return;
        const QVariant path = QVariant::fromValue(QDBusObjectPath(handle));
        QVariantList listArguments;
        listArguments << path << QVariantMap();
        const Portal::Response listed = co_await Portal::request(
            state->bus, interfaceName(), QStringLiteral("ListShortcuts"), listArguments, 1, portalTimeout);
        if (state->wanted || !state->owner)
            co_return;
        state->owner->onTriggers(shortcutsOf(listed.results.value(QStringLiteral("shortcuts"))), false);
        if (!wanted.bind)
            co_return;
        // Some desktops show a dialog of their own here; KDE opens its shortcut settings.
        QVariantList bindArguments;
        bindArguments << path << QVariant::fromValue(wanted.shortcuts) << QString() << QVariantMap();
        const Portal::Response bound = co_await Portal::request(
            state->bus, interfaceName(), QStringLiteral("BindShortcuts"), bindArguments, 3, bindTimeout);
        if (!state->wanted && state->owner && bound.succeeded())
            state->owner->onTriggers(shortcutsOf(bound.results.value(QStringLiteral("shortcuts"))), true);
    }

    const std::shared_ptr<State> m_state;
    PortalShortcutSignals m_signals;
};

// The desktop lists each shortcut by its description: what it does, else (nobody said) its keys.
QList<PortalShortcut> portalShortcutsOf(const std::set<Combination>& combinations,
                                        const std::map<Combination, std::string>& descriptions)
{
    QList<PortalShortcut> shortcuts;
    for (const Combination& combination : combinations) {
        const auto trigger = portalTriggerOf(combination);
        if (!trigger)
            continue;
        const QString id = QString::fromStdString(*trigger);
        const auto described = descriptions.find(combination);
        QVariantMap properties;
        properties.insert(QStringLiteral("description"),
                          described != descriptions.end() && !described->second.empty()
                              ? QString::fromStdString(described->second)
                              : QString(QStringLiteral("Vorela: ") + id));
        properties.insert(QStringLiteral("preferred_trigger"), id);
        shortcuts.push_back(PortalShortcut{id, properties});
    }
    return shortcuts;
}

// The triggers the desktop reported for the combinations of every tap of the layer: what the
// user sets off each shortcut with (they may change it in the desktop's settings; an empty one
// is none).
class DesktopTriggers
{
public:
    void note(const Combination& combination, std::string trigger)
    {
        std::lock_guard lock(m_mutex);
        m_triggers[combination] = std::move(trigger);
    }
    std::optional<std::string> of(const Combination& combination) const
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_triggers.find(combination);
        return it == m_triggers.end() ? std::nullopt : std::optional<std::string>(it->second);
    }

private:
    mutable std::mutex m_mutex;
    std::map<Combination, std::string> m_triggers;
};

// A thread whose body runs its event loop when it wants.
class TapThread final : public QThread
{
public:
    explicit TapThread(std::function<void(TapThread&)> body) : m_body(std::move(body)) {}
    void runEventLoop() { exec(); }

protected:
    void run() override { m_body(*this); }

private:
    std::function<void(TapThread&)> m_body;
};

// KDE's shortcut settings name the group after the token (letters, digits and _ only): the
// first live tap's is the program's name.
QString shortcutsToken(int place)
{
    return place == 1 ? QStringLiteral("Vorela") : QStringLiteral("Vorela_%1").arg(place);
}

class PortalEventTap final : public EventTap
{
public:
    PortalEventTap(QDBusConnection bus, std::string threadName, TapHandlers handlers, std::shared_ptr<HeldKeys> held,
                   std::shared_ptr<TapPlaces> places, std::shared_ptr<DesktopTriggers> triggers)
        : m_bus(std::move(bus))
        , m_threadName(std::move(threadName))
        , m_handlers(std::move(handlers))
        , m_held(std::move(held))
        , m_places(std::move(places))
        , m_triggers(std::move(triggers))
        , m_place(m_places->take())
        , m_token(shortcutsToken(m_place))
    {
    }
    ~PortalEventTap() override
    {
        stop();
        m_places->give(m_place);
    }

    bool start()
    {
        std::promise<bool> subscribed;
        std::future<bool> ready = subscribed.get_future();
        m_thread = std::make_unique<TapThread>([this, &subscribed](TapThread& thread) { run(thread, subscribed); });
        m_thread->start();
        // A thread that could not start (out of processes) is neither running nor finished, and
        // would never answer.
        if (!m_thread->isRunning() && !m_thread->isFinished()) {
            qCWarning(lcPortalKeyboard, "Keyboard tap %s not started: its thread could not start",
                      m_threadName.c_str());
            m_thread.reset();
            return false;
        }
        if (ready.get())
            return true;
        m_thread->wait();
        m_thread.reset();
        return false;
    }

    std::string threadName() const override { return m_threadName; }
    bool isEnabled() const override { return m_enabled && m_thread && m_thread->isRunning(); }

    void setEnabled(bool enabled) override
    {
        m_enabled = enabled;
        if (!enabled)
            post([this] { m_keys->forgetAll(); });
    }

    void stop() override
    {
        {
            std::lock_guard lock(m_mutex);
            if (!m_thread)
                return;
        }
        m_thread->quit();
        m_thread->wait();
        m_thread.reset();
    }

    void setConsumedCombinations(const std::vector<Combination>& combinations) override
    {
        m_consumed = {combinations.begin(), combinations.end()};
        apply();
    }
    void setHotKeyCombinations(const std::vector<Combination>& combinations) override
    {
        m_hotKeys = {combinations.begin(), combinations.end()};
        apply();
    }
    void setCombinationDescriptions(const std::map<Combination, std::string>& descriptions) override
    {
        m_descriptions = descriptions;
        apply();
    }
    ForeignGrab foreignGrab() const override { return {}; }

private:
    void run(TapThread& thread, std::promise<bool>& subscribed)
    {
        nameCurrentTapThread(m_threadName);
        ShortcutSession session(m_bus, m_token, QStringLiteral("vorela_shortcuts%1").arg(m_place));
        KeySynthesizer keys(m_held, [this](const KeyEvent& event) {
            if (m_enabled && m_handlers.onEvent)
                m_handlers.onEvent(event);
        });
        session.onPressed = [this, &keys](const QString& id) {
            if (const auto combination = combinationOf(id); combination && m_enabled)
                keys.press(*combination);
        };
        session.onReleased = [this, &keys](const QString& id) {
            if (const auto combination = combinationOf(id))
                keys.release(*combination);
        };
        session.onTriggers = [this](const QList<PortalShortcut>& shortcuts, bool) {
            for (const PortalShortcut& shortcut : shortcuts) {
                if (const auto combination = combinationOf(shortcut.id))
                    m_triggers->note(*combination, descriptionOf(shortcut).toStdString());
            }
        };
        if (!session.subscribe()) {
            subscribed.set_value(false);
            return;
        }
        {
            std::lock_guard lock(m_mutex);
            m_session = &session;
            m_keys = &keys;
        }
        subscribed.set_value(true);
        thread.runEventLoop();
        std::lock_guard lock(m_mutex);
        m_session = nullptr;
        m_keys = nullptr;
        keys.forgetAll();
    }

    // Runs on the tap's thread while it lives.
    void post(std::function<void()> work)
    {
        std::lock_guard lock(m_mutex);
        if (m_session)
            QMetaObject::invokeMethod(m_session->context(), std::move(work), Qt::QueuedConnection);
    }

    void apply()
    {
        std::set<Combination> wanted = m_consumed;
        wanted.insert(m_hotKeys.begin(), m_hotKeys.end());
        std::map<QString, Combination> ids;
        for (const Combination& combination : wanted) {
            if (const auto trigger = portalTriggerOf(combination)) {
                ids.emplace(QString::fromStdString(*trigger), combination);
            } else if (m_reportedUnavailable.insert(combination).second && m_handlers.onGrabUnavailable) {
                m_handlers.onGrabUnavailable(combination);
            }
        }
        QList<PortalShortcut> shortcuts = portalShortcutsOf(wanted, m_descriptions);
        std::map<QString, QString> described;
        for (const PortalShortcut& shortcut : shortcuts)
            described.emplace(shortcut.id, shortcut.properties.value(QStringLiteral("description")).toString());
        post([this, ids = std::move(ids), described = std::move(described), shortcuts = std::move(shortcuts)] {
            if (ids == m_ids && described == m_described)
                return;
            // The old session's releases never come: let go of what it held first.
            m_keys->releaseAll();
            m_ids = ids;
            m_described = described;
            m_session->open(shortcuts, false);
        });
    }

    std::optional<Combination> combinationOf(const QString& id) const
    {
        const auto it = m_ids.find(id);
        return it == m_ids.end() ? std::nullopt : std::optional<Combination>(it->second);
    }

    const QDBusConnection m_bus;
    const std::string m_threadName;
    const TapHandlers m_handlers;
    const std::shared_ptr<HeldKeys> m_held;
    const std::shared_ptr<TapPlaces> m_places;
    const std::shared_ptr<DesktopTriggers> m_triggers;
    const int m_place;
    const QString m_token;
    std::atomic<bool> m_enabled{true};
    std::unique_ptr<TapThread> m_thread;
    std::mutex m_mutex;
    // Both live on the tap's thread, for as long as its event loop runs.
    ShortcutSession* m_session = nullptr;
    KeySynthesizer* m_keys = nullptr;
    // The tap's thread only.
    std::map<QString, Combination> m_ids;
    std::map<QString, QString> m_described;
    // The thread that sets the combinations only.
    std::map<Combination, std::string> m_descriptions;
    std::set<Combination> m_consumed;
    std::set<Combination> m_hotKeys;
    std::set<Combination> m_reportedUnavailable;
};

// The recorder's grab: the desktop's own shortcut settings show our recording shortcut; the
// trigger the user gives it there (or presses once given) is reported as that combination's keys.
class PortalRecordingGrab final : public KeyboardGrab
{
public:
    PortalRecordingGrab(QDBusConnection bus, std::shared_ptr<HeldKeys> held,
                        std::function<void(const KeyEvent&)> onEvent)
        : m_session(std::move(bus), QStringLiteral("Vorela_recorder"), QStringLiteral("vorela_recorder"))
        , m_keys(std::move(held), std::move(onEvent))
    {
        m_session.onTriggers = [this](const QList<PortalShortcut>& shortcuts, bool changed) {
            for (const PortalShortcut& shortcut : shortcuts) {
                if (shortcut.id != QLatin1String(recordingShortcutId))
                    continue;
                const QString description = descriptionOf(shortcut);
                const auto combination = combinationOfTriggerDescription(description.toStdString());
                if (!changed) {
                    m_bound = combination;
                } else if (combination && combination != m_bound) {
                    // A trigger the user just chose: recorded as if typed.
                    m_bound = combination;
                    m_keys.press(*combination);
                    m_keys.release(*combination);
                }
            }
        };
        m_session.onPressed = [this](const QString& id) {
            if (id == QLatin1String(recordingShortcutId) && m_bound)
                m_keys.press(*m_bound);
        };
        m_session.onReleased = [this](const QString& id) {
            if (id == QLatin1String(recordingShortcutId))
                m_keys.releaseAll();
        };
    }

    bool start()
    {
        if (!m_session.subscribe())
            return false;
        QVariantMap properties;
        properties.insert(QStringLiteral("description"), QStringLiteral("Vorela: the shortcut being recorded"));
        m_session.open({PortalShortcut{QString::fromLatin1(recordingShortcutId), properties}}, true);
        return true;
    }

    ~PortalRecordingGrab() override { m_keys.forgetAll(); }

private:
    ShortcutSession m_session;
    KeySynthesizer m_keys;
    std::optional<Combination> m_bound;
};

class PortalKeyboardLayer final : public KeyboardLayer
{
public:
    explicit PortalKeyboardLayer(QDBusConnection bus) : m_bus(std::move(bus)) {}

    bool canCreateTaps() override
    {
        std::lock_guard lock(m_mutex);
        if (!m_available)
            m_available = askForPortal();
        return *m_available;
    }

    std::string unavailableReason() override
    {
        if (canCreateTaps())
            return {};
        // sway has no settings window: its key bindings are lines of its configuration.
        const bool sway = desktopOf() == Desktop::sway;
        return std::string("This desktop offers applications no global shortcuts (it has no GlobalShortcuts portal). "
                           "Bind the commands \"vorela --action read\", \"vorela --action screenshot\", \"vorela "
                           "--action dictate-toggle\" and \"vorela --action pause-toggle\" to keys ")
            + (sway ? "in sway's configuration instead (~/.config/sway/config, lines such as \"bindsym Ctrl+Alt+a exec "
                      "vorela --action read\", then swaymsg reload)."
                    : "in the desktop's keyboard settings instead.");
    }

    SessionTrigger sessionTrigger(const Combination& combination) override
    {
        if (!canCreateTaps() || !portalTriggerOf(combination))
            return {SessionTrigger::Kind::none, std::nullopt, {}};
        const std::optional<std::string> trigger = m_triggers->of(combination);
        if (!trigger)
            return {};
        if (trigger->empty())
            return {SessionTrigger::Kind::none, std::nullopt, {}};
        const std::optional<Combination> keys = combinationOfTriggerDescription(*trigger);
        if (keys == combination)
            return {};
        return {SessionTrigger::Kind::desktopKeys, keys, *trigger};
    }

    std::unique_ptr<EventTap> startEventTap(const std::string& threadName, TapHandlers handlers) override
    {
        if (!canCreateTaps())
            return nullptr;
        auto tap = std::make_unique<PortalEventTap>(m_bus, threadName, std::move(handlers), m_held, m_places,
                                                    m_triggers);
        if (!tap->start())
            return nullptr;
        return tap;
    }

    std::uint64_t currentFlags() override { return m_held->flags(); }
    bool isKeyDown(int keyCode) override { return m_held->isDown(keyCode); }
    double secondsSinceLastKeyboardEvent() override { return m_held->secondsSinceLastEvent(); }

    std::unique_ptr<KeyboardGrab> grabKeyboard(std::function<void(const KeyEvent&)> onEvent) override
    {
        if (!canCreateTaps())
            return nullptr;
        auto grab = std::make_unique<PortalRecordingGrab>(m_bus, m_held, std::move(onEvent));
        if (!grab->start())
            return nullptr;
        return grab;
    }

    // The desktop shows no other application's keys.
    std::unique_ptr<KeyboardSubscription> listen(std::function<void(const KeyEvent&)>) override { return nullptr; }

private:
    bool askForPortal()
    {
        QDBusMessage get = QDBusMessage::createMethodCall(
            QString::fromLatin1(Portal::desktopService), QString::fromLatin1(Portal::desktopPath),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get.setArguments({interfaceName(), QStringLiteral("version")});
        // Once per layer, before the first tap: the portal answers from memory.
        const QDBusMessage reply = m_bus.call(get, QDBus::Block, 5000);
        const bool available = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
            && reply.arguments().first().value<QDBusVariant>().variant().toUInt() > 0;
        if (!available)
            qCWarning(lcPortalKeyboard) << "No GlobalShortcuts portal:" << reply.errorMessage();
        return available;
    }

    const QDBusConnection m_bus;
    const std::shared_ptr<HeldKeys> m_held = std::make_shared<HeldKeys>();
    const std::shared_ptr<TapPlaces> m_places = std::make_shared<TapPlaces>();
    const std::shared_ptr<DesktopTriggers> m_triggers = std::make_shared<DesktopTriggers>();
    std::mutex m_mutex;
    std::optional<bool> m_available;
};

} // namespace

std::unique_ptr<KeyboardLayer> createPortalKeyboardLayer(QDBusConnection bus)
{
    return std::make_unique<PortalKeyboardLayer>(std::move(bus));
}

} // namespace Platform::Keyboard
