#include "AccessibilityKit/ax_secure_input.h"

namespace AccessibilityKit {

QString rawValue(AXSecureFieldAssessment assessment)
{
    switch (assessment) {
    case AXSecureFieldAssessment::undetermined:
        return QStringLiteral("undetermined");
    case AXSecureFieldAssessment::heuristicSecure:
        return QStringLiteral("heuristicSecure");
    case AXSecureFieldAssessment::secureField:
        return QStringLiteral("secureField");
    }
    return {};
}

std::optional<AXSecureFieldAssessment> secureFieldAssessmentFromRawValue(const QString& raw)
{
    for (AXSecureFieldAssessment assessment :
         {AXSecureFieldAssessment::undetermined, AXSecureFieldAssessment::heuristicSecure,
          AXSecureFieldAssessment::secureField}) {
        if (rawValue(assessment) == raw)
            return assessment;
    }
    return std::nullopt;
}

const AXSecureInputAssessment& AXSecureInputAssessment::notSecure()
{
    static const AXSecureInputAssessment value = evaluated(false, false);
    return value;
}

bool AXSecureInputAssessment::treatsAsSecure() const
{
    return m_kind == Kind::evaluated ? m_isSecureField : true;
}

bool AXSecureInputAssessment::secureFieldFlag() const
{
    switch (m_kind) {
    case Kind::evaluated:
        return m_isSecureField;
    case Kind::undetermined:
        return false;
    case Kind::heuristicSecure:
        return true;
    }
    return false;
}

bool AXSecureInputAssessment::systemSecureInputFlag() const
{
    return m_kind == Kind::evaluated && m_isSystemSecureInputActive;
}

std::optional<AXSecureFieldAssessment> AXSecureInputAssessment::effectiveFieldAssessment() const
{
    switch (m_kind) {
    case Kind::evaluated:
        return m_fieldAssessment;
    case Kind::undetermined:
        return AXSecureFieldAssessment::undetermined;
    case Kind::heuristicSecure:
        return AXSecureFieldAssessment::heuristicSecure;
    }
    return std::nullopt;
}

std::optional<QString> AXSecureInputAssessment::fieldAssessmentName() const
{
    if (const std::optional<AXSecureFieldAssessment> assessment = effectiveFieldAssessment())
        return rawValue(*assessment);
    return std::nullopt;
}

QString AXSecureInputAssessment::assessmentLabel() const
{
    if (const std::optional<AXSecureFieldAssessment> assessment = effectiveFieldAssessment())
        return rawValue(*assessment);
    return m_isSecureField ? QStringLiteral("secureField") : QStringLiteral("normalField");
}

} // namespace AccessibilityKit
