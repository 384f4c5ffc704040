#include "Telemetry/CrashReporting/sentry_runtime_configuration.h"

#include "Foundation/user_defaults.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

using Source = SentryRuntimeConfiguration::ConfigurationSource;
const QString kDsn = QStringLiteral("https://key@o1.ingest.example.com/4507");

class SentryRuntimeConfigurationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        defaults.remove(QStringLiteral("com.vorela.sentry.dsnOverride"));
        defaults.remove(QStringLiteral("com.vorela.sentry.debug"));
    }

    SentryRuntimeConfiguration resolve(std::optional<double> rate = -1.0, std::optional<QString> logs = QString(),
                                       std::optional<QString> level = QString(),
                                       std::optional<QStringList> prefixes = QStringList())
    {
        return SentryRuntimeConfiguration::resolve(plist, env, defaults, rate, logs, level, prefixes);
    }

    QJsonObject plist;
    SentryRuntimeConfiguration::Environment env;
    fdn::UserDefaults defaults{QStringLiteral("sentry-config-test")};
};

TEST_F(SentryRuntimeConfigurationTest, EmptyInputsGiveProductionFallbacks)
{
    const SentryRuntimeConfiguration config = resolve();
    EXPECT_EQ(config.dsn, std::nullopt);
    EXPECT_EQ(config.environment, QStringLiteral("production"));
    EXPECT_FALSE(config.allowsRuntimeOverrides);
    EXPECT_TRUE(config.logsEnabled);
    EXPECT_EQ(config.logsEnabledSource, Source::fallback);
    EXPECT_FALSE(config.crashHandlerEnabled);
    EXPECT_TRUE(config.autoSessionTrackingEnabled);
    EXPECT_TRUE(config.appHangTrackingEnabled);
    EXPECT_EQ(config.appHangTimeoutInterval, 5.0);
    EXPECT_EQ(config.tracesSampleRate, 0.0);
    EXPECT_EQ(config.tracesSampleRateSource, Source::fallback);
    EXPECT_EQ(config.logsMinLevel, std::nullopt);
    EXPECT_TRUE(config.logDropPrefixes.isEmpty());
    EXPECT_EQ(rawValue(Source::xcconfigDefault), QStringLiteral("xcconfig_default"));
}

TEST_F(SentryRuntimeConfigurationTest, ProductionIgnoresEveryOverride)
{
    plist = {{"SENTRY_DSN", kDsn}};
    env = {{"VORELA_SENTRY_DSN_OVERRIDE", "https://k@other.example/1"},
           {"VORELA_SENTRY_DEBUG", "true"},
           {"VORELA_SENTRY_ENABLE_LOGS", "false"},
           {"VORELA_SENTRY_TRACES_SAMPLE_RATE", "1"}};
    defaults.set(QStringLiteral("com.vorela.sentry.debug"), true);
    const SentryRuntimeConfiguration config = resolve();
    EXPECT_EQ(config.dsn, kDsn);
    EXPECT_FALSE(config.debugEnabled);
    EXPECT_TRUE(config.logsEnabled);
    EXPECT_EQ(config.tracesSampleRate, 0.0);
}

TEST_F(SentryRuntimeConfigurationTest, DsnReaderRejectsPlaceholdersAndIncompleteUrls)
{
    for (const char* text :
         {"$(SENTRY_DSN)", "   ", "https:///4507", "https://key@host.example", "https://key@host.example/"}) {
        plist = {{"SENTRY_DSN", QString::fromUtf8(text)}};
        EXPECT_EQ(resolve().dsn, std::nullopt) << text;
    }
    plist = QJsonObject{{QStringLiteral("SENTRY_DSN"), 42}};
    EXPECT_EQ(resolve().dsn, std::nullopt);
    plist = {{"SENTRY_DSN", QString(QStringLiteral("  ") + kDsn + QStringLiteral("\n"))}};
    EXPECT_EQ(resolve().dsn, kDsn);
}

