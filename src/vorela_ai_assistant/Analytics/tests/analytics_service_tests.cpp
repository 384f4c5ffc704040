#include "Analytics/analytics_service.h"

#include "Foundation/testing/run.h"
#include "Platform/ProcessInfo/fake_process_info_source.h"
#include "Analytics/testing/analytics_service_recording_backend.h"

#include <gtest/gtest.h>

using namespace vorela;
using vorela::testing::RecordingAnalyticsBackend;

namespace {

class RecordingLogHandler final : public fdn::LogHandler
{
public:
    void log(fdn::LogLevel level, const QString& message, const fdn::LogMetadata&, const QString&, const char*,
             const char*, int) override
    {
        lines.emplace_back(level, message);
    }
    std::vector<std::pair<fdn::LogLevel, QString>> lines;
};

const AnalyticsDeviceValues kDevice{QStringLiteral("12.5.0"), QStringLiteral("de_DE"), QStringLiteral("DE"),
                                    QStringLiteral("ThinkPad X1 Carbon Gen 11")};

class AnalyticsServiceTest : public ::testing::Test
{
protected:
    std::shared_ptr<RecordingLogHandler> logs = std::make_shared<RecordingLogHandler>();
    AnalyticsDeviceValues device = kDevice;
    AnalyticsService service{[this] { return device; }, fdn::Logger(QStringLiteral("test.Analytics"), logs)};
    std::shared_ptr<RecordingAnalyticsBackend> backend = std::make_shared<RecordingAnalyticsBackend>();

