#include "SpeechEngines/OnDevice/local_inference_synthesis_backend.h"

#include "ondevice_test_support.h"

#include "Foundation/errors.h"
#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace vorela::speech {
namespace {

using Status = Tessaline::FileStatus;
using testing::PickedVoice;
using testing::RecordedLog;
using testing::ScriptedFramework;

[[maybe_unused]] auto* const logEnvironment = ::testing::AddGlobalTestEnvironment(new testing::RecordedLogEnvironment);

const QString backendCategory = QStringLiteral("AudioService.LocalInferenceBackend");

class LocalInferenceSynthesisBackendTest : public fdn::testing::FakeClockTest
{
protected:
    void SetUp() override { RecordedLog::shared().clear(); }
    // Cancelled time limits end on the next pass of the loop, which must come while their clock lives.
    void TearDown() override { fdn::testing::runUntilIdle(clock); }

    std::unique_ptr<LocalInferenceSynthesisBackend> backend(std::optional<QString> key = QStringLiteral("key"))
    {
        LocalInferenceSynthesisBackend::Options options;
        options.decryptionKey = [key] { return key; };
        options.makeFramework =
            [this](const QString& givenKey, std::shared_ptr<Tessaline::TessalineTelemetryReporter> reporter) {
            ++m_frameworksMade;
            m_givenKey = givenKey;
            m_givenReporter = reporter;
            return m_framework;
        };
        options.catalog = [this] { return m_catalog; };
        options.detectLanguage = [this](const QString&) { return m_detected; };
        options.clock = &clock;
        return std::make_unique<LocalInferenceSynthesisBackend>(m_reporter, std::move(options));
    }

    static LocalInferenceVoiceDescriptor descriptor(const QString& id,
                                                    vms::VMSVoiceGender gender = vms::VMSVoiceGender::female)
    {
        return LocalInferenceVoiceDescriptor(PickedVoice(id, gender));
    }

    // Answers every synthesis at once with `audio` and one word covering the text's first letter.
    void answerWithAudio(const QByteArray& audio = "RIFF")
    {
        m_framework->answerAtOnce = [audio](ScriptedFramework::Synthesis& synthesis) {
            synthesis.completion(testing::spoken(audio, {Tessaline::Word{0.4, 1, 0, 0.1, 0, synthesis.text.left(1)}}));
        };
    }

    LocalInferenceSynthesis run(LocalInferenceSynthesisBackend& b, const QString& text,
                                const LocalInferenceVoiceDescriptor& d, std::stop_token token = {})
    {
        return fdn::testing::runTask(b.synthesize(text, d, token), clock);
    }

    std::exception_ptr failureOf(LocalInferenceSynthesisBackend& b, const QString& text,
                                 const LocalInferenceVoiceDescriptor& d)
    {
        try {
            run(b, text, d);
        } catch (...) {
            return std::current_exception();
        }
        ADD_FAILURE() << "the synthesis did not fail";
        return nullptr;
    }

