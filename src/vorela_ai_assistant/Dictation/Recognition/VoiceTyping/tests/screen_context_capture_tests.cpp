// Screen context: the read under its deadline and the process-wide cap on reads, on the real
// clock with a short budget; the payload built from the context and the dictionary; and the
// log, which tells the payload's size and never other applications' screen text.
#include "Dictation/Recognition/VoiceTyping/screen_context_capture.h"
#include "captured_log.h"
#include "Foundation/testing/run.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace vorela {
namespace {

using namespace std::chrono_literals;
using fdn::testing::runTask;
using Outcome = ScreenContextCaptureMetrics::Outcome;

using testing::capturedLog;

const QString secretScreenText = QStringLiteral("Dear Ana, the merger closes on Friday");

capture::Context fullContext()
{
    capture::Context context;
    context.beforeCursor = secretScreenText;
    context.afterCursor = QString();
    context.fieldType = capture::FieldType::email;
    context.fieldLabel = QStringLiteral("Body");
    context.surroundingContext = QStringLiteral("Re: plans");
    context.appName = QStringLiteral("Thunder Mail");
    context.pageTitle = QStringLiteral("Re: plans - Inbox");
    context.hostname = QStringLiteral("mail.example.org");
    context.visibleText = {{capture::ElementType::heading, QStringLiteral("Inbox")},
                           {capture::ElementType::paragraph, secretScreenText}};
    context.highlightedText = QStringLiteral("Friday");
    return context;
}

// Answers after `delay`, throws when told; counts its calls. Outlives abandoned reads.
class TimedReader final : public capture::ContextReading
{
public:
    TimedReader(std::chrono::milliseconds delay, std::optional<capture::Context> context)
        : m_delay(delay)
        , m_context(std::move(context))
    {
    }
    capture::Context getContext() override
    {
        ++calls;
        std::this_thread::sleep_for(m_delay);
        if (!m_context)
            throw capture::ContextError(capture::ContextError::Case::NoFocusedWindow, QStringLiteral("no window"));
        return *m_context;
    }
    std::atomic<int> calls{0};

private:
    std::chrono::milliseconds m_delay;
    std::optional<capture::Context> m_context;
};

ScreenContextCapture::Dependencies dependenciesOf(std::shared_ptr<capture::ContextReading> reader,
                                                  std::shared_ptr<ScreenContextReadSlots> slots)
{
    return {.reader = std::move(reader),
            .frontmostApplication =
                [] {
        return std::optional(FrontmostApplicationFacts{QStringLiteral("org.mail"), 4242});
            },
            .readSlots = std::move(slots),
            .clock = &fdn::defaultClock(),
            .budget = 300ms,
            .ownProcessId = 1};
}

TEST(ScreenContextCapture, EachReadOutcomeBecomesItsMetricsAndPayload)
{
    capturedLog();
    struct Case
    {
        const char* name;
        std::chrono::milliseconds delay;
        bool answers;
        Outcome outcome;
        ScreenContextOutcome::Kind kind;
        std::int64_t visibleElements;
        std::pair<std::int64_t, std::int64_t> durationRange;
        const char* warning;
    };
    const std::vector<Case> cases = {
        {"read in time", 0ms, true, Outcome::succeeded, ScreenContextOutcome::Kind::complete, 2, {0, 250}, nullptr},
        {"read throws",
         0ms,
         false,
         Outcome::failed,
         ScreenContextOutcome::Kind::unavailable,
         0,
         {0, 250},
         "Failed to capture screen context after "},
        {"read outlives the deadline",
         700ms,
         true,
         Outcome::deadlineExceeded,
         ScreenContextOutcome::Kind::partial,
         0,
         {290, 600},
         "Abandoned screen context read after "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = capturedLog()->lines().size();
        auto reader = std::make_shared<TimedReader>(c.delay, c.answers ? std::optional(fullContext()) : std::nullopt);
        ScreenContextCapture capture(dependenciesOf(reader, std::make_shared<ScreenContextReadSlots>()));
        const auto [outcome, metrics] = runTask(capture.captureScreen());
        EXPECT_EQ(metrics.outcome, c.outcome);
        EXPECT_EQ(outcome.kind, c.kind);
        EXPECT_EQ(metrics.visibleElements, c.visibleElements);
        EXPECT_EQ(metrics.appBundleId, std::optional(QStringLiteral("org.mail")));
        EXPECT_GE(metrics.durationMs, c.durationRange.first);
        EXPECT_LE(metrics.durationMs, c.durationRange.second);
        EXPECT_EQ(outcome.deadlineExpired, c.outcome == Outcome::deadlineExceeded);
        EXPECT_EQ(outcome.context.has_value(), c.outcome == Outcome::succeeded);
        const QStringList lines = capturedLog()->lines().mid(qsizetype(before));
        if (c.warning) {
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QString& l) {
                return l.contains(QLatin1String(c.warning));
            })) << lines.join('\n').toStdString();
        }
    }
    EXPECT_TRUE(capturedLog()->lines().join('\n').contains(QStringLiteral("no window")));
}

