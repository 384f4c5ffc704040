// What identifies a text field apart from its element object. Browsers replace a field's
// element while the user keeps typing in what is, to the user, the same field; a candidate
// element is the same logical field when its process, role, subrole, identifier, description and
// window match and its frame overlaps the recorded one by at least half of the smaller area.
#pragma once

#include "AccessibilityKit/ax_immediate_element_access.h"

namespace AccessibilityKit {

// Whether the keyboard focus still belongs to a captured field.
enum class AXCaptureFocusOwnership {
    // The captured element, or the same logical field.
    confirmed,
    // A different field.
    changed,
    // No answer: a read failed or gave nothing.
    unobserved,
};

class LogicalFieldFingerprint
{
public:
    using Access = AXImmediateElementAccess;

    // Nothing unless the element has a text role and a frame of positive width and height.
    static std::optional<LogicalFieldFingerprint> make(const AXElementRef& element,
                                                       const std::optional<AXFocusedElementFacts>& facts,
                                                       const Access& access);
    // The element's window, else its top-level element.
    static std::optional<AXElementRef> windowOrTopLevelElement(const AXElementRef& element, const Access& access);

    AXCaptureFocusOwnership ownership(const AXElementRef& candidate, const Access& access) const;

    qint32 pid() const { return m_pid; }
    const std::optional<AXElementRef>& container() const { return m_container; }
    const QString& role() const { return m_role; }
    const std::optional<QString>& subrole() const { return m_subrole; }
    const std::optional<QString>& identifier() const { return m_identifier; }
    const std::optional<QString>& description() const { return m_description; }
    const AXRect& frame() const { return m_frame; }

    bool operator==(const LogicalFieldFingerprint&) const = default;

private:
    LogicalFieldFingerprint(qint32 pid, std::optional<AXElementRef> container, QString role,
                            std::optional<QString> subrole, std::optional<QString> identifier,
                            std::optional<QString> description, AXRect frame);

    qint32 m_pid;
    std::optional<AXElementRef> m_container;
    QString m_role;
    std::optional<QString> m_subrole;
    std::optional<QString> m_identifier;
    std::optional<QString> m_description;
    AXRect m_frame;
};

} // namespace AccessibilityKit
