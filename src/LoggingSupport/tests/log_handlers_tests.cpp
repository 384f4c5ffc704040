#include "LoggingSupport/file_log_handler.h"
#include "LoggingSupport/json_log_record.h"
#include "LoggingSupport/logging_bootstrap.h"
#include "LoggingSupport/logging_configuration.h"

#include "Foundation/fake_clock.h"
#include "Foundation/paths.h"
#include "Foundation/serial_queue.h"
#include "Platform/SystemLog/fake_system_log.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace LoggingSupport;
using namespace std::chrono_literals;

namespace {

QJsonObject lastRecord(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    return QJsonDocument::fromJson(lines.last()).object();
}

QString md(const QJsonObject& record, const char* key)
{
    return record.value(QStringLiteral("md")).toObject().value(QLatin1String(key)).toString();
}

class FileLogHandlerTest : public ::testing::Test
{
protected:
    void TearDown() override { LoggingConfiguration::setScrubbingEnabled(true); }

    QJsonObject logAndRead(fdn::LogLevel level, const QString& message, const fdn::LogMetadata& call = {})
    {
        handler.log(level, message, call, QStringLiteral("Test"), "/src/Test/a.cpp", "void f()", 42);
        writer->flush();
        return lastRecord(dir.filePath(QStringLiteral("app.0.jsonl")));
    }