TEST_F(SentryRuntimeConfigurationTest, DevelopmentDsnFallsThroughOverrideSources)
{
    plist = {{"APP_ENVIRONMENT", "development"}, {"SENTRY_DSN", kDsn}};
    env = {{"VORELA_SENTRY_DSN_OVERRIDE", "  "}};
    EXPECT_EQ(resolve().dsn, kDsn);
    defaults.set(QStringLiteral("com.vorela.sentry.dsnOverride"), QStringLiteral("https://k@defaults.example/9"));
    EXPECT_EQ(resolve().dsn, QStringLiteral("https://k@defaults.example/9"));
    env = {{"VORELA_SENTRY_DSN_OVERRIDE", "https://k@env.example/3"},
           {"VORELA_SENTRY_ENVIRONMENT_OVERRIDE", "staging"}};
    const SentryRuntimeConfiguration config = resolve(1.0);
    EXPECT_EQ(config.dsn, QStringLiteral("https://k@env.example/3"));
    EXPECT_EQ(config.environment, QStringLiteral("staging"));
    EXPECT_TRUE(config.allowsRuntimeOverrides);
    EXPECT_EQ(config.tracesSampleRate, 0.25);
}

TEST_F(SentryRuntimeConfigurationTest, CapitalisedProductionIsNotProduction)
{
    plist = {{"APP_ENVIRONMENT", "Production"}};
    const SentryRuntimeConfiguration config = resolve(0.5);
    EXPECT_TRUE(config.allowsRuntimeOverrides);
    EXPECT_EQ(config.tracesSampleRate, 0.25);
    EXPECT_TRUE(config.tracesSampleRateCapApplied);
}

TEST_F(SentryRuntimeConfigurationTest, TracesSampleRateSourcesAndCap)
{
    const struct
    {
        const char* label;
        const char* env;
        std::optional<double> remote;
        const char* build;
        double rate;
        Source source;
        bool capped;
    } cases[] = {
        {"remote default falls to build", nullptr, -1.0, "0.04", 0.04, Source::xcconfigDefault, false},
        {"nothing", nullptr, -1.0, nullptr, 0.0, Source::fallback, false},
        {"remote capped in production", nullptr, 0.5, nullptr, 0.05, Source::growthBookCache, true},
        {"remote at the cap", nullptr, 0.05, nullptr, 0.05, Source::growthBookCache, false},
        {"env ignored in production", "0.01", -1.0, nullptr, 0.0, Source::fallback, false},
    };
    for (const auto& c : cases) {
        plist = {};
        env = {};
        if (c.build)
            plist.insert("SENTRY_TRACES_SAMPLE_RATE", QString::fromUtf8(c.build));
        if (c.env)
            env.insert("VORELA_SENTRY_TRACES_SAMPLE_RATE", QString::fromUtf8(c.env));
        const SentryRuntimeConfiguration config = resolve(c.remote);
        EXPECT_DOUBLE_EQ(config.tracesSampleRate, c.rate) << c.label;
        EXPECT_EQ(config.tracesSampleRateSource, c.source) << c.label;
        EXPECT_EQ(config.tracesSampleRateCapApplied, c.capped) << c.label;
    }
    plist = {{"APP_ENVIRONMENT", "development"}};
    for (const char* ignored : {"1.5", "-0.1", "abc"}) {
        env = {{"VORELA_SENTRY_TRACES_SAMPLE_RATE", QString::fromUtf8(ignored)}};
        EXPECT_EQ(resolve(0.2).tracesSampleRateSource, Source::growthBookCache) << ignored;
    }
    env = {{"VORELA_SENTRY_TRACES_SAMPLE_RATE", "0"}};
    EXPECT_EQ(resolve(0.2).tracesSampleRate, 0.0);
    EXPECT_EQ(resolve(0.2).tracesSampleRateSource, Source::runtimeOverride);
}

