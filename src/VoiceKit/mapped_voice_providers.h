// mapVoices: an adopter of a voice contract answering with transformed voices. The wrappers keep
// nothing but the adopter and the transform; every call asks the adopter again and transforms each
// voice it returns exactly once (never an absent voice, never after an error).
#pragma once

#include "VoiceKit/voice_providers.h"

#include <functional>
#include <memory>
#include <type_traits>

namespace voicekit {

namespace detail {

template<typename T, typename V>
std::optional<T> mapOptional(const std::function<T(const V&)>& transform, const std::optional<V>& voice)
{
    if (!voice)
        return std::nullopt;
    return transform(*voice);
}

template<typename T, typename V>
QList<T> mapList(const std::function<T(const V&)>& transform, const QList<V>& voices)
{
    QList<T> mapped;
    mapped.reserve(voices.size());
    for (const V& voice : voices)
        mapped.append(transform(voice));
    return mapped;
}

template<typename T, typename V>
class MappedPersonalVoiceManaging final : public PersonalVoiceManaging<T>
{
public:
    MappedPersonalVoiceManaging(std::shared_ptr<PersonalVoiceManaging<V>> base, std::function<T(const V&)> transform)
        : m_base(std::move(base))
        , m_transform(std::move(transform))
    {
    }

    QCoro::Task<T> createPersonalVoice(vms::VMSCreateVoiceRequest request) override
    {
        V voice = co_await m_base->createPersonalVoice(std::move(request));
        co_return m_transform(voice);
    }

    QCoro::Task<T> editPersonalVoice(QString id, vms::VMSEditVoiceRequest request) override
    {
        V voice = co_await m_base->editPersonalVoice(std::move(id), std::move(request));
        co_return m_transform(voice);
    }

    QCoro::Task<void> removePersonalVoice(QString id) override { return m_base->removePersonalVoice(std::move(id)); }

private:
    const std::shared_ptr<PersonalVoiceManaging<V>> m_base;
    const std::function<T(const V&)> m_transform;
};

template<typename T, typename V>
class MappedFreeVoiceDefaultsProviding final : public FreeVoiceDefaultsProviding<T>
{
public:
    MappedFreeVoiceDefaultsProviding(std::shared_ptr<const FreeVoiceDefaultsProviding<V>> base,
                                     std::function<T(const V&)> transform)
        : m_base(std::move(base))
        , m_transform(std::move(transform))
    {
    }

    T defaultFreeVoice() const override { return m_transform(m_base->defaultFreeVoice()); }

private:
    const std::shared_ptr<const FreeVoiceDefaultsProviding<V>> m_base;
    const std::function<T(const V&)> m_transform;
};

template<typename T, typename V>
class MappedPremiumVoiceDefaultsProviding final : public PremiumVoiceDefaultsProviding<T>
{
public:
    MappedPremiumVoiceDefaultsProviding(std::shared_ptr<const PremiumVoiceDefaultsProviding<V>> base,
                                        std::function<T(const V&)> transform)
        : m_base(std::move(base))
        , m_transform(std::move(transform))
    {
    }

    T defaultPremiumVoice() const override { return m_transform(m_base->defaultPremiumVoice()); }
    T defaultBookSafeVoice() const override { return m_transform(m_base->defaultBookSafeVoice()); }
    std::optional<T> celebrityVoice() const override { return mapOptional(m_transform, m_base->celebrityVoice()); }
    std::optional<T> signatureVoice() const override { return mapOptional(m_transform, m_base->signatureVoice()); }

private:
    const std::shared_ptr<const PremiumVoiceDefaultsProviding<V>> m_base;
    const std::function<T(const V&)> m_transform;
};

template<typename T, typename V>
class MappedOnboardingVoiceDefaultsProviding final : public OnboardingVoiceDefaultsProviding<T>
{
public:
    MappedOnboardingVoiceDefaultsProviding(std::shared_ptr<OnboardingVoiceDefaultsProviding<V>> base,
                                           std::function<T(const V&)> transform)
        : m_base(std::move(base))
        , m_transform(std::move(transform))
    {
    }

    QCoro::Task<T> onboardingDefaultVoice(QString purpose) override
    {
        V voice = co_await m_base->onboardingDefaultVoice(std::move(purpose));
        co_return m_transform(voice);
    }

    QCoro::Task<std::optional<T>> onboardingVoice(QString purpose) override
    {
        std::optional<V> voice = co_await m_base->onboardingVoice(std::move(purpose));
        co_return mapOptional(m_transform, voice);
    }

    QCoro::Task<QList<T>> onboardingVoices(QString purpose) override
    {
        QList<V> voices = co_await m_base->onboardingVoices(std::move(purpose));
        co_return mapList(m_transform, voices);
    }

private:
    const std::shared_ptr<OnboardingVoiceDefaultsProviding<V>> m_base;
    const std::function<T(const V&)> m_transform;
};

template<typename T, typename V>
class MappedSimilarVoicesProviding final : public SimilarVoicesProviding<T>
{
public:
    MappedSimilarVoicesProviding(std::shared_ptr<const SimilarVoicesProviding<V>> base,
                                 std::function<T(const V&)> transform)
        : m_base(std::move(base))
        , m_transform(std::move(transform))
    {
    }