    QTemporaryDir dir;
    fdn::FakeClock clock;
    std::shared_ptr<SystemLog::FakeSystemLog> systemLog = std::make_shared<SystemLog::FakeSystemLog>();
    std::shared_ptr<LogFileWriter> writer = std::make_shared<LogFileWriter>(
        LogFileWriter::Configuration(dir.path(), 1 << 20, 5, 250, 1 << 16, QStringLiteral("b"), 1 << 20), systemLog,
        clock);
    FileLogHandler handler{QStringLiteral("com.vorela.ai-assistant.Test"), writer};
};

TEST_F(FileLogHandlerTest, CallMetadataBeatsProviderBeatsHandler)
{
    handler.setMetadataValue(QStringLiteral("k"), fdn::LogMetadataValue(QStringLiteral("handler")));
    handler.setMetadataProvider([] { return fdn::LogMetadata{{QStringLiteral("k"), QStringLiteral("provider")}}; });
    EXPECT_EQ(
        md(logAndRead(fdn::LogLevel::info, QStringLiteral("m"), {{QStringLiteral("k"), QStringLiteral("call")}}), "k"),
        QStringLiteral("call"));
    EXPECT_EQ(md(logAndRead(fdn::LogLevel::info, QStringLiteral("m")), "k"), QStringLiteral("provider"));
    handler.setMetadataValue(QStringLiteral("gone"), fdn::LogMetadataValue(QStringLiteral("x")));
    handler.setMetadataValue(QStringLiteral("gone"), std::nullopt);
    EXPECT_FALSE(handler.metadata().contains(QStringLiteral("gone")));
}

TEST_F(FileLogHandlerTest, RecordCarriesSourceAndFlatMetadata)
{
    const fdn::LogMetadata call{
        {QStringLiteral("source.line"), QStringLiteral("7")},
        {QStringLiteral("nested"), fdn::LogMetadataValue::Dictionary{{QStringLiteral("a"), QStringLiteral("b")}}}};
    const QJsonObject record = logAndRead(fdn::LogLevel::notice, QStringLiteral("hello"), call);
    EXPECT_EQ(md(record, "source.line"), QStringLiteral("42"));
    EXPECT_EQ(md(record, "source.function"), QStringLiteral("void f()"));
    EXPECT_EQ(md(record, "source.file"), QStringLiteral("/src/Test/a.cpp"));
    EXPECT_EQ(md(record, "nested"), QStringLiteral(R"(["a": "b"])"));
    EXPECT_EQ(record.value(QStringLiteral("lvl")).toString(), QStringLiteral("notice"));
    EXPECT_EQ(record.value(QStringLiteral("lbl")).toString(), QStringLiteral("com.vorela.ai-assistant.Test"));
    EXPECT_EQ(record.value(QStringLiteral("pid")).toInteger(), handler.pid());
    EXPECT_EQ(static_cast<std::uint64_t>(record.value(QStringLiteral("tid")).toInteger()), currentThreadID());
    EXPECT_EQ(record.value(QStringLiteral("v")).toInt(), 1);
}

TEST_F(FileLogHandlerTest, OnlyErrorAndCriticalForceAFlush)
{
    handler.log(fdn::LogLevel::warning, QStringLiteral("w"), {}, {}, "f", "g", 1);
    writer->waitUntilIdle();
    writer->waitUntilIdle();
    EXPECT_NE(lastRecord(dir.filePath(QStringLiteral("app.0.jsonl"))).value(QStringLiteral("msg")).toString(),
              QStringLiteral("w"));
    handler.log(fdn::LogLevel::error, QStringLiteral("e"), {}, {}, "f", "g", 1);
    writer->waitUntilIdle();
    EXPECT_EQ(lastRecord(dir.filePath(QStringLiteral("app.0.jsonl"))).value(QStringLiteral("msg")).toString(),
              QStringLiteral("e"));
}

TEST_F(FileLogHandlerTest, ScrubbingSwitchDecidesPerCall)
{
    const fdn::LogMetadata call{{QStringLiteral("mail"), QStringLiteral("a@b.io")}};
    LoggingConfiguration::setScrubbingEnabled(false);
    QJsonObject record = logAndRead(fdn::LogLevel::info, QStringLiteral("token=abc"), call);
    EXPECT_EQ(record.value(QStringLiteral("msg")).toString(), QStringLiteral("token=abc"));
    EXPECT_EQ(md(record, "mail"), QStringLiteral("a@b.io"));
    LoggingConfiguration::setScrubbingEnabled(true);
    record = logAndRead(fdn::LogLevel::info, QStringLiteral("token=abc"), call);
    EXPECT_EQ(record.value(QStringLiteral("msg")).toString(), QStringLiteral("<secret>"));
    EXPECT_EQ(md(record, "mail"), QStringLiteral("<email>"));
    EXPECT_EQ(md(record, "source.file"), QStringLiteral("/src/Test/a.cpp"));
}

// Text the regular-expression engine refuses (a lone surrogate) is scrubbed all the same.
QString withLoneSurrogate(const char* text)
{
    return QString(QChar(0xD800)) + QString::fromUtf8(text);
}

TEST_F(FileLogHandlerTest, LoneSurrogateDoesNotLetSecretsThrough)
{
    const fdn::LogMetadata call{{QStringLiteral("mail"), withLoneSurrogate(" bob@example.com")}};
    const QJsonObject record = logAndRead(fdn::LogLevel::info, withLoneSurrogate(" password=x bob@example.com"), call);
    EXPECT_EQ(record.value(QStringLiteral("msg")).toString(), QStringLiteral("\uFFFD <secret> <email>"));
    EXPECT_EQ(md(record, "mail"), QStringLiteral("\uFFFD <email>"));
}

TEST(LogEventNormalizer, ScrubsOnlyWhenAsked)
{
    const QString longMessage = QString(600, QLatin1Char('x'));
    auto plain = LogEventNormalizer::normalize(fdn::LogLevel::warning, longMessage, nullptr, {}, "a.cpp", "fn", 3, {},
                                               {}, false);
    EXPECT_EQ(plain.message, longMessage);
    EXPECT_EQ(plain.metadata.size(), 3u);
    EXPECT_EQ(plain.source, (LogEventNormalizer::Result::Source{QStringLiteral("a.cpp"), QStringLiteral("fn"), 3}));
    const fdn::LogMetadata call{{QStringLiteral("p"), QStringLiteral("/home/alice/x")}};
    auto scrubbed = LogEventNormalizer::normalize(fdn::LogLevel::warning, longMessage, &call, {}, "a.cpp", "fn", 3, {},
                                                  {}, true);
    EXPECT_EQ(scrubbed.message,
              QString(512, QLatin1Char('x')) + QString(QChar(0x2026)) + QStringLiteral("[truncated]"));
    EXPECT_EQ(scrubbed.metadata.at(QStringLiteral("p")), QStringLiteral("<path>"));
}

struct LabelCase
{
    const char* label;
    const char* subsystem;
    const char* category;
};

TEST(OSLogHandler, SubsystemAndCategoryFromTheLastDot)
{
    for (const LabelCase& c :
         {LabelCase{"com.vorela.ai-assistant.LegacyMigration", "com.vorela.ai-assistant", "LegacyMigration"},
          LabelCase{"AudioService.PlayerEngine", "AudioService", "PlayerEngine"},
          LabelCase{"com.vorela.ai-assistant.", "com.vorela.ai-assistant", ""},
          LabelCase{"plain", "plain", "default"}}) {
        const OSLogHandler handler(QString::fromUtf8(c.label), {}, std::make_shared<SystemLog::FakeSystemLog>());
        EXPECT_EQ(handler.subsystem(), QString::fromUtf8(c.subsystem)) << c.label;
        EXPECT_EQ(handler.category(), QString::fromUtf8(c.category)) << c.label;
    }
}

TEST(OSLogHandler, WritesSortedMetadataScrubbedAndMapsLevels)
{
    auto sink = std::make_shared<SystemLog::FakeSystemLog>();
    OSLogHandler handler(QStringLiteral("A.B"), {}, sink);
    handler.log(fdn::LogLevel::warning, QStringLiteral("saved to /home/alice/f"),
                {{QStringLiteral("z"), QStringLiteral("1")}, {QStringLiteral("a"), QStringLiteral("bob@x.org")}}, {},
                "f", "g", 1);
    sink->setEnabled(SystemLog::LogType::debug, false);
    handler.log(fdn::LogLevel::trace, QStringLiteral("dropped"), {}, {}, "f", "g", 1);
    handler.log(fdn::LogLevel::critical, QStringLiteral("bye"), {}, {}, "f", "g", 1);
    const auto entries = sink->entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0],
              (SystemLog::Entry{QStringLiteral("A"), QStringLiteral("B"), SystemLog::LogType::warning,
                                QStringLiteral("saved to <path> a=<email> z=1")}));
    EXPECT_EQ(entries[1].type, SystemLog::LogType::fault);
    EXPECT_EQ(OSLogHandler::logType(fdn::LogLevel::error), SystemLog::LogType::error);
    EXPECT_EQ(OSLogHandler::logType(fdn::LogLevel::notice), SystemLog::LogType::notice);
    EXPECT_EQ(OSLogHandler::logType(fdn::LogLevel::info), SystemLog::LogType::info);
    EXPECT_EQ(OSLogHandler::logType(fdn::LogLevel::debug), SystemLog::LogType::debug);
}