TEST(ScreenContextCapture, ThreeStuckReadsDenyTheFourthWithoutCallingTheEngine)
{
    const auto slots = std::make_shared<ScreenContextReadSlots>();
    auto stuck = std::make_shared<TimedReader>(1500ms, fullContext());
    for (int i = 0; i < 3; ++i) {
        ScreenContextCapture capture(dependenciesOf(stuck, slots));
        EXPECT_EQ(runTask(capture.captureScreen()).second.outcome, Outcome::deadlineExceeded);
    }
    auto fresh = std::make_shared<TimedReader>(0ms, fullContext());
    ScreenContextCapture fourth(dependenciesOf(fresh, slots));
    const auto metrics = runTask(fourth.captureScreen()).second;
    // Abandoned reads keep their slots; the capture gave up 20 ms before its deadline at most.
    EXPECT_TRUE(metrics.outcome == Outcome::admissionDenied || metrics.outcome == Outcome::deadlineExceeded);
    EXPECT_EQ(fresh->calls.load(), 0);
    // Once they return, reads run again.
    std::this_thread::sleep_for(1600ms);
    ScreenContextCapture later(dependenciesOf(fresh, slots));
    EXPECT_EQ(runTask(later.captureScreen()).second.outcome, Outcome::succeeded);
}

TEST(ScreenContextCapture, OurOwnWindowInFrontIsSkippedAndTheDictionaryStillGoesOut)
{
    auto reader = std::make_shared<TimedReader>(0ms, fullContext());
    auto dependencies = dependenciesOf(reader, std::make_shared<ScreenContextReadSlots>());
    dependencies.ownProcessId = 4242;
    ScreenContextCapture capture(dependencies);
    const DictionaryContextSnapshot dictionary{QStringList{QStringLiteral("Vorela")}, {}};
    const EncodedScreenContext encoded = runTask(capture.encodeCapturedContext(dictionary));
    EXPECT_EQ(encoded.metrics, (ScreenContextCaptureMetrics{Outcome::skipped, 0, QStringLiteral("org.mail"), 0}));
    EXPECT_EQ(reader->calls.load(), 0);
    ASSERT_TRUE(encoded.payload);
    const QJsonObject context = QJsonDocument::fromJson(*encoded.payload).object().value("Context").toObject();
    EXPECT_EQ(context.keys(), (QStringList{"app_name", "field_type", "page_title", "user_context", "visible_text"}));
    EXPECT_EQ(context.value("field_type").toString(), QStringLiteral("Unknown"));
    EXPECT_EQ(context.value("user_context").toObject(),
              (QJsonObject{{"dictionary", QJsonArray{"Vorela"}}, {"mappings", QJsonArray{}}}));
}

TEST(ScreenContextCapture, TheEngineStandInFailsEveryReadSoOnlyTheDictionaryIsSentOrNothing)
{
    for (const bool withWords : {true, false}) {
        SCOPED_TRACE(withWords);
        const auto before = capturedLog()->lines().size();
        ScreenContextCapture capture(dependenciesOf(std::make_shared<capture::UnavailableContextReader>(),
                                                    std::make_shared<ScreenContextReadSlots>()));
        DictionaryContextSnapshot dictionary;
        if (withWords)
            dictionary.mappings = {{QStringLiteral("vee"), QStringLiteral("V")}};
        const EncodedScreenContext encoded = runTask(capture.encodeCapturedContext(dictionary));
        EXPECT_EQ(encoded.metrics.outcome, Outcome::failed);
        EXPECT_EQ(encoded.payload.has_value(), withWords);
        const QString lines = capturedLog()->lines().mid(qsizetype(before)).join('\n');
        EXPECT_EQ(
            lines.contains(QStringLiteral("No context to send \u2014 screen capture failed and dictionary is empty")),
            !withWords);
    }
}

TEST(ScreenContextCapture, PayloadKeysFollowWhatTheContextHolds)
{
    const QJsonObject bare = screenContextPayload(capture::Context{});
    EXPECT_EQ(bare.keys(), (QStringList{"app_name", "field_type", "page_title", "visible_text"}));

    const QJsonObject full = screenContextPayload(fullContext());
    EXPECT_EQ(full.keys(),
              (QStringList{"after_cursor", "app_name", "before_cursor", "field_label", "field_type", "highlighted_text",
                           "hostname", "page_title", "surrounding_context", "visible_text"}));
    EXPECT_EQ(full.value("after_cursor").toString(), QString());
    EXPECT_EQ(full.value("field_type").toString(), QStringLiteral("Email"));
    EXPECT_EQ(full.value("visible_text").toArray().at(1).toObject(),
              (QJsonObject{{"element_type", "Paragraph"}, {"text", secretScreenText}}));
    EXPECT_FALSE(userContextPayload(DictionaryContextSnapshot{}));
    EXPECT_FALSE(mergeContextPayloads(std::nullopt, std::nullopt));
}

TEST(ScreenContextCapture, TheLogTellsThePayloadSizeButNoScreenText)
{
    const auto before = capturedLog()->lines().size();
    ScreenContextCapture capture(
        dependenciesOf(std::make_shared<TimedReader>(0ms, fullContext()), std::make_shared<ScreenContextReadSlots>()));
    const EncodedScreenContext encoded = runTask(capture.encodeCapturedContext(DictionaryContextSnapshot{}));
    ASSERT_TRUE(encoded.payload);
    EXPECT_TRUE(encoded.payload->contains(secretScreenText.toUtf8()));
    const QStringList lines = capturedLog()->lines().mid(qsizetype(before));
    EXPECT_TRUE(lines.join('\n').contains(QStringLiteral("Context payload: ") + QString::number(encoded.payload->size())
                                          + QStringLiteral(" bytes")));
    for (const QString& line : lines) {
        EXPECT_FALSE(line.contains(secretScreenText)) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("Re: plans"))) << line.toStdString();
    }
}

} // namespace
} // namespace vorela
