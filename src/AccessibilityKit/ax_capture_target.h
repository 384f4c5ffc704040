// The text field of another application that received a write, frozen at the moment of the
// paste: where its text is read from (the element itself, or for browser editors the text
// positions of an enclosing element), and its state before the paste. Later reads find the field
// again through it, even after a browser replaced the field's element. Immutable: copies and
// refreshed targets are new targets. Main thread only; every read is bounded by its access.
#pragma once

#include "AccessibilityKit/ax_field_fingerprint.h"
#include "AccessibilityKit/ax_field_text_reader.h"
#include "AccessibilityKit/ax_write_target.h"

#include <functional>

namespace AccessibilityKit {

class AXCaptureTarget final
{
public:
    using Access = AXImmediateElementAccess;

    enum class TextSourceKind {
        // The element's own value.
        direct,
        // The capture element's text through the container's text positions.
        scoped,
    };

    enum class RefreshFailureReason {
        focusedElementUnavailable,
        logicalFieldFingerprintUnavailable,
        logicalFieldMismatch,
        scopedSourceUnavailable,
        directRebindUnavailable,
    };
    static QString rawValue(RefreshFailureReason reason);
    static std::optional<RefreshFailureReason> refreshFailureReason(const QString& rawValue);

    // What the writer's resolver gives a creation.
    static constexpr fdn::Duration resolverBudget = std::chrono::milliseconds(250);
    // What a focus-ownership question may spend on reads.
    static constexpr fdn::Duration ownershipBudget = std::chrono::milliseconds(100);

    // Never fails: what cannot be read is absent. The reads of the creation share `budget`; the
    // target keeps `access` itself for its later reads.
    AXCaptureTarget(const AXElementRef& element, std::optional<QString> bundleIdentifier, fdn::Duration budget,
                    const std::optional<AXWriteTargetSnapshot>& snapshot, const Access& access);

    // The writer's resolver: the creation over `access` within the resolver's budget.
    static AXCaptureTarget resolve(const AXElementRef& element, const std::optional<QString>& bundleIdentifier,
                                   const std::optional<AXWriteTargetSnapshot>& snapshot, const Access& access);

    const AXElementRef& elementRef() const { return m_elementRef; }
    const std::optional<AXElementRef>& captureContainerRef() const { return m_captureContainerRef; }
    const std::optional<AXElementRef>& captureElementRef() const { return m_captureElementRef; }
    bool requiresScopedText() const { return m_requiresScopedText; }
    const Access& access() const { return m_access; }
    const Access& persistentAccess() const { return m_persistentAccess; }
    const std::optional<LogicalFieldFingerprint>& logicalFieldFingerprint() const { return m_fingerprint; }
    bool allowsLogicalFieldRebind() const { return m_allowsLogicalFieldRebind; }
    const std::optional<QString>& bundleIdentifier() const { return m_bundleIdentifier; }
    TextSourceKind textSourceKind() const { return m_textSourceKind; }
    const std::optional<QString>& prePasteValue() const { return m_prePasteValue; }
    bool prePasteValueWasPlaceholder() const { return m_prePasteValueWasPlaceholder; }
    const std::optional<qint64>& prePasteSelectionLength() const { return m_prePasteSelectionLength; }
    const std::optional<AXRange>& prePasteSelectionValueRange() const { return m_prePasteSelectionValueRange; }

    // The capture element's identity when there is one, else the element's.
    quint64 identityHash() const;

    // A copy whose reads all end within `budget` from now.
    AXCaptureTarget withDeadline(fdn::Duration budget) const;
    AXCaptureTarget withPersistentAccess() const;

    // The same field in the same state before the paste; accesses, generations, container and
    // fingerprint are not compared.
    bool operator==(const AXCaptureTarget& other) const;

    // Where the field is now: the scoped source resolved again, or the focused element when it
    // is the same logical field. Nothing after telling `onFailure` why.
    std::optional<AXCaptureTarget> refreshed(const std::function<void(RefreshFailureReason)>& onFailure = {}) const;
    AXCaptureFocusOwnership focusOwnership(const std::optional<QString>& expectedBundleIdentifier,
                                           std::optional<qint32> frontmostProcessIdentifier,
                                           const std::optional<QString>& frontmostBundleIdentifier) const;

    // The field's text now; a direct text over the limit is absent.
    std::optional<QString> currentText() const;
    // The UTF-16 offset of a collapsed caret inside `text`, read just before.
    std::optional<qint64> caretOffset(const QString& text) const;

    // The element with the keyboard focus, its text, and whether it is one of ours; the shared
    // access unless one is given. On this platform the element comes with its process.
    static std::optional<AXElementRef> focusedElement(const Access& access);
    static std::optional<QString> text(const AXElementRef& element, const Access& access);
    static bool isOwnProcessElement(const AXElementRef& element);

private:
    AXCaptureTarget(const AXCaptureTarget& other, const Access& access);
    AXCaptureTarget rebound(const AXElementRef& element) const;
    std::optional<qint64> scopedCaretOffset(const QString& text) const;

    AXElementRef m_elementRef;
    std::optional<AXElementRef> m_captureContainerRef;
    std::optional<AXElementRef> m_captureElementRef;
    bool m_requiresScopedText = false;
    Access m_access;
    Access m_persistentAccess;
    std::optional<LogicalFieldFingerprint> m_fingerprint;
    bool m_allowsLogicalFieldRebind = false;
    std::optional<QString> m_bundleIdentifier;
    TextSourceKind m_textSourceKind = TextSourceKind::direct;
    std::optional<QString> m_prePasteValue;
    bool m_prePasteValueWasPlaceholder = false;
    std::optional<qint64> m_prePasteSelectionLength;
    std::optional<AXRange> m_prePasteSelectionValueRange;
};

} // namespace AccessibilityKit
