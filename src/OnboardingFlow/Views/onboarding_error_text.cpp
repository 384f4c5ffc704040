#include "OnboardingFlow/Views/onboarding_error_text.h"

#include <array>

namespace OnboardingFlow {

QString onboardingErrorMessageKey(QStringView caseName)
{
    static constexpr std::array<const char16_t*, 7> cases = {
        u"nodeNotFound",      u"phantomEvaluationFailed",   u"graphLoadFailed", u"decodingFailed",
        u"circularReference", u"readingServiceUnavailable", u"noInitialNode",
    };
    for (const char16_t* name : cases) {
        if (caseName == QStringView(name))
            return QStringLiteral("onboarding.error.") + QString::fromUtf16(name);
    }
    return QStringLiteral("onboarding.error.default");
}

} // namespace OnboardingFlow
