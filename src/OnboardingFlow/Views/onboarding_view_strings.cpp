#include "OnboardingFlow/Views/onboarding_view_strings.h"

#include "Foundation/l10n.h"

#include <QtGlobal>

#include <mutex>

namespace OnboardingFlow {
namespace {

const QString& table()
{
    static const QString name = QStringLiteral("OnboardingFlow");
    static std::once_flag once;
    std::call_once(once, [] {
        if (!fdn::l10n::loadStrings(name, QStringLiteral(":/OnboardingFlow_OnboardingFlow/strings/views.en.json"))
            || !fdn::l10n::loadStrings(name, QStringLiteral(":/OnboardingFlow_OnboardingFlow/strings/screens.en.json")))
            qFatal("unable to find bundle named OnboardingFlow_OnboardingFlow");
    });
    return name;
}

} // namespace

QString onboardingString(const QString& key)
{
    return fdn::l10n::string(table(), key);
}

QString onboardingFormat(const QString& key, const QStringList& args)
{
    return fdn::l10n::format(table(), key, args);
}

} // namespace OnboardingFlow