TEST(OSLogHandler, LoneSurrogateDoesNotLetSecretsThrough)
{
    auto sink = std::make_shared<SystemLog::FakeSystemLog>();
    OSLogHandler handler(QStringLiteral("A.B"), {}, sink);
    handler.log(fdn::LogLevel::error, withLoneSurrogate(" password=x bob@example.com Bearer abc"),
                {{QStringLiteral("home"), withLoneSurrogate(" /home/bob/notes")}}, {}, "f", "g", 1);
    const auto entries = sink->entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text, QStringLiteral("\uFFFD <secret> <email> <bearer-token> home=\uFFFD <path>"));
}

class LoggingBootstrapTest : public ::testing::Test
{
protected:
    void SetUp() override { LoggingBootstrap::resetForTesting(); }
    void TearDown() override { LoggingBootstrap::resetForTesting(); }
    QJsonObject lastFileRecord()
    {
        LoggingBootstrap::flush();
        return lastRecord(dir.filePath(QStringLiteral("app.0.jsonl")));
    }

    QTemporaryDir dir;
    std::shared_ptr<SystemLog::FakeSystemLog> sink = std::make_shared<SystemLog::FakeSystemLog>();
    std::shared_ptr<CurrentUserHolder> currentUser = std::make_shared<CurrentUserHolder>();
};

TEST_F(LoggingBootstrapTest, FlushBeforeBootstrapDoesNothing)
{
    EXPECT_FALSE(LoggingBootstrap::isBootstrapped());
    LoggingBootstrap::flush();
    EXPECT_EQ(LoggingBootstrap::writer(), nullptr);
}

TEST_F(LoggingBootstrapTest, SecondCallChangesNothing)
{
    LoggingBootstrap::bootstrap(dir.path(), fdn::LogLevel::info, fdn::LogLevel::debug, QStringLiteral("b"), {}, sink);
    LoggingBootstrap::bootstrap(dir.path() + QStringLiteral("/other"), fdn::LogLevel::trace, fdn::LogLevel::trace,
                                QStringLiteral("c"), {}, sink);
    auto handler = LoggingBootstrap::makeHandler(QStringLiteral("x"));
    const auto& children = static_cast<fdn::MultiplexLogHandler&>(*handler).handlers();
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[0]->logLevel(), fdn::LogLevel::info);
    EXPECT_EQ(children[1]->logLevel(), fdn::LogLevel::debug);
    EXPECT_EQ(LoggingBootstrap::writer()->configuration().bundleIdentifier, QStringLiteral("b"));
}

