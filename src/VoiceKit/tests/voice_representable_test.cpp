#include "VoiceKit/voice_providers.h"
#include "VoiceKit/voice_representable.h"
#include "VoiceKit/testing/test_voices.h"

#include <gtest/gtest.h>

#include <map>

using namespace voicekit;
using voicekit::testing::HashedVoice;

namespace {

TEST(VoiceIdentity, VoicesAreTheSameExactlyWhenTheirHashesAgree)
{
    const HashedVoice system(QStringLiteral("alex"), 1);
    const HashedVoice catalogue(QStringLiteral("alex"), 2);
    const HashedVoice renamed(QStringLiteral("other-id"), 1);

    EXPECT_TRUE(system.isDifferentVoice(catalogue)); // same id text, different hashes
    EXPECT_FALSE(system.isSameVoice(catalogue));
    EXPECT_TRUE(system.isSameVoice(renamed));
    EXPECT_FALSE(system.isDifferentVoice(renamed));
}

TEST(VoiceIdentity, AnAbsentVoiceIsNeverTheSame)
{
    const HashedVoice voice(QStringLiteral("alex"), 0);
    const VoiceRepresentable* none = nullptr;
    EXPECT_FALSE(voice.isSameVoice(none));
    EXPECT_TRUE(voice.isDifferentVoice(none));
}

TEST(VoiceIdentity, ListsCompareElementByElement)
{
    const HashedVoice a(QStringLiteral("a"), 1), b(QStringLiteral("b"), 2), aAgain(QStringLiteral("a2"), 1);
    EXPECT_TRUE(areSameVoices({&a, &b}, {&aAgain, &b}));
    EXPECT_FALSE(areSameVoices({&a, &b}, {&b, &a}));
    EXPECT_FALSE(areSameVoices({&a}, {&a, &b}));
    EXPECT_TRUE(areSameVoices({}, {}));
}

// A catalogue of named parts, each either unread or holding voices by id and alternate id.
enum class Part { defaultPart, free, featured };

QString partName(Part part)
{
    switch (part) {
    case Part::defaultPart:
        return QStringLiteral("default");
    case Part::free:
        return QStringLiteral("free");
    case Part::featured:
        return QStringLiteral("featured");
    }
    return {};
}

class PartsLookup final : public VoiceDomainLookupProviding<QString, Part>
{
public:
    std::map<Part, std::optional<QStringList>> parts;

    QString voice(const QString& id, const Part& domain) const override
    {
        const auto part = parts.at(domain);
        if (!part)
            throw VoiceLookupError::domainNotReady(partName(domain), id);
        if (!part->contains(id))
            throw VoiceLookupError::voiceNotFound(id);
        return partName(domain) + QLatin1Char('/') + id;
    }
    using VoiceDomainLookupProviding::voice;

    SignalPublisher voicesDidChangePublisher() override { return {}; }
    SignalPublisher voicesReadyPublisher() override { return {}; }
    bool isReady() const override { return false; }
    QCoro::Task<void> waitUntilReady() override { co_return; }
    QString voiceOrDefault(const QString&) const override { return {}; }
    QString voiceOrDefault(const QString&, const QString&) const override { return {}; }
    QString voice(const QString&) const override { return {}; }
    QString voice(const QString&, const QString&) const override { return {}; }
    QString offlineVoice(const QString&, const QString&) const override { return {}; }
    QString defaultVoice() const override { return {}; }
    QString defaultFreeVoice() const override { return {}; }
    QString defaultPremiumVoice() const override { return {}; }
    QString defaultBookSafeVoice() const override { return {}; }
    std::optional<QString> celebrityVoice() const override { return std::nullopt; }
    std::optional<QString> signatureVoice() const override { return std::nullopt; }
};

TEST(VoiceDomainLookup, TriesThePartsInOrder)
{
    PartsLookup lookup;
    lookup.parts[Part::defaultPart] = QStringList{QStringLiteral("ann")};
    lookup.parts[Part::free] = QStringList{QStringLiteral("bob"), QStringLiteral("ann")};

    EXPECT_EQ(lookup.voice(QStringLiteral("bob"), QList<Part>{Part::defaultPart, Part::free}),
              QStringLiteral("free/bob"));
    EXPECT_EQ(lookup.voice(QStringLiteral("ann"), QList<Part>{Part::free, Part::defaultPart}),
              QStringLiteral("free/ann"));
}

TEST(VoiceDomainLookup, AnUnreadPartEndsTheSearchEvenWhenALaterPartHasTheVoice)
{
    PartsLookup lookup;
    lookup.parts[Part::featured] = std::nullopt;
    lookup.parts[Part::free] = QStringList{QStringLiteral("bob")};
    try {
        lookup.voice(QStringLiteral("bob"), QList<Part>{Part::featured, Part::free});
        FAIL() << "expected domainNotReady";
    } catch (const VoiceLookupError& error) {
        EXPECT_EQ(error.kind(), VoiceLookupError::Kind::domainNotReady);
        EXPECT_EQ(error.id(), QStringLiteral("featured"));
        EXPECT_EQ(error.voiceID(), QStringLiteral("bob"));
    }
}

TEST(VoiceDomainLookup, NoPartWithTheVoiceGivesNotFoundWithTheRequestedID)
{
    PartsLookup lookup;
    lookup.parts[Part::defaultPart] = QStringList{};
    lookup.parts[Part::free] = QStringList{QStringLiteral("ann")};
    for (const QList<Part>& domains : {QList<Part>{Part::defaultPart, Part::free}, QList<Part>{}}) {
        try {
            lookup.voice(QStringLiteral("xyz"), domains);
            FAIL() << "expected voiceNotFound";
        } catch (const VoiceLookupError& error) {
            EXPECT_EQ(error.kind(), VoiceLookupError::Kind::voiceNotFound);
            EXPECT_EQ(error.id(), QStringLiteral("xyz"));
        }
    }
}

} // namespace
