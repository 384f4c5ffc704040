#include "VMS/store_voice_observable.h"

#include <gtest/gtest.h>

using vms::VMSScope;
using vms::VMSStoreVoiceObservable;
using vms::VMSVoice;

namespace {

QList<VMSVoice> listNamed(const QString& id)
{
    VMSVoice voice = VMSVoice::sample();
    voice.id = id;
    return {voice};
}

TEST(VoiceObservableTest, StartsEmptyAndNotReady)
{
    const VMSStoreVoiceObservable observable;
    EXPECT_TRUE(observable.voices.value().isEmpty());
    EXPECT_TRUE(observable.featuredVoices.value().isEmpty());
    EXPECT_TRUE(observable.onboardingVoices.value().isEmpty());
    EXPECT_TRUE(observable.personalVoices.value().isEmpty());
    EXPECT_TRUE(observable.otherVoices.value().isEmpty());
    EXPECT_FALSE(observable.isInitialized.value());
    EXPECT_FALSE(observable.isInSyncWithRemote.value());
}

TEST(VoiceObservableTest, EachScopeReplacesOnlyItsOwnList)
{
    struct Case
    {
        VMSScope scope;
        fdn::CurrentValueSubject<QList<VMSVoice>> VMSStoreVoiceObservable::*list;
    };
    const std::vector<Case> cases = {
        {VMSScope::defaultScope(), &VMSStoreVoiceObservable::voices},
        {VMSScope::custom(QStringLiteral("reader-app")), &VMSStoreVoiceObservable::voices},
        {VMSScope::recommended(), &VMSStoreVoiceObservable::featuredVoices},
        {VMSScope::onboarding(), &VMSStoreVoiceObservable::onboardingVoices},
        {vms::personalScope(), &VMSStoreVoiceObservable::personalVoices},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scope.rawValue().toStdString());
        VMSStoreVoiceObservable observable;
        observable.setVoices(listNamed(QStringLiteral("x")), c.scope);
        EXPECT_EQ((observable.*c.list).value(), listNamed(QStringLiteral("x")));
        int filled = 0;
        for (auto* list :
             {&observable.voices, &observable.featuredVoices, &observable.onboardingVoices, &observable.personalVoices})
            filled += list->value().isEmpty() ? 0 : 1;
        EXPECT_EQ(filled, 1);
        EXPECT_TRUE(observable.otherVoices.value().isEmpty());
    }
}

TEST(VoiceObservableTest, OtherScopesKeepTheirEntryEvenWhenEmptied)
{
    VMSStoreVoiceObservable observable;
    const auto kids = VMSScope::custom(QStringLiteral("reader-app:kids"));
    observable.setVoices(listNamed(QStringLiteral("a")), kids);
    observable.setVoices(listNamed(QStringLiteral("b")), VMSScope::custom(QStringLiteral("other")));
    observable.setVoices({}, kids);
    const auto others = observable.otherVoices.value();
    EXPECT_EQ(others.size(), 2);
    ASSERT_TRUE(others.contains(kids));
    EXPECT_TRUE(others.value(kids).isEmpty());
    EXPECT_TRUE(observable.voices.value().isEmpty());
}

} // namespace