TEST_F(LoggingBootstrapTest, LevelsRouteEventsAndUserIdIsAttached)
{
    std::vector<QString> forwarded;
    LoggingBootstrap::bootstrap(
        dir.path(), fdn::LogLevel::info, fdn::LogLevel::debug, QStringLiteral("b"),
        [&forwarded](const QString& label, const fdn::LogMetadataProvider&) -> std::unique_ptr<fdn::LogHandler> {
            struct Forwarder : fdn::LogHandler
            {
                explicit Forwarder(std::vector<QString>* out) : fdn::LogHandler(fdn::LogLevel::warning), sink(out) {}
                void log(fdn::LogLevel, const QString& message, const fdn::LogMetadata&, const QString&, const char*,
                         const char*, int) override
                {
                    sink->push_back(message);
                }
                std::vector<QString>* sink;
            };
            EXPECT_EQ(label, LogLabel::qualified(QStringLiteral("Flow")));
            return std::make_unique<Forwarder>(&forwarded);
        },
        sink, currentUser);
    fdn::Logger logger(LogLabel::qualified(QStringLiteral("Flow")));
    EXPECT_EQ(logger.label(), QStringLiteral("com.vorela.ai-assistant.Flow"));

    logger.debug("debug only in the file");
    EXPECT_EQ(lastFileRecord().value(QStringLiteral("msg")).toString(), QStringLiteral("debug only in the file"));
    EXPECT_TRUE(sink->entries().empty());
    EXPECT_FALSE(lastFileRecord().value(QStringLiteral("md")).toObject().contains(QStringLiteral("user_id")));

    currentUser->setUserID(QStringLiteral("U1"));
    logger.info("info in both");
    EXPECT_EQ(md(lastFileRecord(), "user_id"), QStringLiteral("U1"));
    ASSERT_EQ(sink->entries().size(), 1u);
    EXPECT_TRUE(sink->entries()[0].text.startsWith(QStringLiteral("info in both ")));
    EXPECT_TRUE(sink->entries()[0].text.contains(QStringLiteral("user_id=U1")));

    logger.warning("call wins", {{QStringLiteral("user_id"), QStringLiteral("U2")}});
    EXPECT_EQ(md(lastFileRecord(), "user_id"), QStringLiteral("U2"));
    EXPECT_EQ(forwarded, std::vector<QString>{QStringLiteral("call wins")});
}

// The exit flush: every line logged before it is in the file, in order, also when it is asked
// for from a job of another queue over the logging thread (the forwarder's, the recorder log's).
TEST_F(LoggingBootstrapTest, ExitFlushWritesEveryLineAlsoFromAnotherQueueOfTheLoggingThread)
{
    LoggingBootstrap::bootstrap(dir.path(), fdn::LogLevel::critical, fdn::LogLevel::debug, QStringLiteral("b"), {},
                                sink);
    EXPECT_EQ(LoggingBootstrap::writer()->configuration().thread, LoggingBootstrap::loggingThread());
    fdn::SerialQueue neighbour(QStringLiteral("neighbour"), LoggingBootstrap::loggingThread());
    fdn::Logger logger(LogLabel::qualified(QStringLiteral("Exit")));
    const auto fileMessages = [this] {
        QFile file(dir.filePath(QStringLiteral("app.0.jsonl")));
        QStringList out;
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : file.readAll().split('\n')) {
                const QString message = QJsonDocument::fromJson(line).object().value(QStringLiteral("msg")).toString();
                if (!message.isEmpty())
                    out << message;
            }
        }
        return out;
    };
    QStringList expected;
    for (int i = 0; i < 300; ++i) {
        expected << QStringLiteral("line %1").arg(i);
        logger.debug(expected.last());
    }
    LoggingBootstrap::flush();
    EXPECT_EQ(fileMessages(), expected);

    for (int i = 300; i < 600; ++i) {
        expected << QStringLiteral("line %1").arg(i);
        logger.debug(expected.last());
    }
    neighbour.sync([] { LoggingBootstrap::flush(); });
    EXPECT_EQ(fileMessages(), expected);
}

TEST(LogsDirectory, FallsBackToTheDefaultFolderName)
{
    const QString root = fdn::paths::applicationSupportDirectory();
    EXPECT_EQ(makeLogsDirectoryURL(QString()), root + QStringLiteral("/com.dorvanel.vorelamacagent/Logs"));
    EXPECT_EQ(makeLogsDirectoryURL(), root + QStringLiteral("/com.vorela.ai-assistant/Logs"));
}

} // namespace
