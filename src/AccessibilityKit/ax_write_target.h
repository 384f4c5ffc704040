// What a writer knows of the focused field when a write begins.
#pragma once

#include "AccessibilityKit/ax_secure_input.h"
#include "AccessibilityKit/ax_values.h"

namespace AccessibilityKit {

struct AXWriteTarget
{
    std::optional<AXElementRef> element;
    std::optional<QString> bundleId;
    bool hadFocusedElement = false;
    bool isEditable = false;
    AXSecureInputAssessment secureInput = AXSecureInputAssessment::undetermined();
    std::optional<QString> focusedElementHash;
    std::optional<QString> electronAXEnablement;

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
