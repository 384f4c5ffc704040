#include "OnboardingFlow/onboarding_service_types.h"

#include <QHashFunctions>

namespace OnboardingFlow {

OnboardingAuthInProgressMethod OnboardingAuthMethod::inProgressMethod() const
{
    if (std::holds_alternative<Apple>(value))
        return OnboardingAuthInProgressMethod::apple;
    if (std::holds_alternative<Google>(value))
        return OnboardingAuthInProgressMethod::google;
    return OnboardingAuthInProgressMethod::email;
}

size_t qHash(const OnboardingAudioDevice& device, size_t seed) noexcept
{
    return qHashMulti(seed, device.id, device.name, device.isDefault, device.isInternalMicrophone);
}

size_t qHash(const OnboardingVoice& voice, size_t seed) noexcept
{
    return qHashMulti(seed, voice.id, voice.name, voice.locale.name(), voice.previewURL.value_or(QUrl()),
                      voice.avatarURL.value_or(QUrl()), voice.subtitle.value_or(QString()), voice.isVerified);
}

} // namespace OnboardingFlow
