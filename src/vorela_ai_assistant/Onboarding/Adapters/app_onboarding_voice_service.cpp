#include "Onboarding/Adapters/app_onboarding_voice_service.h"

#include "VoiceKit/voice_representable.h"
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
    // A person's first name; a system voice is named by its language and accent
    // ("English (America)"), whose first word alone would name every voice of the language alike.
    out.name = space < 0 || voicekit::isSystemVoice(&voice) ? trimmed : trimmed.left(space);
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
    // A catalogue without voices was not reached yet, or not at all: ask it again; what it
    // answers comes as a change.
    if (voices.isEmpty() && dependencies.refreshCatalog)
        dependencies.refreshCatalog();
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

fdn::AsyncStream<std::monostate> AppOnboardingVoiceService::voicesChanged()
{
    auto [stream, continuation] = fdn::makeStream<std::monostate>();
    if (!m_dependencies.changes) {
        continuation.finish();
        return std::move(stream);
    }
    auto subscription = std::make_shared<fdn::Subscription>(
        m_dependencies.changes([continuation] { continuation.yield(std::monostate{}); }));
    continuation.onTermination([subscription](fdn::Termination) { subscription->cancel(); });
    return std::move(stream);
}

} // namespace vorela
