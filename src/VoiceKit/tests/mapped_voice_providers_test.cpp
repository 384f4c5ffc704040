#include "Foundation/testing/run.h"
#include "VoiceKit/mapped_voice_providers.h"

#include <gtest/gtest.h>

using namespace voicekit;
using fdn::testing::runTask;

namespace {

// Voices are ints in the bases and texts after the transform, which counts its calls.
struct CountingTransform
{
    std::shared_ptr<int> calls = std::make_shared<int>(0);
    QString operator()(const int& voice) const
    {
        ++*calls;
        return QStringLiteral("v%1").arg(voice);
    }
};

class Premium final : public PremiumVoiceDefaultsProviding<int>
{
public:
    std::optional<int> celebrity;
    int defaultPremiumVoice() const override { return 1; }
    int defaultBookSafeVoice() const override { return 2; }
    std::optional<int> celebrityVoice() const override { return celebrity; }
    std::optional<int> signatureVoice() const override { return std::nullopt; }
};

TEST(MappedPremiumVoiceDefaults, TransformsPresentVoicesOnly)
{
    auto base = std::make_shared<Premium>();
    CountingTransform transform;
    const auto mapped = mapVoices(std::shared_ptr<const PremiumVoiceDefaultsProviding<int>>(base), transform);

    EXPECT_EQ(mapped->celebrityVoice(), std::nullopt);
    EXPECT_EQ(mapped->signatureVoice(), std::nullopt);
    EXPECT_EQ(*transform.calls, 0);

    EXPECT_EQ(mapped->defaultPremiumVoice(), QStringLiteral("v1"));
    EXPECT_EQ(mapped->defaultBookSafeVoice(), QStringLiteral("v2"));
    base->celebrity = 7; // asked again on every call
    EXPECT_EQ(mapped->celebrityVoice(), QStringLiteral("v7"));
    EXPECT_EQ(*transform.calls, 3);
}

class Similar final : public SimilarVoicesProviding<int>
{
public:
    QList<int> similarVoices(const QString& voiceID) const override
    {
        return voiceID == QLatin1String("known") ? QList<int>{3, 1, 3} : QList<int>{};
    }
};

TEST(MappedSimilarVoices, KeepsOrderAndCount)
{
    CountingTransform transform;
    const auto mapped = mapVoices(std::shared_ptr<const SimilarVoicesProviding<int>>(std::make_shared<Similar>()),
                                  transform);
    EXPECT_EQ(mapped->similarVoices(QStringLiteral("known")),
              (QList<QString>{QStringLiteral("v3"), QStringLiteral("v1"), QStringLiteral("v3")}));
    EXPECT_TRUE(mapped->similarVoices(QStringLiteral("unknown")).isEmpty());
    EXPECT_EQ(*transform.calls, 3);
}

TEST(EmptySimilarVoicesProvider, FindsNothingForAnyID)
{
    const EmptySimilarVoicesProvider<int> provider;
    for (const QString& id : {QString(), QStringLiteral("ann"), QStringLiteral(".*")})
        EXPECT_TRUE(provider.similarVoices(id).isEmpty());
}

class Free final : public FreeVoiceDefaultsProviding<int>
{
public:
    int defaultFreeVoice() const override { return 9; }
};

TEST(MappedFreeVoiceDefaults, TransformsTheDefault)
{
    const auto mapped = mapVoices(std::shared_ptr<const FreeVoiceDefaultsProviding<int>>(std::make_shared<Free>()),
                                  CountingTransform{});
    EXPECT_EQ(mapped->defaultFreeVoice(), QStringLiteral("v9"));
}

class Onboarding final : public OnboardingVoiceDefaultsProviding<int>
{
public:
    QStringList purposes;
    QCoro::Task<int> onboardingDefaultVoice(QString purpose) override
    {
        purposes.append(purpose);
        co_return 4;
    }
    QCoro::Task<std::optional<int>> onboardingVoice(QString purpose) override
    {
        purposes.append(purpose);
        co_return purpose == QLatin1String("en") ? std::optional<int>(5) : std::nullopt;
    }
    QCoro::Task<QList<int>> onboardingVoices(QString purpose) override
    {
        purposes.append(purpose);
        co_return QList<int>{6, 5};
    }
};

TEST(MappedOnboardingVoiceDefaults, AwaitsTheBaseAndPassesTheArgumentOn)
{
    auto base = std::make_shared<Onboarding>();
    CountingTransform transform;
    const auto mapped = mapVoices(std::shared_ptr<OnboardingVoiceDefaultsProviding<int>>(base), transform);

    EXPECT_EQ(runTask(mapped->onboardingDefaultVoice(QStringLiteral("en"))), QStringLiteral("v4"));
    EXPECT_EQ(runTask(mapped->onboardingVoice(QStringLiteral("en"))), QStringLiteral("v5"));
    EXPECT_EQ(runTask(mapped->onboardingVoice(QStringLiteral("fr"))), std::nullopt);
    EXPECT_EQ(runTask(mapped->onboardingVoices(QStringLiteral("de"))),
              (QList<QString>{QStringLiteral("v6"), QStringLiteral("v5")}));
    EXPECT_EQ(base->purposes,
              (QStringList{QStringLiteral("en"), QStringLiteral("en"), QStringLiteral("fr"), QStringLiteral("de")}));
    EXPECT_EQ(*transform.calls, 4);
}

class Personal final : public PersonalVoiceManaging<int>
{
public:
    QStringList removed;
    QCoro::Task<int> createPersonalVoice(vms::VMSCreateVoiceRequest) override { co_return 11; }
    QCoro::Task<int> editPersonalVoice(QString id, vms::VMSEditVoiceRequest) override
    {
        if (id.isEmpty())
            throw VoiceLookupError::voiceNotFound(id);
        co_return 12;
    }
    QCoro::Task<void> removePersonalVoice(QString id) override
    {
        removed.append(id);
        co_return;
    }
};

TEST(MappedPersonalVoiceManaging, TransformsCreatedAndEditedVoicesAndPassesErrorsOn)
{
    auto base = std::make_shared<Personal>();
    CountingTransform transform;
    const auto mapped = mapVoices(std::shared_ptr<PersonalVoiceManaging<int>>(base), transform);

    EXPECT_EQ(runTask(mapped->createPersonalVoice({})), QStringLiteral("v11"));
    EXPECT_EQ(runTask(mapped->editPersonalVoice(QStringLiteral("mine"), {})), QStringLiteral("v12"));
    EXPECT_THROW(runTask(mapped->editPersonalVoice(QString(), {})), VoiceLookupError);
    runTask(mapped->removePersonalVoice(QStringLiteral("mine")));
    EXPECT_EQ(base->removed, QStringList{QStringLiteral("mine")});
    EXPECT_EQ(*transform.calls, 2);
}

class Lookup final : public VoiceLookupProviding<int>
{
public:
    int changeSubscriptions = 0;
    bool ready = false;

