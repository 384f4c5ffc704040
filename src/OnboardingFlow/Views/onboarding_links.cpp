#include "OnboardingFlow/Views/onboarding_links.h"

#include "Foundation/bundle.h"
#include "Foundation/log.h"
#include "Platform/Browser/system_web_browser.h"

#include <array>
#include <mutex>

namespace OnboardingFlow {
namespace {

std::shared_ptr<Platform::WebBrowser>& browser()
{
    static std::shared_ptr<Platform::WebBrowser> value = std::make_shared<Platform::SystemWebBrowser>();
    return value;
}

} // namespace

QUrl httpsPageUrl(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return {};
    return url;
}

QUrl onboardingLinkUrl(OnboardingLink link)
{
    static const std::array<QUrl, 3> urls = {
        httpsPageUrl(fdn::Bundle::configValue(QStringLiteral("ONBOARDING_PASSWORD_RESET_URL"))),
        httpsPageUrl(fdn::Bundle::configValue(QStringLiteral("TERMS_OF_SERVICE_URL"))),
        httpsPageUrl(fdn::Bundle::configValue(QStringLiteral("PRIVACY_POLICY_URL"))),
    };
    return urls[static_cast<std::size_t>(link)];
}

void setOnboardingWebBrowser(std::shared_ptr<Platform::WebBrowser> value)
{
    browser() = std::move(value);
}

bool openOnboardingLink(OnboardingLink link)
{
    const QUrl url = onboardingLinkUrl(link);
    if (url.isEmpty() || !browser()) {
        fdn::Logger(QStringLiteral("com.vorela.ai-assistant.OnboardingLinks"))
            .warning(QStringLiteral("an onboarding link's build key is not an https address; it stays closed"));
        return false;
    }
    return browser()->open(url);
}

} // namespace OnboardingFlow
