// The seam to the platform: a call site is the accessibility bus plus the messaging time-out
// that every bus call made through it carries, and the lane work of the element core's
// operations is built on it. Lane work runs on the bus thread, one job per application lane.
#pragma once

#include "AccessibilityKit/ax_values.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <variant>

namespace AccessibilityKit {

// The success of an operation without a value. (Not std::monostate: inside a task's result
// that would read as "no result yet".)
struct AXSuccess
{
    bool operator==(const AXSuccess&) const = default;
};

template<typename T>
using AXResult = std::variant<T, AXFailure>;

template<typename T>
const AXFailure* failureOf(const AXResult<T>& result)
{
    return std::get_if<AXFailure>(&result);
}

// The messaging time-out in seconds, as the call sites take it, per bus call.
Platform::Accessibility::AccessibilityBus::Timeout busTimeout(float seconds);

struct AXCallSite
{
    Platform::Accessibility::AccessibilityBus* backend = nullptr;
    float timeout = AXTimeouts::messaging;

    // An element-valued attribute; noValue when there is none.
    QCoro::Task<AXResult<Platform::Accessibility::ElementHandle>> elementAttribute(
        QString attribute, Platform::Accessibility::ElementHandle element) const;
    // The element at a point; nothing when there is none.
    QCoro::Task<AXResult<std::optional<Platform::Accessibility::ElementHandle>>> elementAtPosition(
        AXPoint point, Platform::Accessibility::ElementHandle element) const;
};

// The platform work of each element core operation, run on its lane.
namespace AXLaneWork {
QCoro::Task<AXResult<AXAttributeValues>> values(AXCallSite site, AXElementRef element,
                                                QList<AXAttributeRequest> requests, quint64 generation);
QCoro::Task<AXResult<QList<AXElementRef>>> children(AXCallSite site, AXElementRef element, quint64 generation);
QCoro::Task<AXResult<AXElementRef>> elementReference(AXCallSite site, QString attribute, AXElementRef element,
                                                     quint64 generation);
QCoro::Task<AXResult<AXAttributeValue>> parameterizedValue(AXCallSite site, QString attribute,
                                                           Platform::Accessibility::RawValue parameter,
                                                           AXElementRef element, AXAttributeKind kind,
                                                           quint64 generation);
QCoro::Task<AXResult<AXSuccess>> setValue(AXCallSite site, QString attribute, Platform::Accessibility::RawValue value,
                                          AXElementRef element);
QCoro::Task<AXResult<AXSuccess>> perform(AXCallSite site, QString action, AXElementRef element);
// `nextGeneration` answers nothing once the core that asked is gone.
QCoro::Task<AXResult<AXElementRef>> focusedElementOf(AXCallSite site, QString attribute, AXElementRef holder,
                                                     std::function<std::optional<quint64>()> nextGeneration);
// The application element of `pid` as the bus knows it.
QCoro::Task<AXResult<AXElementRef>> applicationElement(AXCallSite site, qint32 pid, quint64 generation);
// A reference to `element`, stamped with its process; nothing when that cannot be read.
QCoro::Task<std::optional<AXElementRef>> reference(AXCallSite site, Platform::Accessibility::ElementHandle element,
                                                   std::function<std::optional<quint64>()> nextGeneration);

// Chromium marks a page ("AXWebArea", which takes no text) focused as well as the field in it,
// and can leave that state on a page of another of its windows: whoever finds a page asks again
// of its application's focused window.
bool isWebPage(const std::optional<QString>& role);
// The focused element of `application`'s focused window when it belongs to `pid`; noValue when
// the window names none or another process's.
QCoro::Task<AXResult<Platform::Accessibility::ElementHandle>> focusedInFocusedWindow(
    AXCallSite site, Platform::Accessibility::ElementHandle application, qint32 pid);
} // namespace AXLaneWork

} // namespace AccessibilityKit
