#pragma once

// The bus's AT-SPI calls as messages, and the readers of their replies: each reply is checked
// against the signature it must have, anything else reads as malformed. Bus thread only.

#include "Platform/Accessibility/accessibility_bus.h"
#include "Platform/Accessibility/atspi_mapping.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QMap>
#include <QString>
#include <QVariant>

#include <array>
#include <coroutine>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace Platform::Accessibility::Atspi {

inline const QString registryService = QStringLiteral("org.a11y.atspi.Registry");
inline const QString rootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
inline const QString accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");
inline const QString textInterface = QStringLiteral("org.a11y.atspi.Text");
inline const QString editableTextInterface = QStringLiteral("org.a11y.atspi.EditableText");
inline const QString componentInterface = QStringLiteral("org.a11y.atspi.Component");
inline const QString actionInterface = QStringLiteral("org.a11y.atspi.Action");
inline const QString applicationInterface = QStringLiteral("org.a11y.atspi.Application");
inline const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
inline const QString dbusService = QStringLiteral("org.freedesktop.DBus");
inline const QString dbusPath = QStringLiteral("/org/freedesktop/DBus");
inline const QString statusInterface = QStringLiteral("org.a11y.Status");
inline const QString documentInterface = QStringLiteral("org.a11y.atspi.Document");
inline const QString hyperlinkInterface = QStringLiteral("org.a11y.atspi.Hyperlink");

// The key of a key binding's accelerator when Control is its only modifier: GTK answers
// "mnemonic;sequence;<Primary>c", Qt "Ctrl+C".
std::optional<QString> controlKeyOf(const QString& binding);

// --- Calls

// A time-out as QtDBus takes it: whole milliseconds, at least one.
int milliseconds(AccessibilityBus::Timeout timeout);
QDBusMessage methodCall(const ElementHandle& element, const QString& interface, const QString& method,
                        const QVariantList& arguments = {});
QDBusMessage propertyGet(const ElementHandle& element, const QString& interface, const QString& name);

template<typename... T>
QVariantList args(const T&... values)
{
    return QVariantList{QVariant::fromValue(values)...};
}

// What tells one call from another within a read: the same key, the same reply.
QString callKey(const QString& interface, const QString& method, const QVariantList& arguments);

// --- Replies

// Success for a reply, the error's status for an error, cannotComplete for anything else.
std::int32_t statusOf(const QDBusMessage& message);
// Replies are checked against the signature they must have: anything else is malformed.
bool hasSignature(const QDBusMessage& message, QLatin1String signature);

template<typename T>
Reply<T> malformed()
{
    return Reply<T>::failed(Status::failure);
}

Reply<QString> asString(const QDBusMessage& message);
Reply<bool> asBool(const QDBusMessage& message);
Reply<qint64> asNumber(const QDBusMessage& message, QLatin1String signature);
Reply<StateSet> asStates(const QDBusMessage& message);
Reply<QMap<QString, QString>> asAttributes(const QDBusMessage& message);
// Text.GetAttributeRun: the run's attributes and where it starts and ends (a{ss}ii).
struct AttributeRun
{
    QMap<QString, QString> attributes;
    qint64 start = 0;
    qint64 end = 0;
};
Reply<AttributeRun> asAttributeRun(const QDBusMessage& message);
// A reference to "no element" is dropped: an empty optional inside a successful reply.
Reply<std::optional<ElementHandle>> asReference(const QVariant& value);
// At most `cap` elements; references to no element are left out.
Reply<QList<ElementHandle>> asReferences(const QDBusMessage& message, int cap);
// A property Get's variant, and those that must hold an integer or a string.
Reply<QVariant> asProperty(const QDBusMessage& message);
Reply<qint64> asIntProperty(const QDBusMessage& message);
Reply<QString> asStringProperty(const QDBusMessage& message);
// Extents: four integers, or one structure of them.
Reply<std::array<qint64, 4>> asFourInts(const QDBusMessage& message);
Reply<std::pair<qint64, qint64>> asTwoInts(const QDBusMessage& message);

// A failed reply as a failure of another type; a successful one that could not be used is a
// plain failure.
template<typename From, typename To = RawValue>
Reply<To> carry(const Reply<From>& reply)
{
    return Reply<To>::failed(reply.status == Status::success ? Status::failure : reply.status);
}

Reply<RawValue> textValue(const Reply<QString>& text);

// One bus call's reply, awaited by any number of readers on the bus thread. A single watcher is
// made when the call is sent: watchers added to an already answered call may never fire.
class SharedReply
{
public:
    explicit SharedReply(const QDBusPendingCall& call);

    bool await_ready() const { return m_state->reply.has_value(); }
    void await_suspend(std::coroutine_handle<> waiter) { m_state->waiters.push_back(waiter); }
    QDBusMessage await_resume() const { return *m_state->reply; }

private:
    struct State
    {
        std::optional<QDBusMessage> reply;
        std::vector<std::coroutine_handle<>> waiters;
    };
    std::shared_ptr<State> m_state;
};

} // namespace Platform::Accessibility::Atspi