    std::shared_ptr<ScriptedFramework> m_framework = std::make_shared<ScriptedFramework>();
    std::shared_ptr<vorela::testing::RecordingTelemetry> m_telemetry =
        std::make_shared<vorela::testing::RecordingTelemetry>();
    std::shared_ptr<TessalineTelemetryReporterImpl> m_reporter = std::make_shared<TessalineTelemetryReporterImpl>(
        testing::observabilityRecordingInto(m_telemetry));
    MLVoiceCatalogMap m_catalog = testing::catalogOf(
        {QStringLiteral("corwen"), QStringLiteral("brevard"), QStringLiteral("ilvessa")});
    std::optional<QString> m_detected;
    int m_frameworksMade = 0;
    QString m_givenKey;
    std::shared_ptr<Tessaline::TessalineTelemetryReporter> m_givenReporter;
};

template<typename Error>
const Error& as(const std::exception_ptr& error, std::optional<Error>& storage)
{
    try {
        std::rethrow_exception(error);
    } catch (const Error& e) {
        storage = e;
    } catch (...) {
        ADD_FAILURE() << "another error: " << localInferenceErrorDescription(error).toStdString();
        throw;
    }
    return *storage;
}

TEST_F(LocalInferenceSynthesisBackendTest, AReadyRequestedVoiceSpeaksWithoutEvents)
{
    m_framework->setStatus(QStringLiteral("corwen"), {Status::readyToPlay()});
    answerWithAudio("WAVE");
    auto b = backend();
    const LocalInferenceSynthesis result = run(*b, QStringLiteral("Hello"), descriptor(QStringLiteral("Corwen")));

    EXPECT_EQ(result.audioData, QByteArray("WAVE"));
    EXPECT_TRUE(result.events.empty());
    ASSERT_EQ(m_framework->syntheses.size(), 1u);
    EXPECT_EQ(m_framework->syntheses[0]->voiceID, QStringLiteral("corwen"));
    ASSERT_EQ(result.speechMarks.size(), 1);
    EXPECT_EQ(result.speechMarks[0], (SpeechMark{QStringLiteral("word"), 0.1, 0.4, QStringLiteral("H"), 0, 1}));
    EXPECT_TRUE(m_framework->downloads.empty());
    EXPECT_EQ(m_frameworksMade, 1);
    EXPECT_EQ(m_givenKey, QStringLiteral("key"));
    EXPECT_EQ(m_givenReporter, m_reporter);
}

TEST_F(LocalInferenceSynthesisBackendTest, SubstitutesAndTheirEvents)
{
    struct Case
    {
        const char* why;
        QString requested;
        vms::VMSVoiceGender gender;
        std::map<QString, std::vector<Status>> statuses;
        QString spokenWith;
        LocalInferenceVoiceFallbackEvent expected;
        std::vector<QString> downloads;
    };
    const QString vms = QStringLiteral("vms");
    const Case cases[] = {
        {"unknown voice, first substitute ready",
         QStringLiteral("stranger"),
         vms::VMSVoiceGender::female,
         {{QStringLiteral("ilvessa"), {Status::readyToPlay()}}},
         QStringLiteral("ilvessa"),
         {QStringLiteral("stranger"), vms, QStringLiteral("female"), QStringLiteral("none"),
          QStringLiteral("not_applicable"), QStringLiteral("ilvessa"), QStringLiteral("unsupported_voice")},
         {}},
        {"known voice downloading, second substitute ready",
         QStringLiteral("corwen"),
         vms::VMSVoiceGender::male,
         {{QStringLiteral("corwen"), {Status::downloading(0.5)}}, {QStringLiteral("ilvessa"), {Status::readyToPlay()}}},
         QStringLiteral("ilvessa"),
         {QStringLiteral("corwen"), vms, QStringLiteral("male"), QStringLiteral("corwen"),
          QStringLiteral("downloading"), QStringLiteral("ilvessa"), QStringLiteral("requested_voice_not_ready")},
         {QStringLiteral("corwen")}},
        {"unknown voice, first substitute arrives while waiting",
         QStringLiteral("stranger"),
         vms::VMSVoiceGender::male,
         {{QStringLiteral("brevard"),
           {Status::toBeDownloaded(), Status::downloading(0.2), Status::downloading(0.9), Status::readyToPlay()}}},
         QStringLiteral("brevard"),
         {QStringLiteral("stranger"), vms, QStringLiteral("male"), QStringLiteral("none"),
          QStringLiteral("not_applicable"), QStringLiteral("brevard"), QStringLiteral("unsupported_voice")},
         {QStringLiteral("brevard")}},
    };
    for (const Case& c : cases) {
        m_framework = std::make_shared<ScriptedFramework>();
        m_framework->statuses = c.statuses;
        answerWithAudio();
        auto b = backend();
        const LocalInferenceSynthesis result = run(*b, QStringLiteral("Hi"), descriptor(c.requested, c.gender));
        ASSERT_EQ(m_framework->syntheses.size(), 1u) << c.why;
        EXPECT_EQ(m_framework->syntheses[0]->voiceID, c.spokenWith) << c.why;
        ASSERT_EQ(result.events.size(), 1u) << c.why;
        EXPECT_EQ(std::get<LocalInferenceVoiceFallbackEvent>(result.events[0]), c.expected) << c.why;
        EXPECT_EQ(m_framework->downloads, c.downloads) << c.why;
    }
}

TEST_F(LocalInferenceSynthesisBackendTest, ARequestedVoiceThatBecomesReadyInTimeIsUsedWithoutEvent)
{
    m_framework->setStatus(
        QStringLiteral("corwen"),
        {Status::toBeDownloaded(), Status::downloading(0.1), Status::downloading(0.8), Status::readyToPlay()});
    answerWithAudio();
    auto b = backend();
    const auto started = clock.uptimeNow();
    const LocalInferenceSynthesis result = run(*b, QStringLiteral("Hi"), descriptor(QStringLiteral("corwen")));
    EXPECT_TRUE(result.events.empty());
    EXPECT_EQ(m_framework->syntheses.at(0)->voiceID, QStringLiteral("corwen"));
    EXPECT_EQ(m_framework->downloads, (std::vector<QString>{QStringLiteral("corwen"), QStringLiteral("corwen")}));
    EXPECT_EQ(clock.uptimeNow() - started, std::chrono::milliseconds(500));
}

TEST_F(LocalInferenceSynthesisBackendTest, FilesThatFailOrNeverArriveEndTheWait)
{
    struct Case
    {
        const char* why;
        std::vector<Status> script;
        const char* statusText;
        std::chrono::milliseconds waited;
    };
    const Case cases[] = {
        {"failed to decrypt",
         {Status::downloading(0.5), Status::failedToDecrypt()},
         "failed_to_decrypt",
         std::chrono::milliseconds(0)},
        {"failed to load",
         {Status::downloading(0.5), Status::downloading(0.6), Status::failedToLoad()},
         "failed_to_load",
         std::chrono::milliseconds(250)},
        {"still downloading after a minute", {Status::downloading(0.5)}, "downloading", std::chrono::seconds(60)},
    };
    for (const Case& c : cases) {
        RecordedLog::shared().clear();
        m_framework = std::make_shared<ScriptedFramework>();
        m_framework->setStatus(QStringLiteral("corwen"), c.script);
        auto b = backend();
        const auto started = clock.uptimeNow();
        std::optional<LocalInferenceError> storage;
        const auto& error = as(failureOf(*b, QStringLiteral("Hi"), descriptor(QStringLiteral("corwen"))), storage);
        EXPECT_EQ(error.kind(), LocalInferenceError::Kind::voiceFilesUnavailable) << c.why;
        EXPECT_EQ(error.voiceID(), QStringLiteral("corwen")) << c.why;
        EXPECT_EQ(error.statusText(), QLatin1String(c.statusText)) << c.why;
        EXPECT_LE(clock.uptimeNow() - started, c.waited + std::chrono::milliseconds(250)) << c.why;
        EXPECT_GE(clock.uptimeNow() - started, c.waited) << c.why;
        EXPECT_TRUE(m_framework->syntheses.empty()) << c.why;
        const auto lines = RecordedLog::shared().lines(backendCategory);
        ASSERT_EQ(lines.size(), 1u) << c.why;
        EXPECT_EQ(lines[0].level, fdn::LogLevel::warning);
        EXPECT_EQ(lines[0].message,
                  QStringLiteral("Local voice unavailable after wait requested=corwen target=corwen status=")
                      + QLatin1String(c.statusText));
    }
}

TEST_F(LocalInferenceSynthesisBackendTest, WithoutSubstitutesInTheCatalogueAnUnknownVoiceIsNotResolvable)
{
    m_catalog = testing::catalogOf({QStringLiteral("corwen")});
    auto b = backend();
    std::optional<LocalInferenceError> storage;
    const auto& error = as(failureOf(*b, QStringLiteral("Hi"), descriptor(QStringLiteral("stranger"))), storage);
    EXPECT_EQ(error.kind(), LocalInferenceError::Kind::voiceNotResolvable);
    EXPECT_EQ(error.voiceID(), QStringLiteral("stranger"));
}

TEST_F(LocalInferenceSynthesisBackendTest, WithoutAKeyNothingReachesTheFrameworkAndTheMissingKeyIsLoggedOnce)
{
    for (const std::optional<QString>& key : {std::optional<QString>(), std::optional<QString>(QString())}) {
        RecordedLog::shared().clear();
        auto b = backend(key);
        std::optional<LocalInferenceError> refused;
        EXPECT_EQ(as(b->refusal(), refused).kind(), LocalInferenceError::Kind::decryptionKeyMissing)
            << "told before any synthesis";
        for (int i = 0; i < 2; ++i) {
            std::optional<LocalInferenceError> storage;
            EXPECT_EQ(as(failureOf(*b, QStringLiteral("Hi"), descriptor(QStringLiteral("corwen"))), storage).kind(),
                      LocalInferenceError::Kind::decryptionKeyMissing);
        }
        fdn::testing::runTask(b->prewarm(descriptor(QStringLiteral("corwen"))), clock);
        EXPECT_FALSE(fdn::testing::runTask(b->unloadModelsIfIdle(), clock));
        EXPECT_EQ(m_frameworksMade, 0);
        const auto lines = RecordedLog::shared().lines(backendCategory);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, fdn::LogLevel::error);
        EXPECT_EQ(lines[0].message, QStringLiteral("ML_DECRYPTION_KEY missing - local inference engine disabled."));
    }
}

