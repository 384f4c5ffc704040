#include "OnboardingAdapters/app_onboarding_voice_service.h"

#include "VoiceKit/voice_sample.h"

#include <QRegularExpression>
#include <QSizeF>

#include <utility>

namespace vorela {

using OnboardingFlow::OnboardingVoice;

AppOnboardingVoiceService::AppOnboardingVoiceService(Dependencies dependencies)
    : m_dependencies(std::move(dependencies))
{
}

OnboardingVoice AppOnboardingVoiceService::onboardingVoice(const voicekit::VoiceRepresentable& voice)
{
    OnboardingVoice out;
    out.id = voice.id();
    const QString trimmed = voice.name().trimmed();
    const qsizetype space = trimmed.indexOf(QRegularExpression(QStringLiteral("\\s")));
    out.name = space < 0 ? trimmed : trimmed.left(space);
    out.locale = QLocale(voice.locale().identifier());
    out.previewURL = voice.sample().remoteURL();
    out.avatarURL = voice.avatarURL(QSizeF(260, 260));
    if (!out.avatarURL)
        out.avatarURL = voice.avatarURL();
    out.subtitle = voice.description();
    if (!out.subtitle) {
        const QString language = voice.locale().nativeLanguageDisplayName();
        if (!language.isEmpty())
            out.subtitle = language;
    }
    out.isVerified = voice.hasVerifiedBadge();
    return out;
}

QCoro::Task<QList<OnboardingVoice>> AppOnboardingVoiceService::recommendedVoices()
{
    const Dependencies dependencies = m_dependencies;
    co_await dependencies.onceAllDomainsRead();
    QList<voicekit::VoiceRef> voices = dependencies.featuredVoices();
    if (voices.isEmpty())
        voices = dependencies.defaultVoices();
    QList<OnboardingVoice> out;
    for (const voicekit::VoiceRef& voice : voices.first(std::min(voices.size(), recommendedCount))) {
        if (voice)
            out.push_back(onboardingVoice(*voice));
    }
    co_return out;
}

QCoro::Task<OnboardingVoice> AppOnboardingVoiceService::voicesForSetup()
{
    const Dependencies dependencies = m_dependencies;
    co_await dependencies.onceAllDomainsRead();
    const voicekit::VoiceRef voice = dependencies.defaultPremiumVoice();
    co_return voice ? onboardingVoice(*voice) : OnboardingVoice{};
}

} // namespace vorela