TEST_F(SentryRuntimeConfigurationTest, LogsSwitchAndBooleans)
{
    EXPECT_TRUE(resolve(-1.0, QStringLiteral("  Enabled ")).logsEnabled);
    EXPECT_EQ(resolve(-1.0, QStringLiteral("  Enabled ")).logsEnabledSource, Source::growthBookCache);
    EXPECT_FALSE(resolve(-1.0, QStringLiteral("disabled")).logsEnabled);
    plist = {{"SENTRY_ENABLE_LOGS", "NO"}};
    for (const char* ignored : {"true", "yes"}) {
        const auto config = resolve(-1.0, QString::fromUtf8(ignored));
        EXPECT_FALSE(config.logsEnabled) << ignored;
        EXPECT_EQ(config.logsEnabledSource, Source::xcconfigDefault) << ignored;
    }
    const struct
    {
        QJsonValue value;
        bool expected;
    } booleans[] = {
        {"YES", true}, {" 1 ", true}, {"on", false}, {true, true}, {0, false}, {2.5, true},
    };
    for (const auto& b : booleans) {
        plist = {{"SENTRY_ENABLE_CRASH_HANDLER", b.value}};
        EXPECT_EQ(resolve().crashHandlerEnabled, b.expected) << qPrintable(b.value.toVariant().toString());
    }
}

TEST_F(SentryRuntimeConfigurationTest, AppHangTimeoutMustBePositiveNumber)
{
    const struct
    {
        QJsonValue value;
        double expected;
    } cases[] = {
        {"2.5", 2.5}, {"0", 5.0}, {"-3", 5.0}, {"soon", 5.0}, {"2s", 5.0}, {3, 3.0}, {"1e1", 10.0},
    };
    for (const auto& c : cases) {
        plist = {{"SENTRY_APP_HANG_TIMEOUT_INTERVAL", c.value}};
        EXPECT_EQ(resolve().appHangTimeoutInterval, c.expected) << qPrintable(c.value.toVariant().toString());
    }
}

TEST_F(SentryRuntimeConfigurationTest, LevelsPrefixesAndDebugInDevelopment)
{
    plist = {{"APP_ENVIRONMENT", "development"}};
    env = {{"VORELA_SENTRY_LOGS_MIN_LEVEL", "WARNING"}, {"VORELA_SENTRY_LOG_DROP_PREFIXES", " a.b , ,c ,"}};
    SentryRuntimeConfiguration config = resolve(-1.0, QString(), QStringLiteral("error"));
    EXPECT_EQ(config.logsMinLevel, SentryOperationalLogLevel::warning);
    EXPECT_EQ(config.logsMinLevelSource, Source::runtimeOverride);
    EXPECT_EQ(config.logDropPrefixes, (QStringList{"a.b", "c"}));

    env = {{"VORELA_SENTRY_LOGS_MIN_LEVEL", "warn"}, {"VORELA_SENTRY_LOG_DROP_PREFIXES", ",,"}};
    config = resolve(-1.0, QString(), QStringLiteral("error"), QStringList{" x ", "", "$(P)"});
    EXPECT_EQ(config.logsMinLevel, SentryOperationalLogLevel::error);
    EXPECT_EQ(config.logsMinLevelSource, Source::growthBookCache);
    EXPECT_EQ(config.logDropPrefixes, QStringList{"x"});
    EXPECT_EQ(config.logDropPrefixesSource, Source::growthBookCache);
    config = resolve(-1.0, QString(), QString(), QStringList{"", "$(P)"});
    EXPECT_TRUE(config.logDropPrefixes.isEmpty());
    EXPECT_EQ(config.logDropPrefixesSource, Source::fallback);

    defaults.set(QStringLiteral("com.vorela.sentry.debug"), QStringLiteral("true"));
    EXPECT_FALSE(resolve().debugEnabled);
    defaults.set(QStringLiteral("com.vorela.sentry.debug"), true);
    EXPECT_TRUE(resolve().debugEnabled);
}

} // namespace
} // namespace vorela