TEST_F(LocalInferenceSynthesisBackendTest, UnloadingAsksTheFrameworkOnlyOnceItExists)
{
    auto b = backend();
    EXPECT_FALSE(b->refusal()) << "a key: synthesis may run";
    m_framework->unloadAnswer = true;
    EXPECT_FALSE(fdn::testing::runTask(b->unloadModelsIfIdle(), clock));
    EXPECT_EQ(m_frameworksMade, 0);
    fdn::testing::runTask(b->prewarm(descriptor(QStringLiteral("corwen"))), clock);
    EXPECT_TRUE(fdn::testing::runTask(b->unloadModelsIfIdle(), clock));
    EXPECT_EQ(m_framework->unloadCalls, 1);
}

TEST_F(LocalInferenceSynthesisBackendTest, PrewarmDownloadsTheRequestedVoiceOrElseTheFirstSubstitute)
{
    auto b = backend();
    fdn::testing::runTask(b->prewarm(descriptor(QStringLiteral("Corwen"))), clock);
    fdn::testing::runTask(b->prewarm(descriptor(QStringLiteral("stranger"), vms::VMSVoiceGender::male)), clock);
    EXPECT_EQ(m_framework->downloads, (std::vector<QString>{QStringLiteral("corwen"), QStringLiteral("brevard")}));
    m_catalog = testing::catalogOf({QStringLiteral("corwen")});
    fdn::testing::runTask(b->prewarm(descriptor(QStringLiteral("stranger"))), clock);
    EXPECT_EQ(m_framework->downloads.size(), 2u);
}