    SignalPublisher voicesDidChangePublisher() override
    {
        return [this](std::function<void()> signal) {
            ++changeSubscriptions;
            signal();
            return fdn::Subscription();
        };
    }
    SignalPublisher voicesReadyPublisher() override { return {}; }
    bool isReady() const override { return ready; }
    QCoro::Task<void> waitUntilReady() override
    {
        ready = true;
        co_return;
    }
    int voiceOrDefault(const QString& id) const override { return id == QLatin1String("ann") ? 1 : 0; }
    int voiceOrDefault(const QString& id, const QString&) const override { return voiceOrDefault(id); }
    int voice(const QString& id) const override
    {
        if (id != QLatin1String("ann"))
            throw VoiceLookupError::voiceNotFound(id);
        return 1;
    }
    int voice(const QString&, const QString& purpose) const override
    {
        throw VoiceLookupError::domainNotReady(QStringLiteral("free"), purpose);
    }
    int offlineVoice(const QString&, const QString&) const override { return 8; }
    int defaultVoice() const override { return 0; }
    int defaultFreeVoice() const override { return 8; }
    int defaultPremiumVoice() const override { return 0; }
    int defaultBookSafeVoice() const override { return 2; }
    std::optional<int> celebrityVoice() const override { return 3; }
    std::optional<int> signatureVoice() const override { return std::nullopt; }
};

TEST(MappedVoiceLookup, TransformsEveryVoiceAnswer)
{
    auto base = std::make_shared<Lookup>();
    const auto mapped = mapVoices(std::shared_ptr<VoiceLookupProviding<int>>(base), CountingTransform{});

    EXPECT_EQ(mapped->voice(QStringLiteral("ann")), QStringLiteral("v1"));
    EXPECT_EQ(mapped->voiceOrDefault(QStringLiteral("nobody")), QStringLiteral("v0"));
    EXPECT_EQ(mapped->voiceOrDefault(QStringLiteral("ann"), QStringLiteral("menu")), QStringLiteral("v1"));
    EXPECT_EQ(mapped->offlineVoice(QStringLiteral("ann"), QStringLiteral("menu")), QStringLiteral("v8"));
    EXPECT_EQ(mapped->defaultFreeVoice(), QStringLiteral("v8"));
    EXPECT_EQ(mapped->defaultBookSafeVoice(), QStringLiteral("v2"));
    EXPECT_EQ(mapped->celebrityVoice(), QStringLiteral("v3"));
    EXPECT_EQ(mapped->signatureVoice(), std::nullopt);
}

TEST(MappedVoiceLookup, PassesLookupErrorsOnWithoutTransforming)
{
    CountingTransform transform;
    const auto mapped = mapVoices(std::shared_ptr<VoiceLookupProviding<int>>(std::make_shared<Lookup>()), transform);
    try {
        mapped->voice(QStringLiteral("xyz"));
        FAIL() << "expected voiceNotFound";
    } catch (const VoiceLookupError& error) {
        EXPECT_EQ(error.kind(), VoiceLookupError::Kind::voiceNotFound);
        EXPECT_EQ(error.id(), QStringLiteral("xyz"));
    }
    try {
        mapped->voice(QStringLiteral("xyz"), QStringLiteral("menu"));
        FAIL() << "expected domainNotReady";
    } catch (const VoiceLookupError& error) {
        EXPECT_EQ(error.kind(), VoiceLookupError::Kind::domainNotReady);
        EXPECT_EQ(error.id(), QStringLiteral("free"));
        EXPECT_EQ(error.voiceID(), QStringLiteral("menu"));
    }
    EXPECT_EQ(*transform.calls, 0);
}

TEST(MappedVoiceLookup, ForwardsReadinessAndSignalsUnchanged)
{
    auto base = std::make_shared<Lookup>();
    const auto mapped = mapVoices(std::shared_ptr<VoiceLookupProviding<int>>(base), CountingTransform{});

    int signals = 0;
    const fdn::Subscription subscription = mapped->voicesDidChangePublisher()([&] { ++signals; });
    EXPECT_EQ(signals, 1);
    EXPECT_EQ(base->changeSubscriptions, 1);

    EXPECT_FALSE(mapped->isReady());
    runTask(mapped->waitUntilReady());
    EXPECT_TRUE(mapped->isReady());
}

} // namespace
