// What a writer knows of the focused field when a write begins, and what one read of the field
// shows before and while a write is verified.
#pragma once

#include "AccessibilityKit/ax_immediate_element_access.h"
#include "AccessibilityKit/ax_secure_input.h"
#include "AccessibilityKit/ax_values.h"

namespace AccessibilityKit {

// Before the paste a read may take its time and also learns the element's facts; while
// verifying it must be quick.
enum class AXWriteReadTiming { preWrite, verificationWindow };

QString rawValue(AXWriteReadTiming timing);

// The field's value and selection, read in one batched call. Positions and lengths are UTF-16.
struct AXWriteTargetSnapshot
{
    std::optional<QString> value;
    std::optional<AXRange> selectionRange;
    // Only when a verification tier asked for it.
    std::optional<QString> selectedText;
    // The text under the selection's text markers, only when the textMarker tier asked for it.
    std::optional<QString> markerText;
    // Only for pre-write reads.
    std::optional<AXFocusedElementFacts> focusedElementFacts;

    std::optional<qint64> selectionLength() const
    {
        return selectionRange ? std::optional(selectionRange->length) : std::nullopt;
    }
    std::optional<qint64> selectionLocation() const
    {
        return selectionRange ? std::optional(selectionRange->location) : std::nullopt;
    }
    bool hasSelection() const { return selectionRange && selectionRange->length > 0; }
    // The selected text when there is a selection and it was read; empty otherwise.
    QString selectedTextOfSelection() const { return hasSelection() && selectedText ? *selectedText : QString(); }
    bool selectionMatchesSelectedText() const
    {
        return selectionRange && selectedText && selectionRange->length == selectedText->size();
    }

    bool operator==(const AXWriteTargetSnapshot&) const = default;
};

struct AXWriteTarget
{
    std::optional<AXElementRef> element;
    std::optional<QString> bundleId;
    bool hadFocusedElement = false;
    bool isEditable = false;
    AXSecureInputAssessment secureInput = AXSecureInputAssessment::undetermined();
    std::optional<QString> focusedElementHash;
    std::optional<QString> electronAXEnablement;
    // False where the text may go in at the caret only: a field that holds a selection then gets
    // nothing, nor one whose selection cannot be read.
    bool replacesSelection = true;
    // How many of the text's first characters only join it to the field's text (a space after a
    // word): a copy left on the clipboard goes without them.
    qsizetype joinLength = 0;

    // A field of our own process: known without an accessibility read.
    static AXWriteTarget inProcess(std::optional<QString> bundleId, bool isEditable, bool isSecureField)
    {
        AXWriteTarget target;
        target.bundleId = std::move(bundleId);
        target.hadFocusedElement = true;
        target.isEditable = isEditable;
        target.secureInput = AXSecureInputAssessment::evaluated(
            isSecureField, false, isSecureField ? std::optional(AXSecureFieldAssessment::secureField) : std::nullopt);
        return target;
    }

    std::optional<qint32> processIdentifier() const
    {
        if (element && element->pid > 0)
            return element->pid;
        return std::nullopt;
    }
    std::optional<size_t> elementIdentifier() const
    {
        if (element)
            return element->elementHash();
        return std::nullopt;
    }

    bool treatsAsSecure() const { return secureInput.treatsAsSecure(); }
    bool secureFieldFlag() const { return secureInput.secureFieldFlag(); }
    bool systemSecureInputFlag() const { return secureInput.systemSecureInputFlag(); }
    std::optional<AXSecureFieldAssessment> effectiveFieldAssessment() const
    {
        return secureInput.effectiveFieldAssessment();
    }
    std::optional<QString> fieldAssessmentName() const { return secureInput.fieldAssessmentName(); }
    QString assessmentLabel() const { return secureInput.assessmentLabel(); }

    bool operator==(const AXWriteTarget&) const = default;
};

} // namespace AccessibilityKit
