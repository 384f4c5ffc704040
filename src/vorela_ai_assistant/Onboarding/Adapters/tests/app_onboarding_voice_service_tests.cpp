// The voice steps' list adapter over scripted catalogue lists.
#include "Onboarding/Adapters/app_onboarding_voice_service.h"

#include "VoiceKit/testing/test_voices.h"
#include "VoiceKit/voice_sample.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

using fdn::testing::runTask;
using OnboardingFlow::OnboardingVoice;

class CatalogueVoice final : public voicekit::testing::TestVoice
{
public:
    CatalogueVoice(voicekit::testing::TestVoiceValues values, voicekit::VoiceRepresentableSample sample,
                   std::optional<QString> description, bool verified)
        : TestVoice(std::move(values))
        , m_sample(std::move(sample))
        , m_description(std::move(description))
        , m_verified(verified)
    {
    }
    voicekit::VoiceRepresentableSample sample() const override { return m_sample; }
    std::optional<QString> description() const override { return m_description; }
    bool hasVerifiedBadge() const override { return m_verified; }

private:
    voicekit::VoiceRepresentableSample m_sample;
    std::optional<QString> m_description;
    bool m_verified;
};

voicekit::VoiceRef plainVoice(const QString& id)
{
    return std::make_shared<voicekit::testing::TestVoice>(voicekit::testing::TestVoiceValues{.id = id});
}

QList<voicekit::VoiceRef> plainVoices(const QString& prefix, int count)
{
    QList<voicekit::VoiceRef> voices;
    for (int i = 0; i < count; ++i)
        voices.push_back(plainVoice(prefix + QString::number(i)));
    return voices;
}

QStringList ids(const QList<OnboardingVoice>& voices)
{
    QStringList out;
    for (const OnboardingVoice& voice : voices)
        out.push_back(voice.id);
    return out;
}

