#include "Platform/Accessibility/atspi_replies_p.h"

#include "Platform/Accessibility/atspi_events.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QRegularExpression>

#include <algorithm>
#include <limits>
#include <utility>

namespace Platform::Accessibility::Atspi {

namespace {

template<typename T>
std::optional<T> castArgument(const QVariant& value, QLatin1String signature)
{
    if (!value.canConvert<QDBusArgument>())
        return std::nullopt;
    const auto argument = value.value<QDBusArgument>();
    if (argument.currentSignature() != signature)
        return std::nullopt;
    return qdbus_cast<T>(argument);
}

} // namespace

std::optional<QString> controlKeyOf(const QString& binding)
{
    const QString accelerator = binding.section(QLatin1Char(';'), -1).trimmed();
    static const QRegularExpression gtk(QStringLiteral("^<(?:Primary|Control|Ctrl)>(\\S)$"),
                                        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression qt(QStringLiteral("^Ctrl\\+(\\S)$"), QRegularExpression::CaseInsensitiveOption);
    for (const QRegularExpression* pattern : {&gtk, &qt}) {
        const QRegularExpressionMatch match = pattern->match(accelerator);
        if (match.hasMatch())
            return match.captured(1);
    }
    return std::nullopt;
}

int milliseconds(AccessibilityBus::Timeout timeout)
{
    return int(std::clamp<qint64>(timeout.count(), 1, std::numeric_limits<int>::max()));
}

QDBusMessage methodCall(const ElementHandle& element, const QString& interface, const QString& method,
                        const QVariantList& arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(element.busName, element.path, interface, method);
    message.setArguments(arguments);
    return message;
}

QDBusMessage propertyGet(const ElementHandle& element, const QString& interface, const QString& name)
{
    return methodCall(element, propertiesInterface, QStringLiteral("Get"), {interface, name});
}

std::int32_t statusOf(const QDBusMessage& message)
{
    if (message.type() == QDBusMessage::ReplyMessage)
        return Status::success;
    if (message.type() == QDBusMessage::ErrorMessage)
        return statusForError(message.errorName());
    return Status::cannotComplete;
}

bool hasSignature(const QDBusMessage& message, QLatin1String signature)
{
    return message.type() == QDBusMessage::ReplyMessage && message.signature() == signature
        && !message.arguments().isEmpty();
}

Reply<QString> asString(const QDBusMessage& message)
{
    if (const auto status = statusOf(message))
        return Reply<QString>::failed(status);
    if (!hasSignature(message, QLatin1String("s")))
        return malformed<QString>();
    return {Status::success, message.arguments().constFirst().toString()};
}

Reply<bool> asBool(const QDBusMessage& message)
{
    if (const auto status = statusOf(message))
        return Reply<bool>::failed(status);
    if (!hasSignature(message, QLatin1String("b")))
        return malformed<bool>();
    return {Status::success, message.arguments().constFirst().toBool()};
}

Reply<qint64> asNumber(const QDBusMessage& message, QLatin1String signature)
{
    if (const auto status = statusOf(message))
        return Reply<qint64>::failed(status);
    if (!hasSignature(message, signature))
        return malformed<qint64>();
    return {Status::success, message.arguments().constFirst().toLongLong()};
}

Reply<StateSet> asStates(const QDBusMessage& message)
{
    if (const auto status = statusOf(message))
        return Reply<StateSet>::failed(status);
    if (!hasSignature(message, QLatin1String("au")))
        return malformed<StateSet>();
    const auto words = castArgument<QList<uint>>(message.arguments().constFirst(), QLatin1String("au"));
    if (!words)
        return malformed<StateSet>();
    StateSet states;
    if (!words->isEmpty())
        states.bits |= words->at(0);
    if (words->size() > 1)
        states.bits |= std::uint64_t(words->at(1)) << 32;
    return {Status::success, states};
}

Reply<QMap<QString, QString>> asAttributes(const QDBusMessage& message)
{
    using Map = QMap<QString, QString>;
    if (const auto status = statusOf(message))
        return Reply<Map>::failed(status);
    if (!hasSignature(message, QLatin1String("a{ss}")))
        return malformed<Map>();
    const auto map = castArgument<Map>(message.arguments().constFirst(), QLatin1String("a{ss}"));
    if (!map)
        return malformed<Map>();
    return {Status::success, *map};
}

Reply<std::optional<ElementHandle>> asReference(const QVariant& value)
{
    if (!value.canConvert<QDBusArgument>())
        return malformed<std::optional<ElementHandle>>();
    const auto reference = readReference(value.value<QDBusArgument>());
    if (!reference)
        return malformed<std::optional<ElementHandle>>();
    if (isNullPath(reference->path) || reference->busName.isEmpty())
        return {Status::success, std::nullopt};
    return {Status::success, reference};
}

Reply<QList<ElementHandle>> asReferences(const QDBusMessage& message, int cap)
{
    if (const auto status = statusOf(message))
        return Reply<QList<ElementHandle>>::failed(status);
    if (!hasSignature(message, QLatin1String("a(so)")))
        return malformed<QList<ElementHandle>>();
    const QVariant value = message.arguments().constFirst();
    if (!value.canConvert<QDBusArgument>())
        return malformed<QList<ElementHandle>>();
    const auto argument = value.value<QDBusArgument>();
    if (argument.currentSignature() != QLatin1String("a(so)"))
        return malformed<QList<ElementHandle>>();
    QList<ElementHandle> elements;
    argument.beginArray();
    while (!argument.atEnd() && elements.size() < cap) {
        const auto reference = readReference(argument);
        if (!reference)
            break;
        if (!isNullPath(reference->path) && !reference->busName.isEmpty())
            elements.append(*reference);
    }
    // Left unread past the cap: the argument is a copy and is dropped whole.
    if (argument.atEnd())
        argument.endArray();
    return {Status::success, elements};
}

Reply<QVariant> asProperty(const QDBusMessage& message)
{
    if (const auto status = statusOf(message))
        return Reply<QVariant>::failed(status);
    if (!hasSignature(message, QLatin1String("v")))
        return malformed<QVariant>();
    return {Status::success, message.arguments().constFirst().value<QDBusVariant>().variant()};
}

Reply<qint64> asIntProperty(const QDBusMessage& message)
{
    const Reply<QVariant> property = asProperty(message);
    if (!property.ok())
        return Reply<qint64>::failed(property.status);
    const int type = property.value.typeId();
    if (type != QMetaType::Int && type != QMetaType::UInt)
        return malformed<qint64>();
    return {Status::success, property.value.toLongLong()};
}

Reply<QString> asStringProperty(const QDBusMessage& message)
{
    const Reply<QVariant> property = asProperty(message);
    if (!property.ok())
        return Reply<QString>::failed(property.status);
    if (property.value.typeId() != QMetaType::QString)
        return malformed<QString>();
    return {Status::success, property.value.toString()};
}

Reply<std::array<qint64, 4>> asFourInts(const QDBusMessage& message)
{
    using Four = std::array<qint64, 4>;
    if (const auto status = statusOf(message))
        return Reply<Four>::failed(status);
    if (hasSignature(message, QLatin1String("iiii")) && message.arguments().size() == 4) {
        const QVariantList& a = message.arguments();
        return {Status::success, Four{a[0].toLongLong(), a[1].toLongLong(), a[2].toLongLong(), a[3].toLongLong()}};
    }
    if (hasSignature(message, QLatin1String("(iiii)"))) {
        const QVariant value = message.arguments().constFirst();
        if (!value.canConvert<QDBusArgument>())
            return malformed<Four>();
        const auto argument = value.value<QDBusArgument>();
        if (argument.currentSignature() != QLatin1String("(iiii)"))
            return malformed<Four>();
        int x = 0, y = 0, width = 0, height = 0;
        argument.beginStructure();
        argument >> x >> y >> width >> height;
        argument.endStructure();
        return {Status::success, Four{x, y, width, height}};
    }
    return malformed<Four>();
}

Reply<AttributeRun> asAttributeRun(const QDBusMessage& message)
{
    if (const auto status = statusOf(message))
        return Reply<AttributeRun>::failed(status);
    if (!hasSignature(message, QLatin1String("a{ss}ii")) || message.arguments().size() != 3)
        return malformed<AttributeRun>();
    const auto map = castArgument<QMap<QString, QString>>(message.arguments().constFirst(), QLatin1String("a{ss}"));
    if (!map)
        return malformed<AttributeRun>();
    return {Status::success,
            AttributeRun{*map, message.arguments()[1].toLongLong(), message.arguments()[2].toLongLong()}};
}

Reply<std::pair<qint64, qint64>> asTwoInts(const QDBusMessage& message)
{
    using Two = std::pair<qint64, qint64>;
    if (const auto status = statusOf(message))
        return Reply<Two>::failed(status);
    if (message.type() != QDBusMessage::ReplyMessage || message.signature() != QLatin1String("ii")
        || message.arguments().size() != 2)
        return malformed<Two>();
    return {Status::success, Two{message.arguments()[0].toLongLong(), message.arguments()[1].toLongLong()}};
}

Reply<RawValue> textValue(const Reply<QString>& text)
{
    if (!text.ok())
        return carry(text);
    return {Status::success, text.value};
}

QString callKey(const QString& interface, const QString& method, const QVariantList& arguments)
{
    QString key = interface + QLatin1Char('.') + method;
    for (const QVariant& argument : arguments)
        key += QLatin1Char('|') + argument.toString();
    return key;
}

SharedReply::SharedReply(const QDBusPendingCall& call) : m_state(std::make_shared<State>())
{
    auto* watcher = new QDBusPendingCallWatcher(call);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [state = m_state](QDBusPendingCallWatcher* finished) {
        state->reply = finished->reply();
        const auto waiters = std::exchange(state->waiters, {});
        for (const std::coroutine_handle<> waiter : waiters)
            waiter.resume();
        finished->deleteLater();
    });
}

} // namespace Platform::Accessibility::Atspi
