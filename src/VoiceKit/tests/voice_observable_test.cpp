#include "VoiceKit/voice_observable.h"
#include "list_voices.h"

#include <gtest/gtest.h>

using namespace voicekit;
using voicekit::testing::idsOf;
using voicekit::testing::listVoice;

TEST(VoiceObservable, StartsWithSevenEmptyListsAndKeepsItsSettings)
{
    VoiceObservable observable(QStringLiteral("menu"), {QStringLiteral("kids")},
                               VoiceFilter([](const VoiceRepresentable& voice) { return voice.isPremium(); }));

    EXPECT_EQ(observable.itemID(), QStringLiteral("menu"));
    EXPECT_EQ(observable.involvedCollections(), QStringList{QStringLiteral("kids")});
    ASSERT_TRUE(observable.filter().has_value());
    EXPECT_TRUE((*observable.filter())(*listVoice(QStringLiteral("p"), QStringLiteral("en"), true)));
    for (const VoiceList* list :
         {&observable.recentVoices(), &observable.featuredVoices(), &observable.personalVoices(),
          &observable.favoriteVoices(), &observable.freeVoices(), &observable.voices()})
        EXPECT_TRUE(list->isEmpty());
    EXPECT_TRUE(observable.collections().isEmpty());
}

// Observers hear of a change before the property holds it: the object first, then the property.
TEST(VoiceObservable, AnnouncesEachAssignmentBeforeStoringIt)
{
    VoiceObservable observable(QStringLiteral("*"), {}, std::nullopt);
    QStringList events;
    auto will = observable.objectWillChange(
        [&] { events.append(QStringLiteral("will:") + QString::number(observable.voices().size())); });
    auto values = observable.voicesPublisher()([&](const VoiceList& list) {
        events.append(QStringLiteral("value:") + idsOf(list).join(QLatin1Char(',')) + QStringLiteral(" held:")
                      + QString::number(observable.voices().size()));
    });

    observable.setVoices({listVoice(QStringLiteral("a")), listVoice(QStringLiteral("b"))});
    observable.setFreeVoices({listVoice(QStringLiteral("f"))});

    const QStringList expected{QStringLiteral("value: held:0"), QStringLiteral("will:0"),
                               QStringLiteral("value:a,b held:0"), QStringLiteral("will:2")};
    EXPECT_EQ(events, expected);
    EXPECT_EQ(idsOf(observable.voices()), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

TEST(VoiceObservable, EndedSubscriptionHearsNothingAndMayOutliveTheObject)
{
    auto observable = std::make_shared<VoiceObservable>(QStringLiteral("*"), QStringList(), std::nullopt);
    int calls = 0;
    fdn::Subscription subscription = observable->featuredVoicesPublisher()([&](const VoiceList&) { ++calls; });
    subscription.cancel();
    observable->setFeaturedVoices({listVoice(QStringLiteral("a"))});
    EXPECT_EQ(calls, 1);

    fdn::Subscription late = observable->collectionsPublisher()([](const VoiceCollections&) {});
    observable.reset();
    late.cancel();
}

TEST(VoiceObservable, PlaceholderServesNoItem)
{
    const auto observable = VoiceObservable::placeholder();
    EXPECT_EQ(observable->itemID(), QStringLiteral("*"));
    EXPECT_TRUE(observable->involvedCollections().isEmpty());
    EXPECT_FALSE(observable->filter().has_value());
}