TEST_F(LocalInferenceSynthesisBackendTest, AnUnsupportedLanguageAddsItsEventToTheFailure)
{
    struct Case
    {
        std::optional<QString> detected;
        QString text;
        const char* expectedLanguage;
        const char* expectedBucket;
    };
    const Case cases[] = {
        {QStringLiteral("fi"), QString(120, QLatin1Char('a')), "fi", "100_499"},
        {std::nullopt, QStringLiteral("ok"), "unknown", "0_99"},
    };
    for (const Case& c : cases) {
        m_framework = std::make_shared<ScriptedFramework>();
        // The requested voice is not ready: the failure carries the substitute's event too.
        m_framework->setStatus(QStringLiteral("ilvessa"), {Status::readyToPlay()});
        m_framework->answerAtOnce = [](ScriptedFramework::Synthesis& synthesis) {
            synthesis.completion(Tessaline::SpeechError(Tessaline::SpeechError::Kind::languageNotSupported));
        };
        m_detected = c.detected;
        auto b = backend();
        std::optional<LocalInferenceSynthesisFailure> storage;
        const auto& failure = as(failureOf(*b, c.text, descriptor(QStringLiteral("corwen"))), storage);
        ASSERT_EQ(failure.events.size(), 2u);
        EXPECT_TRUE(std::holds_alternative<LocalInferenceVoiceFallbackEvent>(failure.events[0]));
        EXPECT_EQ(std::get<LocalInferenceLanguageUnsupportedEvent>(failure.events[1]),
                  (LocalInferenceLanguageUnsupportedEvent{
                      QStringLiteral("corwen"), QStringLiteral("vms"), QStringLiteral("female"),
                      QStringLiteral("ilvessa"), QLatin1String(c.expectedLanguage), QLatin1String(c.expectedBucket)}));
        std::optional<LocalInferenceError> inner;
        EXPECT_EQ(as(failure.underlying, inner).kind(), LocalInferenceError::Kind::underlying);
    }
}

