#pragma once

// The store's lists as the user interface sees them: one published list per well-known scope, a
// map for any other scope, and mirrors of the store's readiness flags. Each property delivers
// every value it is given, its current one first to a new subscriber.

#include "Foundation/value.h"
#include "VMSCore/scope.h"
#include "VMSCore/voice.h"

#include <QHash>
#include <QList>

namespace vms {

// The signed-in user's own voices: the custom scope "reader-app:personal".
const VMSScope& personalScope();

class VMSStoreVoiceObservable
{
public:
    using Voices = QList<VMSVoice>;

    fdn::CurrentValueSubject<Voices> voices{{}};
    fdn::CurrentValueSubject<Voices> featuredVoices{{}};
    fdn::CurrentValueSubject<Voices> onboardingVoices{{}};
    fdn::CurrentValueSubject<Voices> personalVoices{{}};
    fdn::CurrentValueSubject<QHash<VMSScope, Voices>> otherVoices{{}};
    fdn::CurrentValueSubject<bool> isInitialized{false};
    fdn::CurrentValueSubject<bool> isInSyncWithRemote{false};

    // Replaces the scope's list whole; never removes an entry of `otherVoices`.
    void setVoices(Voices list, const VMSScope& scope);
};

} // namespace vms
