// A small AT-SPI2 client over QtDBus for the desktop tests: every call is an async message with
// its own time-out, awaited with QCoro. Calls answer nullopt on any error; lastError() says why.
#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QList>
#include <QRect>
#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>
#include <utility>

namespace Platform::Accessibility::testing {

// An accessible object: the bus name of its application and its object path, "(so)" on the wire.
struct AccessibleRef
{
    QString service;
    QDBusObjectPath path;
};

QDBusArgument& operator<<(QDBusArgument& argument, const AccessibleRef& object);
const QDBusArgument& operator>>(const QDBusArgument& argument, AccessibleRef& object);

// Sets the desktop's accessibility flag (org.a11y.Status IsEnabled) over the session bus;
// whether the bus took it.
bool setAccessibilityEnabled(bool enabled);

class AtspiTestClient
{
public:
    // Asks the session bus for the accessibility bus address; nullopt when there is none.
    static QCoro::Task<std::optional<QString>> busAddress(std::chrono::milliseconds timeout);

    AtspiTestClient(const QString& busAddress, std::chrono::milliseconds callTimeout);
    ~AtspiTestClient();
    AtspiTestClient(const AtspiTestClient&) = delete;
    AtspiTestClient& operator=(const AtspiTestClient&) = delete;

    bool isConnected() const { return m_bus.isConnected(); }
    QString lastError() const { return m_lastError; }

    QCoro::Task<std::optional<QList<AccessibleRef>>> children(AccessibleRef object);
    QCoro::Task<std::optional<QList<uint>>> state(AccessibleRef object);
    QCoro::Task<std::optional<uint>> role(AccessibleRef object);
    QCoro::Task<std::optional<QString>> roleName(AccessibleRef object);
    QCoro::Task<std::optional<QString>> name(AccessibleRef object);
    QCoro::Task<std::optional<QString>> text(AccessibleRef object);
    QCoro::Task<std::optional<int>> caretOffset(AccessibleRef object);
    // The first selection's [start, end) offsets; start == end when nothing is selected.
    QCoro::Task<std::optional<std::pair<int, int>>> selection(AccessibleRef object);
    // GTK counts the length in UTF-8 bytes; this passes the length of `text` accordingly.
    QCoro::Task<std::optional<bool>> insertText(AccessibleRef object, int offset, QString text);

    // The Value interface of a slider or spin box: its current value, and writing a new one.
    QCoro::Task<std::optional<double>> currentValue(AccessibleRef object);
    QCoro::Task<bool> setCurrentValue(AccessibleRef object, double value);

    // The object's frame in screen coordinates.
    QCoro::Task<std::optional<QRect>> extents(AccessibleRef object);
    // The names of the object's actions, by index.
    QCoro::Task<std::optional<QStringList>> actionNames(AccessibleRef object);
    // Runs the object's action `index` (for a button, 0 is "Press"); whether it ran.
    QCoro::Task<std::optional<bool>> doAction(AccessibleRef object, int index);
    // The first showing element below `root` with AT-SPI role `role` and accessible name `name`,
    // polled until `timeout` passes.
    QCoro::Task<std::optional<AccessibleRef>> waitForNamed(AccessibleRef root, uint role, QString name,
                                                           std::chrono::milliseconds timeout);
    // The same for a name that begins with `prefix`, for names that carry changing contents.
    QCoro::Task<std::optional<AccessibleRef>> waitForNamedPrefix(AccessibleRef root, uint role, QString prefix,
                                                                 std::chrono::milliseconds timeout);

    // The application registered by process `pid`, polled until `timeout` passes.
    QCoro::Task<std::optional<AccessibleRef>> waitForApplication(qint64 pid, std::chrono::milliseconds timeout);
    // The first element below `root` in the FOCUSED state, polled until `timeout` passes.
    QCoro::Task<std::optional<AccessibleRef>> waitForFocused(AccessibleRef root, std::chrono::milliseconds timeout);

private:
    template<typename T>
    QCoro::Task<std::optional<T>> call(QDBusMessage message);
    QCoro::Task<std::optional<AccessibleRef>> findFocused(AccessibleRef object, int depth);
    QCoro::Task<std::optional<AccessibleRef>> pollNamed(AccessibleRef root, uint role, QString name,
                                                        std::chrono::milliseconds timeout, bool prefix);
    QCoro::Task<std::optional<AccessibleRef>> findNamed(AccessibleRef object, uint role, QString name, int depth,
                                                        bool prefix);

    QDBusConnection m_bus;
    std::chrono::milliseconds m_callTimeout;
    QString m_lastError;
};

} // namespace Platform::Accessibility::testing

Q_DECLARE_METATYPE(Platform::Accessibility::testing::AccessibleRef)
