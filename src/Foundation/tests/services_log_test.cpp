#include "Foundation/log.h"

#include <gtest/gtest.h>

#include <thread>

namespace fdn {
namespace {

struct Record
{
    LogLevel level;
    QString message;
    LogMetadata metadata;
    QString source;
};

struct Sink
{
    std::mutex mutex;
    std::vector<Record> records;
};

class RecordingHandler : public LogHandler
{
public:
    RecordingHandler(std::shared_ptr<Sink> sink, LogLevel level) : LogHandler(level), m_sink(std::move(sink)) {}
    void log(LogLevel level, const QString& message, const LogMetadata& metadata, const QString& source, const char*,
             const char*, int) override
    {
        std::lock_guard lock(m_sink->mutex);
        m_sink->records.push_back({level, message, mergedMetadata(metadata), source});
    }

private:
    std::shared_ptr<Sink> m_sink;
};

class LoggerTest : public ::testing::Test
{
protected:
    void SetUp() override { LoggingSystem::resetForTesting(); }
    void TearDown() override { LoggingSystem::resetForTesting(); }

    void bootstrapRecording(LogLevel level)
    {
        ASSERT_TRUE(LoggingSystem::bootstrap(
            [sink = sink, level](const QString&) { return std::make_unique<RecordingHandler>(sink, level); }));
    }

    std::shared_ptr<Sink> sink = std::make_shared<Sink>();
};

TEST_F(LoggerTest, FilteredMessagesAreNeverFormatted)
{
    bootstrapRecording(LogLevel::warning);
    Logger logger(QStringLiteral("test.filter"));
    int formatted = 0;
    auto expensive = [&] {
        ++formatted;
        return QStringLiteral("expensive");
    };
    logger.debug(expensive);
    logger.info(expensive);
    int evaluatedArgs = 0;
    FDN_LOG(logger, LogLevel::notice, QString::number(++evaluatedArgs));
    EXPECT_EQ(formatted, 0);
    EXPECT_EQ(evaluatedArgs, 0);
    EXPECT_TRUE(sink->records.empty());

    logger.error(expensive);
    EXPECT_EQ(formatted, 1);
    ASSERT_EQ(sink->records.size(), 1u);
    EXPECT_EQ(sink->records[0].level, LogLevel::error);
    EXPECT_EQ(sink->records[0].message, QStringLiteral("expensive"));
    EXPECT_EQ(sink->records[0].source, QStringLiteral("Foundation"));
}

TEST_F(LoggerTest, LoggerLevelOverridesHandlerLevel)
{
    bootstrapRecording(LogLevel::info);
    Logger logger(QStringLiteral("test.level"));
    logger.setLogLevel(LogLevel::trace);
    logger.trace("fine");
    logger.setLogLevel(LogLevel::critical);
    logger.error("dropped");
    ASSERT_EQ(sink->records.size(), 1u);
    EXPECT_EQ(sink->records[0].message, QStringLiteral("fine"));
}

TEST_F(LoggerTest, SecondBootstrapIsRefused)
{
    bootstrapRecording(LogLevel::info);
    bool secondFactoryUsed = false;
    EXPECT_FALSE(LoggingSystem::bootstrap([&](const QString& label) {
        secondFactoryUsed = true;
        return std::make_unique<StreamLogHandler>(label);
    }));
    Logger(QStringLiteral("test.once")).info("hello");
    EXPECT_FALSE(secondFactoryUsed);
    EXPECT_EQ(sink->records.size(), 1u);
}

TEST_F(LoggerTest, LoggerMadeBeforeBootstrapUsesTheInstalledFactoryAfterwards)
{
    Logger early(QStringLiteral("test.early"));
    EXPECT_EQ(early.logLevel(), LogLevel::info); // the standard-error fallback
    bootstrapRecording(LogLevel::debug);
    early.debug("after bootstrap");
    ASSERT_EQ(sink->records.size(), 1u);
    EXPECT_EQ(sink->records[0].message, QStringLiteral("after bootstrap"));
}

TEST_F(LoggerTest, MetadataLayersLaterWins)
{
    bootstrapRecording(LogLevel::trace);
    Logger logger(QStringLiteral("test.md"));
    logger.handler()->setMetadata({{"a", "handler"}, {"b", "handler"}, {"c", "handler"}, {"d", "handler"}});
    logger.handler()->setMetadataProvider([] {
        return LogMetadata{{"b", "provider"}, {"c", "provider"}, {"d", "provider"}};
    });
    logger.setMetadataValue(QStringLiteral("c"), LogMetadataValue("logger"));
    logger.setMetadataValue(QStringLiteral("d"), LogMetadataValue("logger"));
    logger.info("m",
                {{"d", "call"}, {"nested", LogMetadataValue::Dictionary{{"k", LogMetadataValue::List{"x", "y"}}}}});

    ASSERT_EQ(sink->records.size(), 1u);
    const LogMetadata& md = sink->records[0].metadata;
    EXPECT_EQ(*md.at("a").string(), "handler");
    EXPECT_EQ(*md.at("b").string(), "provider");
    EXPECT_EQ(*md.at("c").string(), "logger");
    EXPECT_EQ(*md.at("d").string(), "call");
    EXPECT_EQ(md.at("nested").description(), QStringLiteral("[k: [x, y]]"));
}

TEST_F(LoggerTest, MultiplexDeliversToEachHandlerAtItsOwnLevel)
{
    auto errors = std::make_shared<Sink>();
    auto everything = std::make_shared<Sink>();
    ASSERT_TRUE(LoggingSystem::bootstrap([&](const QString&) {
        std::vector<std::unique_ptr<LogHandler>> children;
        children.push_back(std::make_unique<RecordingHandler>(errors, LogLevel::error));
        children.push_back(std::make_unique<RecordingHandler>(everything, LogLevel::debug));
        return std::make_unique<MultiplexLogHandler>(std::move(children));
    }));
    Logger logger(QStringLiteral("test.mux"));
    EXPECT_EQ(logger.logLevel(), LogLevel::debug);
    logger.trace("t");
    logger.debug("d");
    logger.critical("c");
    EXPECT_EQ(errors->records.size(), 1u);
    EXPECT_EQ(everything->records.size(), 2u);
}

TEST_F(LoggerTest, ManyThreadsLogWithoutLosingRecords)
{
    bootstrapRecording(LogLevel::info);
    const Logger logger(QStringLiteral("test.threads"));
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&logger, t] {
            for (int i = 0; i < 200; ++i)
                logger.info([&] { return QString::number(t * 1000 + i); }, {{"thread", QString::number(t)}});
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(sink->records.size(), 1600u);
}

TEST(LogLevelNames, RoundTrip)
{
    for (const char* name : {"trace", "debug", "info", "notice", "warning", "error", "critical"}) {
        const auto level = logLevelFromName(QString::fromLatin1(name));
        ASSERT_TRUE(level) << name;
        EXPECT_EQ(logLevelName(*level), QLatin1String(name));
    }
    EXPECT_FALSE(logLevelFromName(u"fatal"));
}

} // namespace
} // namespace fdn
