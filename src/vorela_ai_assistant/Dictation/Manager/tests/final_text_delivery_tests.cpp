// The final text's way out: which texts are inserted and through which writer, the paste
// preparer asked for each insertion, and the stop's result made from what the stop gathered.
#include "Dictation/Manager/final_text_delivery_p.h"

#include "Dictation/Manager/tests/manager_test_support.h"

#include "AccessibilityKit/dictation_ax_press_place.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

using fdn::testing::runTask;
using fdn::testing::runUntilIdle;

QCoro::Task<bool> valueOf(fdn::TaskHandle<bool> handle)
{
    co_return co_await handle.value();
}

struct DeliveryCase
{
    const char* name;
    const char* text;
    // None: no setting at all.
    std::optional<bool> autoCopy;
    bool skipped;
    bool inserted;
    bool useStandardWriter;
    // The stop of the pill's Undo.
    bool afterUndo = false;
};

class FinalTextDeliveryTest : public fdn::testing::FakeClockTest, public testing::WithParamInterface<DeliveryCase>
{
protected:
    void TearDown() override { runUntilIdle(clock); }

    FinalTextInsertion insertion()
    {
        return [this](QString text, bool useStandardWriter, InsertionPlace place,
                      std::optional<CaptureBoundaryPreparer> onWillPaste) -> QCoro::Task<InsertionReport> {
            insertions.push_back({text, useStandardWriter});
            places.push_back(place);
            preparerGiven = onWillPaste.has_value();
            InsertionReport report;
            report.success = true;
            co_return report;
        };
    }
    FinalTextDelivery::PastePreparer preparer()
    {
        return [this] {
            ++preparersAsked;
            return std::optional<CaptureBoundaryPreparer>(
                [](AccessibilityKit::AXCaptureTargetRef, std::optional<QString>) {});
        };
    }

    std::vector<manager_testing::Insertion> insertions;
    std::vector<InsertionPlace> places;
    int preparersAsked = 0;
    bool preparerGiven = false;
};