TEST_F(LocalInferenceSynthesisBackendTest, AFrameworkErrorWithoutEventsPassesWrappedOnce)
{
    m_framework->setStatus(QStringLiteral("corwen"), {Status::readyToPlay()});
    m_framework->answerAtOnce = [](ScriptedFramework::Synthesis& synthesis) {
        synthesis.completion(Tessaline::SpeechError(Tessaline::SpeechError::Kind::synthesisVocoderFailed));
    };
    auto b = backend();
    std::optional<LocalInferenceError> storage;
    const auto& error = as(failureOf(*b, QStringLiteral("Hi"), descriptor(QStringLiteral("corwen"))), storage);
    ASSERT_EQ(error.kind(), LocalInferenceError::Kind::underlying);
    std::optional<Tessaline::SpeechError> inner;
    EXPECT_EQ(as(error.underlyingError(), inner).kind(), Tessaline::SpeechError::Kind::synthesisVocoderFailed);
}

TEST_F(LocalInferenceSynthesisBackendTest, CancellingTheTaskCancelsTheFrameworkAndDropsItsLateAnswer)
{
    m_framework->setStatus(QStringLiteral("corwen"), {Status::readyToPlay()});
    auto b = backend();
    std::stop_source stop;
    auto task = b->synthesize(QStringLiteral("Hi"), descriptor(QStringLiteral("corwen")), stop.get_token());
    auto outcome = std::make_shared<std::optional<std::exception_ptr>>();
    auto watch = [](QCoro::Task<LocalInferenceSynthesis> t,
                    std::shared_ptr<std::optional<std::exception_ptr>> out) -> QCoro::Task<void> {
        try {
            co_await t;
            *out = nullptr;
        } catch (...) {
            *out = std::current_exception();
        }
    };
    watch(std::move(task), outcome);
    fdn::testing::Guard noTimePasses;
    noTimePasses.autoAdvance = false;
    noTimePasses.clock = &clock;
    fdn::testing::runTask(clock.sleep(std::chrono::milliseconds(0)), noTimePasses);
    fdn::testing::runUntilIdle(clock);
    ASSERT_EQ(m_framework->syntheses.size(), 1u);
    EXPECT_FALSE(outcome->has_value());

    stop.request_stop();
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(m_framework->syntheses[0]->cancelled, 1);
    ASSERT_TRUE(outcome->has_value());
    EXPECT_THROW(std::rethrow_exception(**outcome), fdn::CancellationError);
    // The framework answering afterwards changes nothing.
    m_framework->syntheses[0]->completion(testing::spoken("late", {}));
    fdn::testing::runUntilIdle(clock);
}

TEST_F(LocalInferenceSynthesisBackendTest, ASynthesisThatNeverAnswersIsCancelledAtTheTimeLimit)
{
    m_framework->setStatus(QStringLiteral("corwen"), {Status::readyToPlay()});
    auto b = backend();
    const auto started = clock.uptimeNow();
    std::optional<LocalInferenceError> storage;
    const auto& error = as(failureOf(*b, QStringLiteral("Hi"), descriptor(QStringLiteral("corwen"))), storage);
    EXPECT_EQ(clock.uptimeNow() - started, std::chrono::seconds(30));
    ASSERT_EQ(error.kind(), LocalInferenceError::Kind::underlying);
    std::optional<Tessaline::SpeechError> inner;
    EXPECT_EQ(as(error.underlyingError(), inner).kind(), Tessaline::SpeechError::Kind::synthesisFailed);
    EXPECT_EQ(m_framework->syntheses.at(0)->cancelled, 1);
}

