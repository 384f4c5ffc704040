#pragma once
// The three pages the sign-in views link to, from the build keys "ONBOARDING_PASSWORD_RESET_URL",
// "TERMS_OF_SERVICE_URL" and "PRIVACY_POLICY_URL", each read once; only an https address with a
// host is ever opened, in the user's browser. `OnboardingLinks` in QML.

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace Platform {
class WebBrowser;
}

namespace OnboardingFlow {

enum class OnboardingLink { passwordReset, termsOfService, privacyPolicy };

// The text as an address when it is an https one with a host, else empty.
QUrl httpsPageUrl(const QString& text);
// Empty when the key's value is not an https address with a host.
QUrl onboardingLinkUrl(OnboardingLink link);
// The desktop's browser unless one was set (tests, the application).
void setOnboardingWebBrowser(std::shared_ptr<Platform::WebBrowser> browser);
// False when the address is unusable or the browser refused; nothing is shown either way.
bool openOnboardingLink(OnboardingLink link);

class OnboardingLinks : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE static void openPasswordReset() { openOnboardingLink(OnboardingLink::passwordReset); }
    Q_INVOKABLE static void openTermsOfService() { openOnboardingLink(OnboardingLink::termsOfService); }
    Q_INVOKABLE static void openPrivacyPolicy() { openOnboardingLink(OnboardingLink::privacyPolicy); }
};

} // namespace OnboardingFlow