TEST_P(FinalTextDeliveryTest, OnlyAWantedTextWithWordsIsInsertedThroughTheWriterAutoCopyChooses)
{
    const DeliveryCase& c = GetParam();
    SettingPtr<bool> setting;
    if (c.autoCopy)
        setting = Setting<bool>::create(QStringLiteral("dictation.autoCopy"), *c.autoCopy);
    FinalTextDelivery delivery(insertion(), preparer(), setting);
    if (c.skipped)
        delivery.skipInsertion();
    if (c.afterUndo)
        delivery.insertAtTheCaretOnly();
    const bool autoCopy = runTask(valueOf(delivery.readAutoCopy()), clock);
    EXPECT_EQ(autoCopy, c.autoCopy.value_or(false));
    const std::optional<InsertionReport> report = runTask(delivery.deliver(QString::fromUtf8(c.text), autoCopy), clock);
    EXPECT_EQ(report.has_value(), c.inserted);
    ASSERT_EQ(insertions.size(), c.inserted ? 1U : 0U);
    EXPECT_EQ(preparersAsked, c.inserted ? 1 : 0);
    if (c.inserted) {
        EXPECT_EQ(insertions[0].text, QString::fromUtf8(c.text));
        EXPECT_EQ(insertions[0].useStandardWriter, c.useStandardWriter);
        EXPECT_EQ(places[0], c.afterUndo ? InsertionPlace::caretOnlyAfter(nullptr) : InsertionPlace::caretOrSelection);
        EXPECT_TRUE(preparerGiven);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, FinalTextDeliveryTest,
    testing::Values(DeliveryCase{"AutoCopyKeepsTheTranscript", "hello", true, false, true, false},
                    DeliveryCase{"WithoutAutoCopyTheStandardWriter", "hello", false, false, true, true},
                    DeliveryCase{"NoSettingMeansNoAutoCopy", "hello", std::nullopt, false, true, true},
                    DeliveryCase{"ABlankTextIsNotInserted", "  \n", true, false, false, false},
                    DeliveryCase{"ASkippedInsertionInsertsNothing", "hello", true, true, false, false},
                    DeliveryCase{"AfterUndoAtTheCaretOnly", "hello", false, false, true, true, true}),
    [](const testing::TestParamInfo<DeliveryCase>& each) { return std::string(each.param.name); });

// The field's caret is read when the dictation starts, before a stray key can select its text;
// only the pill's Undo writes there, and a dictation that ends otherwise goes over a selection.
class FinalTextDeliveryPressTest : public FinalTextDeliveryTest
{
};

TEST_F(FinalTextDeliveryPressTest, TheUndoWritesAtTheCaretReadAtThePress)
{
    AccessibilityKit::AXPressPlace field;
    field.caret = 12;
    const PressPlace atThePress = std::make_shared<const AccessibilityKit::AXPressPlace>(field);
    bool read = false;
    const PressPlaceReading reading = [&]() -> QCoro::Task<PressPlace> {
        read = true;
        co_return atThePress;
    };
    for (const bool afterUndo : {true, false}) {
        SCOPED_TRACE(afterUndo ? "the pill's Undo" : "a dictation's end");
        read = false;
        places.clear();
        FinalTextDelivery delivery(insertion(), preparer(), nullptr, reading);
        delivery.notePress();
        runUntilIdle(clock);
        EXPECT_TRUE(read);
        if (afterUndo)
            delivery.insertAtTheCaretOnly();
        ASSERT_TRUE(runTask(delivery.deliver(QStringLiteral("hello"), false), clock));
        ASSERT_EQ(places.size(), 1U);
        EXPECT_EQ(places[0], afterUndo ? InsertionPlace::caretOnlyAfter(atThePress) : InsertionPlace::caretOrSelection);
    }
}

// Where a stray key goes unseen (Wayland), every end writes at the caret the press saw, as the
// Undo does; a selection at the press (no caret read) is still the words' to replace.
TEST_F(FinalTextDeliveryPressTest, WhereStrayKeysGoUnseenEveryEndWritesAtThePressCaret)
{
    AccessibilityKit::AXPressPlace field;
    field.caret = 12;
    const PressPlace caret = std::make_shared<const AccessibilityKit::AXPressPlace>(field);
    struct EndCase
    {
        const char* name;
        PressCaretUse use;
        PressPlace atThePress;
        InsertionPlace expected;
    };
    const EndCase cases[] = {
        {"keys seen", PressCaretUse::theUndoOnly, caret, InsertionPlace::caretOrSelection},
        {"keys unseen, a caret at the press", PressCaretUse::everyEnd, caret, InsertionPlace::caretOnlyAfter(caret)},
        {"keys unseen, a selection at the press", PressCaretUse::everyEnd, nullptr, InsertionPlace::caretOrSelection},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        places.clear();
        const PressPlaceReading reading = [&c]() -> QCoro::Task<PressPlace> { co_return c.atThePress; };
        FinalTextDelivery delivery(insertion(), preparer(), nullptr, reading, c.use);
        delivery.notePress();
        runUntilIdle(clock);
        ASSERT_TRUE(runTask(delivery.deliver(QStringLiteral("hello"), false), clock));
        ASSERT_EQ(places.size(), 1U);
        EXPECT_EQ(places[0], c.expected);
    }
}

TEST(FinalTextDeliveryResultTest, TheStopResultCarriesTheRecordingTextInsertionAndSummary)
{
    RecordSessionResult recording;
    recording.audioData = QByteArray(8, '\x01');
    recording.duration = 1.2345;
    recording.sampleRate = 16000;
    recording.channels = 1;
    InsertionReport report;
    report.success = true;
    STTSessionTelemetryContext summary;
    summary.sourceName = QStringLiteral("Vorela Cloud");
    summary.didFallback = true;
    STTWebSocketStats stats;
    stats.totalBytesSent = 8;
    stats.cloudSessionId = QStringLiteral("cloud-1");
    summary.webSocketStats = stats;

    const StopRecordingResult spoken = FinalTextDelivery::stopResult(recording, QStringLiteral("hi"), report, summary,
                                                                     std::nullopt, 0.5);
    EXPECT_EQ(spoken.transcriptionText, QStringLiteral("hi"));
    EXPECT_TRUE(spoken.didInsertText);
    EXPECT_EQ(spoken.firstTranscriptLatencyMs, 1234);
    EXPECT_EQ(spoken.usedSTTEngine, QStringLiteral("Vorela Cloud"));
    EXPECT_TRUE(spoken.didSTTFallback);
    EXPECT_EQ(spoken.cloudSessionId, QStringLiteral("cloud-1"));
    EXPECT_EQ(spoken.screenContextCaptureDuration, 0.5);
    EXPECT_EQ(spoken.audioData.size(), 8);

    const StopRecordingResult silent = FinalTextDelivery::stopResult(
        recording, QStringLiteral(" "), std::nullopt, STTSessionTelemetryContext{}, std::nullopt, std::nullopt);
    EXPECT_FALSE(silent.didInsertText);
    EXPECT_FALSE(silent.firstTranscriptLatencyMs);
    EXPECT_FALSE(silent.cloudSessionId);
}

} // namespace
} // namespace vorela