TEST(CancellationBoxTest, ACancelBeforeTheFrameworkHandsItsCloseCallsTheCloseAtOnce)
{
    CancellationBox box;
    auto result = std::make_shared<CancellationBox::Result>();
    box.setContinuation(result);
    box.cancel();
    EXPECT_TRUE(result->isDone());
    EXPECT_THROW(result->get(), fdn::CancellationError);
    int closed = 0;
    box.setDestructor([&] { ++closed; });
    EXPECT_EQ(closed, 1);
    box.finish(LocalInferenceSpeech{"late", {}});
    EXPECT_THROW(result->get(), fdn::CancellationError);

    CancellationBox early;
    early.cancel();
    auto second = std::make_shared<CancellationBox::Result>();
    early.setContinuation(second);
    EXPECT_THROW(second->get(), fdn::CancellationError);
}

// The framework's close may hold the completion that holds the box: an answered synthesis lets
// go of it, whether the answer came before or after the close was handed over.
TEST(CancellationBoxTest, AnAnsweredSynthesisLetsGoOfItsClose)
{
    for (const bool answerFirst : {false, true}) {
        SCOPED_TRACE(answerFirst ? "answer first" : "close first");
        CancellationBox box;
        auto result = std::make_shared<CancellationBox::Result>();
        box.setContinuation(result);
        auto held = std::make_shared<int>(0);
        std::weak_ptr<int> watched = held;
        int closed = 0;
        auto close = [&closed, held = std::move(held)] { ++closed; };
        if (answerFirst) {
            box.finish(LocalInferenceSpeech{"spoken", {}});
            box.setDestructor(std::move(close));
        } else {
            box.setDestructor(std::move(close));
            box.finish(LocalInferenceSpeech{"spoken", {}});
        }
        EXPECT_TRUE(watched.expired());
        EXPECT_EQ(closed, 0);
        EXPECT_EQ(result->get().audioData, QByteArray("spoken"));
    }
}

TEST(LocalInferenceSpeechMarksTest, OnlyWordsInsideTheTextBecomeMarks)
{
    using W = Tessaline::Word;
    const std::vector<W> words{
        W{0.2, 5, 0, 0.0, 0, QStringLiteral("Hello")},    W{0.3, 5, 1, 0.2, 5, QStringLiteral("empty")},
        W{0.4, 3, 2, 0.3, 4, QStringLiteral("reversed")}, W{0.5, 2, 3, 0.4, -1, QStringLiteral("negative")},
        W{0.9, 11, 4, 0.5, 6, QStringLiteral("world")},   W{1.0, 12, 5, 0.9, 10, QStringLiteral("past")},
    };
    const QList<SpeechMark> marks = LocalInferenceSynthesisBackend::speechMarks(words, 11);
    ASSERT_EQ(marks.size(), 2);
    EXPECT_EQ(marks[0], (SpeechMark{QStringLiteral("word"), 0.0, 0.2, QStringLiteral("Hello"), 0, 5}));
    EXPECT_EQ(marks[1], (SpeechMark{QStringLiteral("word"), 0.5, 0.9, QStringLiteral("world"), 6, 11}));
}

TEST(LocalInferenceLanguageTest, OnlyAConfidentRecognitionNamesTheLanguage)
{
    EXPECT_EQ(LocalInferenceSynthesisBackend::detectedLanguage(QStringLiteral(
                  "The committee will meet again next week to discuss the budget for the coming year and the "
                  "plans for the new library building.")),
              QStringLiteral("en"));
    EXPECT_EQ(LocalInferenceSynthesisBackend::detectedLanguage(QStringLiteral("ok")), std::nullopt);
}

} // namespace
} // namespace vorela::speech