    QList<T> similarVoices(const QString& voiceID) const override
    {
        return mapList(m_transform, m_base->similarVoices(voiceID));
    }

private:
    const std::shared_ptr<const SimilarVoicesProviding<V>> m_base;
    const std::function<T(const V&)> m_transform;
};

template<typename T, typename V>
class MappedVoiceLookupProviding final : public VoiceLookupProviding<T>
{
public:
    MappedVoiceLookupProviding(std::shared_ptr<VoiceLookupProviding<V>> base, std::function<T(const V&)> transform)
        : m_base(std::move(base))
        , m_transform(std::move(transform))
    {
    }

    SignalPublisher voicesDidChangePublisher() override { return m_base->voicesDidChangePublisher(); }
    SignalPublisher voicesReadyPublisher() override { return m_base->voicesReadyPublisher(); }
    bool isReady() const override { return m_base->isReady(); }
    QCoro::Task<void> waitUntilReady() override { return m_base->waitUntilReady(); }
    T voiceOrDefault(const QString& id) const override { return m_transform(m_base->voiceOrDefault(id)); }
    T voiceOrDefault(const QString& id, const QString& purpose) const override
    {
        return m_transform(m_base->voiceOrDefault(id, purpose));
    }
    T voice(const QString& id) const override { return m_transform(m_base->voice(id)); }
    T voice(const QString& id, const QString& purpose) const override
    {
        return m_transform(m_base->voice(id, purpose));
    }
    T offlineVoice(const QString& id, const QString& purpose) const override
    {
        return m_transform(m_base->offlineVoice(id, purpose));
    }
    T defaultVoice() const override { return m_transform(m_base->defaultVoice()); }
    T defaultFreeVoice() const override { return m_transform(m_base->defaultFreeVoice()); }
    T defaultPremiumVoice() const override { return m_transform(m_base->defaultPremiumVoice()); }
    T defaultBookSafeVoice() const override { return m_transform(m_base->defaultBookSafeVoice()); }
    std::optional<T> celebrityVoice() const override { return mapOptional(m_transform, m_base->celebrityVoice()); }
    std::optional<T> signatureVoice() const override { return mapOptional(m_transform, m_base->signatureVoice()); }

private:
    const std::shared_ptr<VoiceLookupProviding<V>> m_base;
    const std::function<T(const V&)> m_transform;
};

template<typename F, typename V>
using Mapped = std::remove_cvref_t<std::invoke_result_t<F&, const V&>>;

} // namespace detail

template<typename V, typename F>
std::shared_ptr<PersonalVoiceManaging<detail::Mapped<F, V>>> mapVoices(std::shared_ptr<PersonalVoiceManaging<V>> base,
                                                                       F transform)
{
    using T = detail::Mapped<F, V>;
    return std::make_shared<detail::MappedPersonalVoiceManaging<T, V>>(std::move(base), std::move(transform));
}

template<typename V, typename F>
std::shared_ptr<FreeVoiceDefaultsProviding<detail::Mapped<F, V>>> mapVoices(
    std::shared_ptr<const FreeVoiceDefaultsProviding<V>> base, F transform)
{
    using T = detail::Mapped<F, V>;
    return std::make_shared<detail::MappedFreeVoiceDefaultsProviding<T, V>>(std::move(base), std::move(transform));
}

template<typename V, typename F>
std::shared_ptr<PremiumVoiceDefaultsProviding<detail::Mapped<F, V>>> mapVoices(
    std::shared_ptr<const PremiumVoiceDefaultsProviding<V>> base, F transform)
{
    using T = detail::Mapped<F, V>;
    return std::make_shared<detail::MappedPremiumVoiceDefaultsProviding<T, V>>(std::move(base), std::move(transform));
}

template<typename V, typename F>
std::shared_ptr<OnboardingVoiceDefaultsProviding<detail::Mapped<F, V>>> mapVoices(
    std::shared_ptr<OnboardingVoiceDefaultsProviding<V>> base, F transform)
{
    using T = detail::Mapped<F, V>;
    return std::make_shared<detail::MappedOnboardingVoiceDefaultsProviding<T, V>>(std::move(base),
                                                                                  std::move(transform));
}

template<typename V, typename F>
std::shared_ptr<SimilarVoicesProviding<detail::Mapped<F, V>>> mapVoices(
    std::shared_ptr<const SimilarVoicesProviding<V>> base, F transform)
{
    using T = detail::Mapped<F, V>;
    return std::make_shared<detail::MappedSimilarVoicesProviding<T, V>>(std::move(base), std::move(transform));
}

template<typename V, typename F>
std::shared_ptr<VoiceLookupProviding<detail::Mapped<F, V>>> mapVoices(std::shared_ptr<VoiceLookupProviding<V>> base,
                                                                      F transform)
{
    using T = detail::Mapped<F, V>;
    return std::make_shared<detail::MappedVoiceLookupProviding<T, V>>(std::move(base), std::move(transform));
}

// Never finds a similar voice.
template<typename V>
class EmptySimilarVoicesProvider final : public SimilarVoicesProviding<V>
{
public:
    QList<V> similarVoices(const QString&) const override { return {}; }
};

} // namespace voicekit