TEST(AppOnboardingVoiceService, OffersUpToSixFeaturedVoicesElseDefaultOnes)
{
    struct Case
    {
        const char* name;
        int featured;
        int defaults;
        QStringList expected;
        bool readsDefaults;
    };
    const std::vector<Case> cases{
        {"ten featured", 10, 4, QStringList{"f0", "f1", "f2", "f3", "f4", "f5"}, false},
        {"three featured", 3, 8, QStringList{"f0", "f1", "f2"}, false},
        {"no featured, eight default", 0, 8, QStringList{"d0", "d1", "d2", "d3", "d4", "d5"}, true},
        {"nothing at all", 0, 0, QStringList{}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int domainsReads = 0;
        bool defaultsRead = false;
        AppOnboardingVoiceService service({
            [&]() -> QCoro::Task<void> {
                ++domainsReads;
                co_return;
            },
            [&] {
            return plainVoices(QStringLiteral("f"), c.featured);
            },
            [&] {
            defaultsRead = true;
            return plainVoices(QStringLiteral("d"), c.defaults);
        },
                                          [] { return plainVoice(QStringLiteral("premium")); }, {}, {},
            });
        EXPECT_EQ(ids(runTask(service.recommendedVoices())), c.expected);
        EXPECT_EQ(defaultsRead, c.readsDefaults);
        EXPECT_EQ(domainsReads, 1);
    }
}

TEST(AppOnboardingVoiceService, ShowsEachVoiceAsTheStepsDo)
{
    using voicekit::VoiceRepresentableSample;
    const QUrl avatar(QStringLiteral("https://voices.example/ada.png"));
    const QUrl sample(QStringLiteral("https://voices.example/ada.mp3"));
    struct Case
    {
        const char* name;
        QString displayName;
        QString locale;
        std::optional<QUrl> avatar;
        VoiceRepresentableSample sample;
        std::optional<QString> description;
        OnboardingVoice expected;
    };
    const std::vector<Case> cases{
        {"two words, remote sample",
         QStringLiteral("Ada Lovelace"),
         QStringLiteral("en_GB"),
         avatar,
         VoiceRepresentableSample::remote(sample),
         QStringLiteral("Warm and clear"),
         {QStringLiteral("v"), QStringLiteral("Ada"), QLocale(QStringLiteral("en_GB")), sample,
          QUrl(QStringLiteral("https://voices.example/ada.png?w=260")), QStringLiteral("Warm and clear"), true}},
        {"one word in spaces, local sample",
         QStringLiteral("  \n Mia \t"),
         QStringLiteral("fr_FR"),
         std::nullopt,
         VoiceRepresentableSample::local(QUrl::fromLocalFile(QStringLiteral("/tmp/mia.wav"))),
         std::nullopt,
         {QStringLiteral("v"), QStringLiteral("Mia"), QLocale(QStringLiteral("fr_FR")), std::nullopt, std::nullopt,
          vms::Locale(QStringLiteral("fr_FR")).nativeLanguageDisplayName(), true}},
        {"no name, text sample",
         QStringLiteral(" "),
         QStringLiteral("de_DE"),
         std::nullopt,
         VoiceRepresentableSample::text(QStringLiteral("Hallo")),
         QStringLiteral("Ruhig"),
         {QStringLiteral("v"), QString(), QLocale(QStringLiteral("de_DE")), std::nullopt, std::nullopt,
          QStringLiteral("Ruhig"), true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CatalogueVoice voice(
            {.id = QStringLiteral("v"), .name = c.displayName, .locale = vms::Locale(c.locale), .avatar = c.avatar},
            c.sample, c.description, true);
        EXPECT_EQ(AppOnboardingVoiceService::onboardingVoice(voice), c.expected);
    }
    EXPECT_EQ(vms::Locale(QStringLiteral("fr_FR")).nativeLanguageDisplayName().toLower(), QStringLiteral("français"));
}

// The desktop's voices are named by language and accent: two of one language stay apart.
TEST(AppOnboardingVoiceService, TwoSystemVoicesOfOneLanguageShowApart)
{
    const auto systemVoice = [](const char* name, const char* locale) {
        return CatalogueVoice({.id = QString::fromLatin1(name),
                               .name = QString::fromLatin1(name),
                               .provider = voicekit::systemVoiceProvider(),
                               .locale = vms::Locale(QString::fromLatin1(locale))},
                              voicekit::VoiceRepresentableSample::text(QStringLiteral("Hello")), std::nullopt, false);
    };
    const OnboardingVoice america = AppOnboardingVoiceService::onboardingVoice(
        systemVoice("English (America)", "en_US"));
    const OnboardingVoice britain = AppOnboardingVoiceService::onboardingVoice(
        systemVoice("English (Great Britain)", "en_GB"));
    EXPECT_EQ(america.name, QStringLiteral("English (America)"));
    EXPECT_EQ(britain.name, QStringLiteral("English (Great Britain)"));
    EXPECT_NE(std::make_pair(america.name, america.subtitle), std::make_pair(britain.name, britain.subtitle));
}

TEST(AppOnboardingVoiceService, SetsUpWithTheCataloguesDefaultVoice)
{
    bool read = false;
    AppOnboardingVoiceService service({
        [&]() -> QCoro::Task<void> {
            read = true;
            co_return;
        },
        [] { return QList<voicekit::VoiceRef>{}; },
        [] { return QList<voicekit::VoiceRef>{}; },
        [] { return plainVoice(QStringLiteral("premium")); },
        {},
        {},
    });
    EXPECT_EQ(runTask(service.voicesForSetup()).id, QStringLiteral("premium"));
    EXPECT_TRUE(read);
}

// A first run: the catalogue's first lists are the shipped, empty ones and its answer comes later.
TEST(AppOnboardingVoiceService, AnEmptyCatalogueIsAskedAgainAndItsLaterListsComeAsChanges)
{
    QList<voicekit::VoiceRef> defaults;
    int refreshes = 0;
    std::function<void()> announce;
    bool subscribed = false;
    AppOnboardingVoiceService service({
        []() -> QCoro::Task<void> { co_return; },
        [] { return QList<voicekit::VoiceRef>{}; },
        [&] { return defaults; },
        [] { return plainVoice(QStringLiteral("premium")); },
        [&](std::function<void()> handler) {
        announce = std::move(handler);
        subscribed = true;
        return fdn::Subscription([&] { subscribed = false; });
        },
        [&] { ++refreshes; },
    });
    {
        fdn::AsyncStream<std::monostate> changes = service.voicesChanged();
        ASSERT_TRUE(subscribed);
        EXPECT_TRUE(runTask(service.recommendedVoices()).isEmpty());
        EXPECT_EQ(refreshes, 1);

        defaults = plainVoices(QStringLiteral("d"), 2);
        announce();
        const auto nextChange = [&changes]() -> QCoro::Task<bool> {
            const std::optional<std::monostate> change = co_await changes.next();
            co_return change.has_value();
        };
        EXPECT_TRUE(runTask(nextChange()));
        EXPECT_EQ(ids(runTask(service.recommendedVoices())), (QStringList{"d0", "d1"}));
        EXPECT_EQ(refreshes, 1) << "a catalogue with voices is not asked again";
    }
    EXPECT_FALSE(subscribed) << "a dropped stream no longer follows the catalogue";
}

} // namespace
} // namespace vorela
