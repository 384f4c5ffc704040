// The developer aid's log, its kinds, its transcript, its switch and the analytics tee.
#include "GrammarPolish/Controller/grammar_polish_debug_log.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

namespace vorela::grammarpolish {
namespace {

using Kind = GrammarPolishDebugLog::Kind;
using GrammarPolishKit::GrammarPolishAnalyticsEvent;

TEST(GrammarPolishDebugLogKind, rawValuesInCaseOrderAndNothingElse)
{
    EXPECT_EQ(fdn::allCases<Kind>(), (std::array{Kind::analytics, Kind::lifecycle, Kind::accessibility}));
    for (const Kind kind : fdn::allCases<Kind>()) {
        EXPECT_EQ(fdn::fromRawValue<Kind>(fdn::rawValue(kind)), kind);
        EXPECT_EQ(qHash(kind, 7), qHash(fdn::rawValue(kind), 7));
    }
    EXPECT_EQ(fdn::rawValue(Kind::accessibility), QStringLiteral("accessibility"));
    for (const char* other : {"Analytics", "", "hud", "lifecycle "})
        EXPECT_FALSE(fdn::fromRawValue<Kind>(QString::fromLatin1(other))) << other;
}

TEST(GrammarPolishDebugLog, keepsTheNewestEntriesInOrderAndWritesThemToItsTranscript)
{
    GrammarPolishDebugLog log;
    EXPECT_TRUE(log.entries().isEmpty());
    EXPECT_FALSE(log.hasTranscript());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("polish.log"));
    ASSERT_TRUE(log.openTranscript(path));
    QSignalSpy changed(&log, &GrammarPolishDebugLog::entriesChanged);

    log.record(Kind::lifecycle, QStringLiteral("card opened"), QStringLiteral("entry=chevron"));
    log.record(Kind::accessibility, QStringLiteral("write missed"), QStringLiteral("path=paste"), true);
    log.closeTranscript();
    log.record(Kind::analytics, QStringLiteral("after close"), QString());
    EXPECT_EQ(changed.count(), 3);
    ASSERT_EQ(log.entries().size(), 3);
    EXPECT_EQ(log.entries()[1].kind, Kind::accessibility);
    EXPECT_EQ(log.entries()[1].title, QStringLiteral("write missed"));
    EXPECT_TRUE(log.entries()[1].isDestructive);
    EXPECT_NE(log.entries()[0].id, log.entries()[1].id);
    EXPECT_LE(log.entries()[0].at, log.entries()[1].at);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << "nothing after the transcript closed";
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" lifecycle card opened: entry=chevron"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" accessibility ! write missed: path=paste")))
        << lines[1].toStdString();

    for (int i = 0; i < GrammarPolishDebugLog::maximumEntries; ++i)
        log.record(Kind::lifecycle, QString::number(i), QString());
    ASSERT_EQ(log.entries().size(), GrammarPolishDebugLog::maximumEntries);
    EXPECT_EQ(log.entries().front().title, QStringLiteral("0"));
    EXPECT_EQ(log.entries().back().title, QString::number(GrammarPolishDebugLog::maximumEntries - 1));

    EXPECT_FALSE(log.openTranscript(dir.filePath(QStringLiteral("missing/folder/polish.log"))));
    EXPECT_FALSE(log.hasTranscript());
}

TEST(GrammarPolishDebugHUDActivation, isReadAndWrittenAcrossThreads)
{
    GrammarPolishDebugHUDActivation activation;
    EXPECT_FALSE(activation.isEnabled());
    std::thread writer([&] { activation.setEnabled(true); });
    writer.join();
    EXPECT_TRUE(activation.isEnabled());
}

class RecordingTracker final : public GrammarPolishKit::GrammarPolishAnalyticsTracking
{
public:
    void track(const GrammarPolishAnalyticsEvent& event) override { calls.push_back(event.name); }
    void setUserProperty(const QString& name, bool value) override
    {
        calls.push_back(name + (value ? QStringLiteral("=true") : QStringLiteral("=false")));
    }
    QStringList calls;
};

TEST(GrammarPolishDebugAnalyticsTee, passesEveryCallOnInOrderAndCopiesItIntoItsLog)
{
    const auto wrapped = std::make_shared<RecordingTracker>();
    const auto kept = std::make_shared<GrammarPolishDebugLog>();
    GrammarPolishDebugAnalyticsTee tee(wrapped, kept);
    const GrammarPolishDebugLog& log = *kept;

    GrammarPolishAnalyticsEvent event{QStringLiteral("Grammar Polish Suggestion Shown"),
                                      {{QStringLiteral("mode"), QStringLiteral("improve")},
                                       {QStringLiteral("length_bucket"), QStringLiteral("0-49")}}};
    tee.track(event);
    tee.setUserProperty(QStringLiteral("grammar_polish_enabled"), false);
    std::thread elsewhere([&] { tee.track(GrammarPolishAnalyticsEvent{QStringLiteral("Off the main thread"), {}}); });
    elsewhere.join();
    EXPECT_EQ(wrapped->calls,
              (QStringList{event.name, QStringLiteral("grammar_polish_enabled=false"),
                           QStringLiteral("Off the main thread")}));

    QCoreApplication::processEvents();
    ASSERT_EQ(log.entries().size(), 3);
    const GrammarPolishDebugLog::Entry& shown = log.entries()[0];
    EXPECT_EQ(shown.kind, Kind::analytics);
    EXPECT_EQ(shown.title, event.name);
    EXPECT_EQ(shown.detail, QStringLiteral("length_bucket=0-49 mode=improve"));
    EXPECT_EQ(log.entries()[1].detail, QStringLiteral("grammar_polish_enabled=false"));
    EXPECT_EQ(log.entries()[2].title, QStringLiteral("Off the main thread")) << "carried to the main thread";
}

} // namespace
} // namespace vorela::grammarpolish
