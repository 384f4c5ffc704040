#include "Screenshot/vision_ocr_service.h"

#include "screenshot_test_support.h"

#include "Foundation/serial_queue.h"
#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

using namespace vorela;
using namespace vorela::screenshot;
using namespace vorela::screenshot::testing;

namespace {

TextObservation line(double x, double y, double width, double height, const char* text)
{
    return {QRectF(x, y, width, height), text ? std::optional(QString::fromUtf8(text)) : std::nullopt};
}

class ScriptedPerformer final : public VisionOCRRequestPerforming
{
public:
    VisionOCRRequestResult perform(const QImage& bitmap) override
    {
        seenSize = bitmap.size();
        onQueue = queue && queue->isCurrent();
        return result;
    }
    VisionOCRRequestResult result;
    QSize seenSize;
    fdn::SerialQueue* queue = nullptr;
    bool onQueue = false;
};

class VisionOCRServiceTest : public ::testing::Test
{
protected:
    VisionOCRService makeService()
    {
        performer->queue = &queue;
        VisionOCRServiceEnvironment environment;
        environment.observability = telemetry.provider();
        environment.recordResourceSample = telemetry.recorder();
        environment.queue = &queue;
        return VisionOCRService(performer, environment);
    }

    const TelemetryEvent& onlyEvent()
    {
        EXPECT_EQ(telemetry.recording->events.size(), 1u);
        return telemetry.recording->events.back();
    }

    fdn::SerialQueue queue{QStringLiteral("test-ocr")};
    std::shared_ptr<ScriptedPerformer> performer = std::make_shared<ScriptedPerformer>();
    Telemetry telemetry;
    const QUuid operationId = QUuid::createUuid();
};

} // namespace

