#include "VMS/store_voice_observable.h"

namespace vms {

const VMSScope& personalScope()
{
    static const VMSScope scope = VMSScope::fromRawValue(QStringLiteral("reader-app:personal"));
    return scope;
}

void VMSStoreVoiceObservable::setVoices(Voices list, const VMSScope& scope)
{
    if (scope == VMSScope::defaultScope())
        voices.send(std::move(list));
    else if (scope == VMSScope::recommended())
        featuredVoices.send(std::move(list));
    else if (scope == VMSScope::onboarding())
        onboardingVoices.send(std::move(list));
    else if (scope == personalScope())
        personalVoices.send(std::move(list));
    else {
        auto others = otherVoices.value();
        others.insert(scope, std::move(list));
        otherVoices.send(std::move(others));
    }
}

} // namespace vms
