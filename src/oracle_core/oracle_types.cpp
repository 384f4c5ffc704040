#include "oracle_core/oracle.h"

namespace oracle_core {

std::string_view reasonName(AbortCause cause)
{
    switch (cause) {
    case AbortCause::bookendBreak:
        return "bookend_break";
    case AbortCause::elementDestroyed:
        return "element_destroyed";
    case AbortCause::appQuit:
        return "app_quit";
    case AbortCause::internalError:
        return "internal_error";
    case AbortCause::staleSnapshot:
        return "stale_snapshot";
    case AbortCause::unattributedRearm:
        return "unattributed_rearm";
    }
    return "internal_error";
}

std::string_view reasonName(ArmFailReason reason)
{
    switch (reason) {
    case ArmFailReason::noFocusedElement:
        return "no_focused_element";
    case ArmFailReason::baselineNotFound:
        return "baseline_not_found";
    case ArmFailReason::axUntrusted:
        return "ax_untrusted";
    case ArmFailReason::ownershipMismatch:
        return "ownership_mismatch";
    case ArmFailReason::unsupportedField:
        return "unsupported_field";
    case ArmFailReason::other:
        return "other";
    }
    return "other";
}

std::string_view reasonName(FinalizeTrigger trigger)
{
    switch (trigger) {
    case FinalizeTrigger::timeout:
        return "timeout";
    case FinalizeTrigger::elementGone:
        return "element_gone";
    case FinalizeTrigger::reArm:
        return "re_arm";
    case FinalizeTrigger::manual:
        return "manual";
    case FinalizeTrigger::capacityEvicted:
        return "capacity_evicted";
    }
    return "manual";
}

ContextError ContextError::accessibilityNotEnabled()
{
    return {Kind::AccessibilityNotEnabled,
            "the desktop's accessibility is switched off — switch it on in the desktop's accessibility settings"};
}

ContextError ContextError::noFrontmostApp()
{
    return {Kind::NoFrontmostApp, "no frontmost application found"};
}

ContextError ContextError::noFocusedWindow()
{
    return {Kind::NoFocusedWindow, "no focused window found"};
}

ContextError ContextError::attributeError(std::string_view detail)
{
    return {Kind::AttributeError, "attribute error: " + std::string(detail)};
}

ContextError ContextError::platformError(std::string_view detail)
{
    return {Kind::PlatformError, "platform error: " + std::string(detail)};
}

std::string ContextError::description() const
{
    std::string_view name;
    switch (kind_) {
    case Kind::AccessibilityNotEnabled:
        name = "AccessibilityNotEnabled";
        break;
    case Kind::NoFrontmostApp:
        name = "NoFrontmostApp";
        break;
    case Kind::NoFocusedWindow:
        name = "NoFocusedWindow";
        break;
    case Kind::AttributeError:
        name = "AttributeError";
        break;
    case Kind::PlatformError:
        name = "PlatformError";
        break;
    }
    return std::string(name) + "(" + message_ + ")";
}

CaptureHandle::CaptureHandle(std::shared_ptr<detail::CaptureSession> session) : session_(std::move(session)) {}

std::shared_ptr<CaptureHandle> CaptureHandle::adopt(std::shared_ptr<detail::CaptureSession> session)
{
    return std::shared_ptr<CaptureHandle>(new CaptureHandle(std::move(session)));
}

} // namespace oracle_core