TEST(ComposeTextTest, LinesJoinByTheirGeometry)
{
    struct Row
    {
        const char* name;
        std::vector<TextObservation> observations;
        const char* expected;
    };
    const Row rows[] = {
        {"none", {}, ""},
        {"a clear gap breaks the line", {line(0, 0.80, 0.9, 0.05, "one"), line(0, 0.70, 0.9, 0.05, "two")}, "one\ntwo"},
        {"close lines run on", {line(0, 0.80, 0.9, 0.05, "one"), line(0, 0.74, 0.9, 0.05, "two")}, "one two"},
        {"a short line breaks", {line(0, 0.80, 0.5, 0.05, "short"), line(0, 0.74, 0.9, 0.05, "wide")}, "short\nwide"},
        {"a line reaching far enough runs on",
         {line(0, 0.80, 0.8, 0.05, "long"), line(0, 0.74, 0.9, 0.05, "wide")},
         "long wide"},
        {"sorted top first", {line(0, 0.10, 0.9, 0.05, "bottom"), line(0, 0.80, 0.9, 0.05, "top")}, "top\nbottom"},
        {"equal middles keep their order", {line(0, 0.5, 0.9, 0.05, "a"), line(0.5, 0.5, 0.4, 0.05, "b")}, "a b"},
        {"a line without a reading is skipped",
         {line(0, 0.80, 0.9, 0.05, "one"), line(0, 0.75, 0.9, 0.05, nullptr), line(0, 0.70, 0.9, 0.05, "three")},
         "one\nthree"},
        {"zero-width boxes use the gap alone", {line(0, 0.80, 0, 0.05, "a"), line(0, 0.76, 0, 0.05, "b")}, "a b"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(composeText(row.observations), QString::fromUtf8(row.expected)) << row.name;
}

TEST(CountBucketTest, Boundaries)
{
    const std::pair<qint64, const char*> rows[] = {
        {-1, "0"},        {0, "0"},         {1, "1-24"},       {24, "1-24"},       {25, "25-99"},  {99, "25-99"},
        {100, "100-499"}, {499, "100-499"}, {500, "500-1999"}, {1999, "500-1999"}, {2000, "2000+"}};
    for (const auto& [count, bucket] : rows)
        EXPECT_EQ(countBucket(count), QString::fromLatin1(bucket)) << count;
}

TEST(CountWordsTest, AnyWhitespaceSeparates)
{
    EXPECT_EQ(countWords(QStringLiteral("two    words")), 2);
    EXPECT_EQ(countWords(QStringLiteral("two\nwords")), 2);
    EXPECT_EQ(countWords(QStringLiteral("  ")), 0);
    EXPECT_EQ(countWords(QString()), 0);
}

TEST(ResultFromLinesTest, CountsUserPerceivedCharacters)
{
    Platform::TextRecognition::RecognizedLine recognized;
    recognized.text = QStringLiteral("e\u0301t\u00e9 \U0001F600");
    recognized.box = QRectF(0, 0.5, 0.9, 0.05);
    const auto result = resultFromLines({recognized});
    EXPECT_EQ(result.observationCount, 1);
    EXPECT_EQ(result.characterCount, 5);
    EXPECT_EQ(result.wordCount, 2);
    EXPECT_EQ(result.lines.size(), 1u);
}

TEST(OnceGuardTest, OnlyTheFirstClaimWins)
{
    OnceGuard guard;
    EXPECT_FALSE(guard.hasRun());
    EXPECT_TRUE(guard.claim());
    EXPECT_FALSE(guard.claim());
    EXPECT_TRUE(guard.hasRun());
}

TEST_F(VisionOCRServiceTest, RecognizedTextIsAnsweredAndReportedWithBuckets)
{
    performer->result = resultFromLines({});
    performer->result.text = QStringLiteral("Hello screen");
    performer->result.observationCount = 1;
    performer->result.characterCount = 12;
    performer->result.wordCount = 2;
    auto service = makeService();

    const auto answer = fdn::testing::runTask(
        service.recognizeText(QImage(300, 200, QImage::Format_RGB32), operationId, QStringLiteral("shortcut")));

    EXPECT_EQ(answer, QStringLiteral("Hello screen"));
    EXPECT_TRUE(performer->onQueue);
    EXPECT_EQ(performer->seenSize, QSize(300, 200));
    const auto& event = onlyEvent();
    EXPECT_EQ(event.name().rawValue, QStringLiteral("ocr.completed"));
    EXPECT_EQ(event.severity(), TelemetrySeverity::info);
    EXPECT_EQ(event.featureArea(), TelemetryFeatureArea::screenshotOCR);
    const auto& a = event.attributes();
    EXPECT_EQ(text(a, "capture.entrypoint"), QStringLiteral("shortcut"));
    EXPECT_EQ(*attribute(a, "ocr.observation_count"), TelemetryValue(1));
    EXPECT_EQ(text(a, "ocr.character_count_bucket"), QStringLiteral("1-24"));
    EXPECT_EQ(text(a, "ocr.word_count_bucket"), QStringLiteral("1-24"));
    EXPECT_EQ(*attribute(a, "capture.image_width_px"), TelemetryValue(300));
    ASSERT_EQ(telemetry.samples.size(), 1u);
    EXPECT_EQ(telemetry.samples[0].operation, QStringLiteral("ocr"));
    EXPECT_EQ(telemetry.samples[0].phase, QStringLiteral("completed"));
    EXPECT_EQ(telemetry.samples[0].attributes.size(), 3u);
}

TEST_F(VisionOCRServiceTest, EmptyTextIsACompletedRecognitionWithoutAnAnswer)
{
    performer->result = resultFromLines({});
    auto service = makeService();
    const auto answer = fdn::testing::runTask(
        service.recognizeText(QImage(10, 10, QImage::Format_RGB32), operationId, QStringLiteral("onboarding")));
    EXPECT_EQ(answer, std::nullopt);
    const auto& a = onlyEvent().attributes();
    EXPECT_EQ(onlyEvent().name().rawValue, QStringLiteral("ocr.completed"));
    EXPECT_EQ(text(a, "ocr.character_count_bucket"), QStringLiteral("0"));
    EXPECT_EQ(text(a, "ocr.word_count_bucket"), QStringLiteral("0"));
}

TEST_F(VisionOCRServiceTest, FailuresAreReportedAndAnsweredWithNothing)
{
    struct Row
    {
        const char* name;
        bool nullImage;
        std::optional<QString> reason;
        std::optional<QString> errorType;
        const char* expectedReason;
        const char* expectedErrorType;
    };
    const Row rows[] = {
        {"no bitmap", true, std::nullopt, std::nullopt, "invalid_cgimage", "<none>"},
        {"recognizer failed", false, QStringLiteral("request_failed"), QStringLiteral("DeadlineExceeded"),
         "request_failed", "DeadlineExceeded"},
        {"no results", false, QStringLiteral("missing_observations"), std::nullopt, "missing_observations", "<none>"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        telemetry.recording->events.clear();
        telemetry.samples.clear();
        performer->result = VisionOCRRequestResult{};
        performer->result.failureReason = row.reason;
        performer->result.errorType = row.errorType;
        auto service = makeService();
        const QImage image = row.nullImage ? QImage() : QImage(10, 10, QImage::Format_RGB32);
        EXPECT_EQ(fdn::testing::runTask(service.recognizeText(image, operationId, QStringLiteral("shortcut"))),
                  std::nullopt);
        const auto& event = onlyEvent();
        EXPECT_EQ(event.name().rawValue, QStringLiteral("ocr.failed"));
        EXPECT_EQ(event.severity(), TelemetrySeverity::warning);
        EXPECT_EQ(text(event.attributes(), "ocr.failure_reason"), QString::fromLatin1(row.expectedReason));
        EXPECT_EQ(text(event.attributes(), "error.type"), QString::fromLatin1(row.expectedErrorType));
        ASSERT_EQ(telemetry.samples.size(), 1u);
        EXPECT_EQ(telemetry.samples[0].phase, QStringLiteral("failed"));
    }
}
