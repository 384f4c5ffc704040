#include "AccessibilityKit/ax_field_fingerprint.h"

#include "AccessibilityKit/ax_field_text_reader.h"

#include <algorithm>

namespace AccessibilityKit {
namespace {

using Kind = AXFailure::Kind;

// One string attribute of a candidate: its value, no value, or a read that failed.
struct StringRead
{
    bool failed = false;
    std::optional<QString> value;
};

StringRead readString(const QString& attribute, const AXElementRef& element, const AXImmediateElementAccess& access)
{
    const AXResult<std::optional<QString>> read = access.stringAttributeResult(attribute, element);
    if (const AXFailure* failure = failureOf(read)) {
        const bool missing = failure->kind() == Kind::noValue || failure->kind() == Kind::attributeUnsupported;
        return StringRead{!missing, std::nullopt};
    }
    return StringRead{false, std::get<std::optional<QString>>(read)};
}

double area(double width, double height)
{
    return std::max(0.0, width) * std::max(0.0, height);
}

// The share of the smaller frame that the two frames have in common.
bool overlapsByHalf(const AXRect& stored, const AXRect& candidate)
{
    const double left = std::max(stored.origin.x, candidate.origin.x);
    const double top = std::max(stored.origin.y, candidate.origin.y);
    const double right = std::min(stored.origin.x + stored.size.width, candidate.origin.x + candidate.size.width);
    const double bottom = std::min(stored.origin.y + stored.size.height, candidate.origin.y + candidate.size.height);
    if (right <= left || bottom <= top)
        return false;
    const double shared = area(right - left, bottom - top);
    const double smaller = std::min(area(stored.size.width, stored.size.height),
                                    area(candidate.size.width, candidate.size.height));
    return smaller > 0 && shared / smaller >= 0.5;
}

} // namespace

LogicalFieldFingerprint::LogicalFieldFingerprint(qint32 pid, std::optional<AXElementRef> container, QString role,
                                                 std::optional<QString> subrole, std::optional<QString> identifier,
                                                 std::optional<QString> description, AXRect frame)
    : m_pid(pid)
    , m_container(std::move(container))
    , m_role(std::move(role))
    , m_subrole(std::move(subrole))
    , m_identifier(std::move(identifier))
    , m_description(std::move(description))
    , m_frame(frame)
{
}

std::optional<LogicalFieldFingerprint> LogicalFieldFingerprint::make(const AXElementRef& element,
                                                                     const std::optional<AXFocusedElementFacts>& facts,
                                                                     const Access& access)
{
    const std::optional<QString> role = facts ? facts->role : access.stringAttribute(AXAttribute::role, element);
    if (!role || !AXFieldTextReader::textRoles().contains(*role))
        return std::nullopt;
    const std::optional<QString> subrole = facts ? facts->subrole
                                                 : access.stringAttribute(AXAttribute::subrole, element);
    const std::optional<QString> identifier = facts ? facts->identifier
                                                    : access.stringAttribute(AXAttribute::identifier, element);
    const std::optional<AXRect> frame = access.elementFrame(element);
    if (!frame || !(frame->size.width > 0) || !(frame->size.height > 0))
        return std::nullopt;
    std::optional<AXElementRef> container = windowOrTopLevelElement(element, access);
    std::optional<QString> description = access.stringAttribute(AXAttribute::description, element);
    return LogicalFieldFingerprint(element.pid, std::move(container), *role, subrole, identifier,
                                   std::move(description), *frame);
}

std::optional<AXElementRef> LogicalFieldFingerprint::windowOrTopLevelElement(const AXElementRef& element,
                                                                             const Access& access)
{
    if (std::optional<AXElementRef> window = access.elementRefAttribute(AXAttribute::window, element))
        return window;
    return access.elementRefAttribute(AXAttribute::topLevelUIElement, element);
}

AXCaptureFocusOwnership LogicalFieldFingerprint::ownership(const AXElementRef& candidate, const Access& access) const
{
    using Ownership = AXCaptureFocusOwnership;
    if (candidate.pid != m_pid)
        return Ownership::changed;
    const std::optional<QString> role = access.stringAttribute(AXAttribute::role, candidate);
    if (!role)
        return Ownership::unobserved;
    if (*role != m_role)
        return Ownership::changed;
    const std::pair<QLatin1String, const std::optional<QString>*> strings[] = {
        {AXAttribute::subrole, &m_subrole},
        {AXAttribute::identifier, &m_identifier},
        {AXAttribute::description, &m_description},
    };
    for (const auto& [attribute, stored] : strings) {
        const StringRead read = readString(attribute, candidate, access);
        if (read.failed)
            return Ownership::unobserved;
        if (!read.value) {
            if (*stored)
                return Ownership::unobserved;
            continue;
        }
        if (!*stored || **stored != *read.value)
            return Ownership::changed;
    }
    const std::optional<AXRect> frame = access.elementFrame(candidate);
    if (!frame)
        return Ownership::unobserved;
    if (m_container) {
        const std::optional<AXElementRef> window = windowOrTopLevelElement(candidate, access);
        if (window && !window->isSameElement(*m_container))
            return Ownership::changed;
    }
    return overlapsByHalf(m_frame, *frame) ? Ownership::confirmed : Ownership::changed;
}

} // namespace AccessibilityKit