    void install()
    {
        service.setBackend(backend, QStringLiteral("1.4.0"), QStringLiteral("com.vorela.ai-assistant"),
                           QStringLiteral("VENDOR-1"));
    }
};

TEST_F(AnalyticsServiceTest, EarlyBootQueueKeepsTheLastHundredAndDeliversThemInOrder)
{
    for (int i = 0; i < 150; ++i)
        service.logRawEvent(QStringLiteral("Event %1").arg(i), {{QStringLiteral("index"), i}});
    ASSERT_EQ(logs->lines.size(), 150u);
    EXPECT_EQ(logs->lines.back().first, fdn::LogLevel::notice);
    EXPECT_EQ(logs->lines.back().second,
              QStringLiteral("Buffered early-boot analytics event 'Event 149' (queue size: 100)"));
    EXPECT_TRUE(backend->events.empty());

    install();
    ASSERT_EQ(backend->events.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(backend->events[i].name, QStringLiteral("Event %1").arg(i + 50));

    // Delivered once: nothing is left for a flush.
    fdn::testing::runTask(service.flush());
    EXPECT_EQ(backend->events.size(), 100u);
    EXPECT_EQ(backend->flushes, 1);
}

TEST_F(AnalyticsServiceTest, EveryEventCarriesTheEightCommonPropertiesAndItsOwnValuesWin)
{
    install();
    service.logRawEvent(
        QStringLiteral("Listen Started"),
        {{QStringLiteral("locale"), QStringLiteral("fr_FR")}, {QStringLiteral("voice"), QStringLiteral("Ava")}});
    service.logRawEvent(QStringLiteral("Listen Ended"), {});

    const std::map<QString, QString> expected{
        {"app_version", "1.4.0"},   {"bundle_id", "com.vorela.ai-assistant"},
        {"app_platform", "mac_os"}, {"device_id", "VENDOR-1"},
        {"os_version", "12.5.0"},   {"locale", "de_DE"},
        {"country", "DE"},          {"device_model", "ThinkPad X1 Carbon Gen 11"}};
    EXPECT_EQ(service.cachedDeviceProperties(), expected);
    ASSERT_EQ(backend->events.size(), 2u);
    EXPECT_EQ(backend->events[1].properties.size(), 8u);
    for (const auto& [key, value] : expected)
        EXPECT_EQ(backend->text(1, key), value) << key.toStdString();
    EXPECT_EQ(backend->text(0, QStringLiteral("locale")), QStringLiteral("fr_FR"));
    EXPECT_EQ(backend->text(0, QStringLiteral("voice")), QStringLiteral("Ava"));
    EXPECT_EQ(backend->events[0].properties.size(), 9u);
}

TEST_F(AnalyticsServiceTest, QueuedEventsGetTheDeviceValuesReadWhenTheBackendArrives)
{
    device.locale = QStringLiteral("en_GB");
    service.logRawEvent(QStringLiteral("Early"), {});
    device.locale = QStringLiteral("pt_BR");
    install();
    EXPECT_EQ(backend->text(0, QStringLiteral("locale")), QStringLiteral("pt_BR"));
}

TEST_F(AnalyticsServiceTest, IdentityCallsBeforeTheBackendAreLostAndVendorIdIsAlwaysOurs)
{
    service.identify(QStringLiteral("early-user"), std::nullopt);
    service.updateTraits(AnalyticsTraits{{QStringLiteral("a"), QStringLiteral("b")}});
    service.reset();
    EXPECT_EQ(service.anonymousId(), QString());
    install();
    EXPECT_TRUE(backend->identified.empty());
    EXPECT_TRUE(backend->traitUpdates.empty());
    EXPECT_EQ(backend->resets, 0);

    backend->anonymous = QStringLiteral("ANON");
    EXPECT_EQ(service.anonymousId(), QStringLiteral("ANON"));
    service.identify(QStringLiteral("uid-1"),
                     AnalyticsTraits{{QStringLiteral("email"), QStringLiteral("a@example.org")}});
    service.updateTraits(AnalyticsTraits{{QStringLiteral("vendor_id"), QStringLiteral("spoofed")}});
    service.updateTraits(std::nullopt);
    service.updateUserProperties(AnalyticsUserProperty::Kind::onboardingPath, QStringLiteral("dictation"));
    service.updateUserProperties(AnalyticsUserProperty::custom(QStringLiteral("plan")), QStringLiteral("pro"));
    service.reset();

    ASSERT_EQ(backend->identified.size(), 1u);
    EXPECT_EQ(backend->identified[0].first, QStringLiteral("uid-1"));
    EXPECT_EQ(backend->identified[0].second,
              (AnalyticsTraits{{QStringLiteral("email"), QStringLiteral("a@example.org")},
                               {QStringLiteral("vendor_id"), QStringLiteral("VENDOR-1")}}));
    ASSERT_EQ(backend->traitUpdates.size(), 4u);
    EXPECT_EQ(backend->traitUpdates[0], (AnalyticsTraits{{QStringLiteral("vendor_id"), QStringLiteral("VENDOR-1")}}));
    EXPECT_EQ(backend->traitUpdates[1], (AnalyticsTraits{{QStringLiteral("vendor_id"), QStringLiteral("VENDOR-1")}}));
    EXPECT_EQ(backend->traitUpdates[2],
              (AnalyticsTraits{{QStringLiteral("onboarding_path"), QStringLiteral("dictation")}}));
    EXPECT_EQ(backend->traitUpdates[3], (AnalyticsTraits{{QStringLiteral("plan"), QStringLiteral("pro")}}));
    EXPECT_EQ(backend->resets, 1);
}

TEST_F(AnalyticsServiceTest, FlushWithoutABackendLeavesTheQueueAlone)
{
    service.logRawEvent(QStringLiteral("Early"), {});
    fdn::testing::runTask(service.flush());
    install();
    EXPECT_EQ(backend->names(), QStringList{"Early"});
    fdn::testing::runTask(service.flush());
    EXPECT_EQ(backend->flushes, 1);
}

TEST(AnalyticsUserPropertyTest, KeysAreTheBackendTexts)
{
    using Kind = AnalyticsUserProperty::Kind;
    const std::vector<std::pair<Kind, const char*>> cases{{Kind::userId, "user_id"},
                                                          {Kind::userEmail, "user_email"},
                                                          {Kind::onboardingUseCases, "onboarding_use_cases"},
                                                          {Kind::onboardingSurveySource, "onboarding_survey_source"},
                                                          {Kind::onboardingSelectedVoice, "onboarding_selected_voice"},
                                                          {Kind::onboardingSelectedSpeed, "onboarding_selected_speed"},
                                                          {Kind::onboardingPath, "onboarding_path"},
                                                          {Kind::grammarPolishEnabled, "grammar_polish_enabled"}};
    for (const auto& [kind, key] : cases)
        EXPECT_EQ(AnalyticsUserProperty(kind).key(), QLatin1String(key));
}

TEST(AnalyticsDeviceValuesTest, ReadFromTheSystemSources)
{
    Platform::FakeProcessInfoSource process;
    process.osVersion = {6, 1, 0};
    process.model = QByteArray("Precision 5570\0tail", 19);
    EXPECT_EQ(readAnalyticsDeviceValues(process, QStringLiteral("en_US")),
              (AnalyticsDeviceValues{"6.1.0", "en_US", "US", "Precision 5570"}));
    process.model.clear();
    EXPECT_EQ(readAnalyticsDeviceValues(process, QStringLiteral("en")),
              (AnalyticsDeviceValues{"6.1.0", "en", "unknown", "unknown"}));
}

TEST(LocaleIdentifierTest, PartsOfCommonIdentifiers)
{
    using P = LocaleIdentifierParts;
    const std::vector<std::pair<const char*, P>> cases{
        {"en_US.UTF-8", P{"en", std::nullopt, "US"}},
        {"zh_Hans_CN", P{"zh", "Hans", "CN"}},
        {"zh-hant-TW", P{"zh", "Hant", "TW"}},
        {"fr", P{"fr", std::nullopt, std::nullopt}},
        {"sr_RS@latin", P{"sr", std::nullopt, "RS"}},
        {"es_419", P{"es", std::nullopt, "419"}},
        {"C", P{}},
        {"", P{}},
    };
    for (const auto& [identifier, expected] : cases)
        EXPECT_EQ(parseLocaleIdentifier(QString::fromLatin1(identifier)), expected) << identifier;
}

} // namespace
