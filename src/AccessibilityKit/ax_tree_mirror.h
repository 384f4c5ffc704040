// The mirror a tree session keeps of another application: one node per mirrored element (the
// text of protected fields never enters it), the immutable snapshot of root and children, the
// values read back right after our own write, and the walker that reads nodes and children.
#pragma once

#include "AccessibilityKit/ax_backend.h"
#include "AccessibilityKit/ax_interest_registry.h"
#include "AccessibilityKit/ax_values.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QUuid>

#include <optional>

namespace AccessibilityKit {

class AXElementCore;

using AXValueStorage = QHash<QString, AXAttributeValue>;

struct AXMirroredNode
{
    AXElementRef element;
    qint64 depth = 0;
    std::optional<QString> role;
    std::optional<QString> subrole;
    std::optional<QString> identifier;
    std::optional<QString> placeholder;
    std::optional<bool> isEditable;
    // Absent for protected nodes.
    std::optional<QString> text;
    std::optional<qint64> characterCount;
    std::optional<AXRange> selectedRange;
    std::optional<AXPoint> position;
    std::optional<AXSize> size;

    AXMirroredNode() = default;
    AXMirroredNode(AXElementRef element, qint64 depth, const AXValueStorage& values, bool secureInputActive);

    // A copy with the fields of `interest` taken from a re-read; identifier and placeholder are
    // taken whenever the re-read holds them.
    AXMirroredNode merging(const AXValueStorage& values, AXInterest interest, bool secureInputActive) const;
    // A copy without text and character count when the node counts as protected now.
    AXMirroredNode redacted(bool secureInputActive) const;
    // Secure input, a secure text role or subrole, a secret-looking identifier or placeholder,
    // or no role at all.
    static bool isProtected(bool secureInputActive, const std::optional<QString>& role,
                            const std::optional<QString>& subrole, const std::optional<QString>& identifier,
                            const std::optional<QString>& placeholder);

    bool operator==(const AXMirroredNode&) const = default;
    // Equality without the element's generation: a re-read reference is the same element.
    bool isEquivalent(const AXMirroredNode& other) const;
};

struct AXTreeMirror
{
    QUuid sessionId;
    qint32 pid = 0;
    AXInterest interest;
    quint64 revision = 0;
    AXMirroredNode root;
    QList<AXMirroredNode> children;

    bool operator==(const AXTreeMirror&) const = default;
    QList<AXMirroredNode> nodes() const;
    qsizetype nodeCount() const { return children.size() + 1; }
};

// Value, selection and length of the focused element read right after our own write; no
// protection here: the session applies it when folding them into the mirror.
struct AXTrackedWriteInputs
{
    AXElementRef element;
    std::optional<QString> text;
    std::optional<AXRange> selectedRange;
    std::optional<qint64> characterCount;

    AXTrackedWriteInputs() = default;
    AXTrackedWriteInputs(AXElementRef element, const AXValueStorage& values);
    bool operator==(const AXTrackedWriteInputs&) const = default;

    static QList<AXAttributeRequest> writeInputRequests();
};

// One element's attributes through the core. An answer in which every attribute failed as a
// gone element is the element's failure: the bus reports a destroyed object per attribute.
QCoro::Task<AXResult<AXAttributeValues>> readElementValues(AXElementCore& core, QList<AXAttributeRequest> requests,
                                                           AXElementRef element);

// Reads mirrored nodes through the element core, at most `childLimit` children of a root.
struct AXTreeWalker
{
    AXElementCore* core = nullptr;
    int childLimit = 0;

    // The node re-read for `interest`; an interest without attributes reads nothing.
    QCoro::Task<AXResult<AXMirroredNode>> readNode(AXMirroredNode node, AXInterest interest,
                                                   bool secureInputActive) const;
    // The first `childLimit` children at depth 1 in the application's order; a child that
    // cannot be read is left out, and an unreadable list gives none. Never fails.
    QCoro::Task<QList<AXMirroredNode>> readChildren(AXElementRef parent, QList<AXAttributeRequest> requests,
                                                    bool secureInputActive) const;
};

} // namespace AccessibilityKit
