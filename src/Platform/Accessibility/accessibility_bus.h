// Other applications' user interface elements, reached over the accessibility bus. The
// interface speaks in the accessibility module's own names ("AXRole", "AXValue", ...) and
// status codes; the AT-SPI2 implementation maps its roles, errors and offsets at this boundary.
#pragma once

#include "Foundation/executor.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QCoro/QCoroTask>

#include <chrono>
#include <cstdint>
#include <optional>
#include <variant>

namespace Platform::Accessibility {

// Status codes of a call, shaped like the accessibility module's failure mapping expects.
namespace Status {
constexpr std::int32_t success = 0;
constexpr std::int32_t failure = -25200;
constexpr std::int32_t illegalArgument = -25201;
constexpr std::int32_t invalidElement = -25202;
constexpr std::int32_t cannotComplete = -25204;
constexpr std::int32_t attributeUnsupported = -25205;
constexpr std::int32_t actionUnsupported = -25206;
constexpr std::int32_t notImplemented = -25208;
constexpr std::int32_t apiDisabled = -25211;
constexpr std::int32_t noValue = -25212;
constexpr std::int32_t parameterizedAttributeUnsupported = -25213;
} // namespace Status

// One element: the bus name of its application and its object path.
struct ElementHandle
{
    QString busName;
    QString path;

    bool isNull() const { return busName.isEmpty() || path.isEmpty(); }
    bool operator==(const ElementHandle&) const = default;
};

inline size_t qHash(const ElementHandle& element, size_t seed = 0)
{
    return qHashMulti(seed, element.busName, element.path);
}

struct TextRange
{
    qint64 location = 0;
    qint64 length = 0;
    bool operator==(const TextRange&) const = default;
};

struct Point
{
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Size
{
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

struct Rect
{
    Point origin;
    Size size;
    bool operator==(const Rect&) const = default;
};

// A text marker: a position in one element's text, in UTF-16 units.
struct TextPosition
{
    ElementHandle element;
    qint64 offset = 0;
    bool operator==(const TextPosition&) const = default;
};

struct TextPositionRange
{
    TextPosition start;
    TextPosition end;
    bool operator==(const TextPositionRange&) const = default;
};

// A value as the bus gave it, before it is decoded into the kind a caller asked for.
using RawValue = std::variant<std::monostate, QString, bool, qint64, double, TextRange, Point, Size, Rect, QStringList,
                              ElementHandle, QList<ElementHandle>, TextPosition, TextPositionRange>;

template<typename T>
struct Reply
{
    std::int32_t status = Status::success;
    T value{};

    bool ok() const { return status == Status::success; }
    static Reply failed(std::int32_t code) { return Reply{code, T{}}; }
};

// The values and per-name failures of one multiple-attribute read.
struct MultipleValues
{
    QHash<QString, RawValue> values;
    QHash<QString, std::int32_t> failures;
};

struct Limits
{
    // Whole values longer than this (UTF-16 units) are not transferred.
    qint64 maxTextLength = 1'000'000;
    // Child lists are cut at this length.
    int maxChildren = 1000;
};

// Every operation must be called on executor() and takes the time-out of its bus calls.
class AccessibilityBus
{
public:
    using Timeout = std::chrono::milliseconds;

    virtual ~AccessibilityBus() = default;

    // The thread all calls and their continuations run on.
    virtual fdn::Executor& executor() = 0;

    // The element that answers for the whole desktop (the registry's root).
    virtual ElementHandle systemWideElement() const = 0;
    // The application element of a process, when it is registered on the bus.
    virtual QCoro::Task<Reply<ElementHandle>> applicationElement(qint32 pid, Timeout timeout) = 0;
    virtual QCoro::Task<Reply<qint32>> processIdentifier(ElementHandle element, Timeout timeout) = 0;

    virtual QCoro::Task<Reply<RawValue>> copyAttributeValue(ElementHandle element, QString attribute,
                                                            Timeout timeout) = 0;
    // All the bus calls behind the names are sent together before any reply is awaited.
    virtual QCoro::Task<Reply<MultipleValues>> copyMultipleAttributeValues(ElementHandle element,
                                                                           QStringList attributes, Timeout timeout) = 0;
    virtual QCoro::Task<Reply<RawValue>> copyParameterizedAttributeValue(ElementHandle element, QString attribute,
                                                                         RawValue parameter, Timeout timeout) = 0;
    virtual QCoro::Task<Reply<bool>> isAttributeSettable(ElementHandle element, QString attribute, Timeout timeout) = 0;
    virtual QCoro::Task<Reply<std::monostate>> setAttributeValue(ElementHandle element, QString attribute,
                                                                 RawValue value, Timeout timeout) = 0;
    virtual QCoro::Task<Reply<std::monostate>> performAction(ElementHandle element, QString action,
                                                             Timeout timeout) = 0;
    // Nothing found is a success without an element.
    virtual QCoro::Task<Reply<std::optional<ElementHandle>>> elementAtPosition(ElementHandle element, Point point,
                                                                               Timeout timeout) = 0;

    // Whether applications are asked to expose themselves (org.a11y.Status.IsEnabled); nothing
    // when the accessibility bus does not answer.
    virtual QCoro::Task<std::optional<bool>> isEnabled(Timeout timeout) = 0;
    // Asks applications to expose themselves; only ever on the user's request. True once enabled.
    virtual QCoro::Task<bool> requestTrust(Timeout timeout) = 0;
};

} // namespace Platform::Accessibility
