// How defaults, look-ups, similar voices and personal voices are obtained from a catalogue.
// Each contract is generic over the voice type its adopter answers with.
#pragma once

#include "Foundation/value.h"
#include "VMSCore/voice_requests.h"
#include "VMSCore/locale.h"
#include "VoiceKit/voice_lookup_error.h"
#include "VoiceKit/voice_representable.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace voicekit {

// Subscribing hands the callback every signal until the subscription ends.
using SignalPublisher = std::function<fdn::Subscription(std::function<void()>)>;

template<typename V>
class PersonalVoiceManaging
{
public:
    using Voice = V;
    virtual ~PersonalVoiceManaging() = default;

    virtual QCoro::Task<Voice> createPersonalVoice(vms::VMSCreateVoiceRequest request) = 0;
    virtual QCoro::Task<Voice> editPersonalVoice(QString id, vms::VMSEditVoiceRequest request) = 0;
    virtual QCoro::Task<void> removePersonalVoice(QString id) = 0;
};

template<typename V>
class FreeVoiceDefaultsProviding
{
public:
    using Voice = V;
    virtual ~FreeVoiceDefaultsProviding() = default;

    virtual Voice defaultFreeVoice() const = 0;
};

template<typename V>
class PremiumVoiceDefaultsProviding
{
public:
    using Voice = V;
    virtual ~PremiumVoiceDefaultsProviding() = default;

    virtual Voice defaultPremiumVoice() const = 0;
    virtual Voice defaultBookSafeVoice() const = 0;
    virtual std::optional<Voice> celebrityVoice() const = 0;
    virtual std::optional<Voice> signatureVoice() const = 0;
};

template<typename V>
class VoiceDefaultsProviding : public virtual FreeVoiceDefaultsProviding<V>,
                               public virtual PremiumVoiceDefaultsProviding<V>
{
public:
    using Voice = V;

    virtual Voice defaultVoice() const = 0;
};

template<typename V>
class SimilarVoicesProviding
{
public:
    using Voice = V;
    virtual ~SimilarVoicesProviding() = default;

    virtual QList<Voice> similarVoices(const QString& voiceID) const = 0;
};

// The argument names what the onboarding voice is for, such as a language code.
template<typename V>
class OnboardingVoiceDefaultsProviding
{
public:
    using Voice = V;
    virtual ~OnboardingVoiceDefaultsProviding() = default;

    virtual QCoro::Task<Voice> onboardingDefaultVoice(QString purpose) = 0;
    virtual QCoro::Task<std::optional<Voice>> onboardingVoice(QString purpose) = 0;
    virtual QCoro::Task<QList<Voice>> onboardingVoices(QString purpose) = 0;
};

// Adopted by reference types only. The further `purpose` argument of some look-ups names the
// asking feature; it never changes the answer.
template<typename V>
class VoiceLookupProviding : public VoiceDefaultsProviding<V>
{
public:
    using Voice = V;

    // A new subscriber receives one signal at once.
    virtual SignalPublisher voicesDidChangePublisher() = 0;
    // One signal, once every catalogue part has been read; at once for a late subscriber.
    virtual SignalPublisher voicesReadyPublisher() = 0;
    virtual bool isReady() const = 0;
    virtual QCoro::Task<void> waitUntilReady() = 0;
    virtual Voice voiceOrDefault(const QString& id) const = 0;
    virtual Voice voiceOrDefault(const QString& id, const QString& purpose) const = 0;
    // Throw VoiceLookupError.
    virtual Voice voice(const QString& id) const = 0;
    virtual Voice voice(const QString& id, const QString& purpose) const = 0;
    virtual Voice offlineVoice(const QString& id, const QString& purpose) const = 0;
};

template<typename V, typename D>
class VoiceDomainLookupProviding : public VoiceLookupProviding<V>
{
public:
    using Voice = V;
    using Domain = D;
    using VoiceLookupProviding<V>::voice;
    static_assert(!std::is_same_v<D, QString>, "a text domain would clash with the purpose overloads");

    // Throws domainNotReady before the part has been read, voiceNotFound without such a voice.
    virtual Voice voice(const QString& id, const Domain& domain) const = 0;

    // A part not read yet ends the search at once, even if a later part holds the voice.
    virtual Voice voice(const QString& id, const QList<Domain>& domains) const
    {
        for (const Domain& domain : domains) {
            try {
                return voice(id, domain);
            } catch (const VoiceLookupError& error) {
                if (error.kind() == VoiceLookupError::Kind::domainNotReady)
                    throw;
            }
        }
        throw VoiceLookupError::voiceNotFound(id);
    }
};

class VoiceObservable;
class VoiceSectionsObservable;

// A named collection a sections list may show; `custom` carries its collection id.
struct VoiceCollection
{
    enum class Kind { custom, defaultVoices, free, recent, featured, personal, favorite };

    Kind kind = Kind::defaultVoices;
    QString customID;

    bool operator==(const VoiceCollection&) const = default;
};

using VoiceFilter = std::function<bool(const VoiceRepresentable&)>;

// Adopted by reference types only. Every member hands out a new observable that the provider
// keeps current for as long as the caller holds it.
class VoiceObservableProviding
{
public:
    virtual ~VoiceObservableProviding() = default;

    // For no particular picker item ("*"), no collections, no filter.
    virtual QCoro::Task<std::shared_ptr<VoiceObservable>> voiceObservable() = 0;
    virtual QCoro::Task<std::shared_ptr<VoiceObservable>> voiceObservable(QString itemID) = 0;
    virtual QCoro::Task<std::shared_ptr<VoiceObservable>> voiceObservable(QString itemID, VoiceFilter filter) = 0;
    virtual QCoro::Task<std::shared_ptr<VoiceSectionsObservable>> voiceSectionsObservable(
        QString itemID, QList<VoiceCollection> collections, vms::Language priorityLanguage,
        std::optional<VoiceFilter> filter) = 0;
};

} // namespace voicekit
