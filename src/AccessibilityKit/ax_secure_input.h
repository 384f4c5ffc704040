// Whether a field takes secrets: the field's own assessment and the verdict a write carries,
// with the flags and labels that telemetry and other features record.
#pragma once

#include <QString>

#include <optional>

namespace AccessibilityKit {

enum class AXSecureFieldAssessment { undetermined, heuristicSecure, secureField };

QString rawValue(AXSecureFieldAssessment assessment);
std::optional<AXSecureFieldAssessment> secureFieldAssessmentFromRawValue(const QString& raw);

class AXSecureInputAssessment
{
public:
    enum class Kind { evaluated, undetermined, heuristicSecure };

    static AXSecureInputAssessment evaluated(bool isSecureField, bool isSystemSecureInputActive,
                                             std::optional<AXSecureFieldAssessment> fieldAssessment = std::nullopt)
    {
        return AXSecureInputAssessment(Kind::evaluated, isSecureField, isSystemSecureInputActive, fieldAssessment);
    }
    static AXSecureInputAssessment undetermined() { return AXSecureInputAssessment(Kind::undetermined); }
    static AXSecureInputAssessment heuristicSecure() { return AXSecureInputAssessment(Kind::heuristicSecure); }
    // Evaluated, neither flag set, no field assessment.
    static const AXSecureInputAssessment& notSecure();

    Kind kind() const { return m_kind; }
    // The payload of an evaluated assessment (false / absent for the other kinds).
    bool isSecureField() const { return m_isSecureField; }
    bool isSystemSecureInputActive() const { return m_isSystemSecureInputActive; }
    std::optional<AXSecureFieldAssessment> fieldAssessment() const { return m_fieldAssessment; }

    bool treatsAsSecure() const;
    bool secureFieldFlag() const;
    bool systemSecureInputFlag() const;
    std::optional<AXSecureFieldAssessment> effectiveFieldAssessment() const;
    std::optional<QString> fieldAssessmentName() const;
    // What a write records as its secure-field assessment.
    QString assessmentLabel() const;

    bool operator==(const AXSecureInputAssessment&) const = default;

private:
    explicit AXSecureInputAssessment(Kind kind, bool isSecureField = false, bool isSystemSecureInputActive = false,
                                     std::optional<AXSecureFieldAssessment> fieldAssessment = std::nullopt)
        : m_kind(kind)
        , m_isSecureField(isSecureField)
        , m_isSystemSecureInputActive(isSystemSecureInputActive)
        , m_fieldAssessment(fieldAssessment)
    {
    }

    Kind m_kind;
    bool m_isSecureField;
    bool m_isSystemSecureInputActive;
    std::optional<AXSecureFieldAssessment> m_fieldAssessment;
};

} // namespace AccessibilityKit
