#include "AppUI/app_ui_container.h"

#include <gtest/gtest.h>

namespace AppUI {
namespace {

class SampleVoices final : public VoiceProviding
{
public:
    explicit SampleVoices(int tag) : tag(tag) {}
    QList<AppVoice> voices() const override { return AppVoice::sampleVoices(); }
    fdn::Subscription onVoices(Sink<QList<AppVoice>>) override { return {}; }
    QList<AppVoice> featuredVoices() const override { return {}; }
    fdn::Subscription onFeaturedVoices(Sink<QList<AppVoice>>) override { return {}; }
    int tag;
};

TEST(UIContainerTest, EveryResolutionRunsTheFactoryAgain)
{
    UIContainer container;
    int built = 0;
    container.registerFactory(UIContainer::voiceProvider, [&built]() -> std::shared_ptr<VoiceProviding> {
        return std::make_shared<SampleVoices>(++built);
    });
    const auto first = container.resolve(UIContainer::voiceProvider);
    const auto second = container.resolve(UIContainer::voiceProvider);
    EXPECT_NE(first, second);
    EXPECT_EQ(built, 2);
    EXPECT_EQ(first->voices().size(), 6);
}

TEST(UIContainerTest, RegisteringAgainReplacesTheFactory)
{
    UIContainer container;
    container.registerFactory(UIContainer::voiceProvider,
                              []() -> std::shared_ptr<VoiceProviding> { return std::make_shared<SampleVoices>(1); });
    container.registerFactory(UIContainer::voiceProvider,
                              []() -> std::shared_ptr<VoiceProviding> { return std::make_shared<SampleVoices>(2); });
    UIInjected<VoiceProviding> injected(UIContainer::voiceProvider, container);
    EXPECT_EQ(static_cast<SampleVoices&>(*injected).tag, 2);
}

TEST(UIContainerDeathTest, AnUnregisteredEntryStopsOnFirstResolutionOnly)
{
    UIContainer container;
    container.registerFactory(UIContainer::voiceProvider,
                              []() -> std::shared_ptr<VoiceProviding> { return std::make_shared<SampleVoices>(1); });
    EXPECT_FALSE(container.isRegistered(QStringLiteral("preferences")));
    EXPECT_DEATH((void)container.resolve(UIContainer::preferences), "");
    EXPECT_TRUE(container.resolve(UIContainer::voiceProvider));
}

TEST(SupportedBrowserTest, RawValuesMatchExactly)
{
    EXPECT_EQ(supportedBrowserFromRawValue(QStringLiteral("Safari")), SupportedBrowser::safari);
    EXPECT_EQ(supportedBrowserFromRawValue(QStringLiteral("safari")), std::nullopt);
    EXPECT_EQ(supportedBrowserFromRawValue(QStringLiteral("Chrome")), std::nullopt);
    EXPECT_EQ(rawValue(SupportedBrowser::edge), QStringLiteral("Microsoft Edge"));
}

} // namespace
} // namespace AppUI
