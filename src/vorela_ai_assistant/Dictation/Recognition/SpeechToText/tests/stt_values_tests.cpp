// Speech-to-text errors as logs, telemetry and people see them, and the tracker of the error
// that ended a dictation's online recognition.
#include "Dictation/Recognition/SpeechToText/stt_terminal_error_tracker.h"
#include "Dictation/Recognition/SpeechToText/stt_values.h"
#include "Dictation/Recognition/SpeechToText/testing/fake_stt.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vorela {
namespace {

TEST(STTErrorTest, CodesAndDescriptionsOfEveryCase)
{
    const SessionErrorValue cause(QStringLiteral("socket closed"));
    struct Case
    {
        STTError error;
        int code;
        QString description;
    };
    const Case cases[] = {
        {STTError::connectionFailed(cause), 0, QStringLiteral("STT connection failed: socket closed")},
        {STTError::transcriptionFailed(cause), 1, QStringLiteral("Transcription failed: socket closed")},
        {STTError::authenticationFailed(cause), 2, QStringLiteral("STT authentication failed: socket closed")},
        {STTError::audioReadFailed(QStringLiteral("/tmp/a b.wav"), cause), 3,
         QStringLiteral("Failed to read audio at /tmp/a b.wav: socket closed")},
        {STTError::audioReadFailed(QString(), cause), 3, QStringLiteral("Failed to read audio at : socket closed")},
        {STTError::modelLoadFailed(cause), 4, QStringLiteral("Failed to load STT model: socket closed")},
        {STTError::encodingFailed(cause), 5, QStringLiteral("STT message encoding failed: socket closed")},
        {STTError::serverError(QStringLiteral("overloaded")), 6, QStringLiteral("STT server error: overloaded")},
        {STTError::serverError(QString()), 6, QStringLiteral("STT server error: ")},
        {STTError::sessionNotStarted(), 7, QStringLiteral("STT session has not been started")},
        {STTError::sessionAlreadyStarted(), 8, QStringLiteral("STT session is already started")},
        {STTError::sessionAlreadyFinished(), 9, QStringLiteral("STT session is already finished")},
        {STTError::offlineModelNotAvailable(), 10,
         QStringLiteral("Offline speech recognition model is not downloaded")},
        {STTError::timeout(), 11, QStringLiteral("STT operation timed out")},
        {STTError::speechRecognitionNotAuthorized(), 12,
         QStringLiteral("Speech Recognition permission is not granted")},
        {STTError::offlineRecognizerUnavailable(), 13,
         QStringLiteral("Offline speech recognizer is unavailable for this locale")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.code(), c.code) << c.description.toStdString();
        EXPECT_EQ(c.error.errorDescription(), c.description);
        EXPECT_EQ(QString::fromUtf8(c.error.what()), c.description);
    }
    EXPECT_EQ(STTError::domain(), QStringLiteral("mac_vorela_ai_assistant.STTError"));
    // Compared by case: the payload does not matter.
    EXPECT_EQ(STTError::serverError(QStringLiteral("a")), STTError::serverError(QStringLiteral("b")));
    EXPECT_NE(STTError::timeout(), STTError::sessionNotStarted());
    EXPECT_EQ(STTError::connectionFailed(cause).textForm(), QStringLiteral("connectionFailed(socket closed)"));
    EXPECT_EQ(STTError::timeout().textForm(), QStringLiteral("timeout"));
}

TEST(STTErrorTest, TheUnderlyingErrorSurvivesWhole)
{
    const auto original = std::make_exception_ptr(std::runtime_error("tls handshake"));
    const STTError error = STTError::connectionFailed(SessionErrorValue(original));
    EXPECT_EQ(error.underlying().error(), original);
    EXPECT_EQ(error.errorDescription(), QStringLiteral("STT connection failed: tls handshake"));
}

TEST(STTTerminalErrorTrackerTest, TheLastWriterWinsAndATakeEmptiesIt)
{
    STTTerminalErrorTracker tracker;
    EXPECT_EQ(tracker.takeTerminalError(), std::nullopt);
    tracker.record(STTError::offlineModelNotAvailable());
    tracker.record(STTError::speechRecognitionNotAuthorized());
    EXPECT_EQ(tracker.terminalError(), STTError::speechRecognitionNotAuthorized());
    EXPECT_EQ(tracker.takeTerminalError(), STTError::speechRecognitionNotAuthorized());
    EXPECT_EQ(tracker.takeTerminalError(), std::nullopt);
}

TEST(STTSessionTest, TheFinalChunkIsAnOrdinaryChunkUnlessASessionSaysOtherwise)
{
    // A session keeping the default: the final chunk goes through processChunk, error included.
    class PlainSession final : public STTSession
    {
    public:
        std::vector<std::int64_t> indices;
        QString providerName() const override { return QStringLiteral("plain"); }
        QString displayName() const override { return QStringLiteral("Plain"); }
        QCoro::Task<void> start() override { co_return; }
        QCoro::Task<QString> processChunk(DictationChunkInfo chunk) override
        {
            indices.push_back(chunk.index);
            if (chunk.index < 0)
                throw STTError::transcriptionFailed(SessionErrorValue(QStringLiteral("bad")));
            co_return QStringLiteral("text %1").arg(chunk.index);
        }
        QCoro::Task<QString> finish() override { co_return QString(); }
        QCoro::Task<void> cancel() override { co_return; }
    };
    PlainSession session;
    DictationChunkInfo chunk;
    chunk.index = 4;
    EXPECT_EQ(fdn::testing::runTask(session.processFinalChunk(chunk)), QStringLiteral("text 4"));
    chunk.index = -1;
    EXPECT_THROW(fdn::testing::runTask(session.processFinalChunk(chunk)), STTError);
    EXPECT_EQ(session.indices, (std::vector<std::int64_t>{4, -1}));
    EXPECT_EQ(modeText(std::nullopt), QStringLiteral("unknown"));
    EXPECT_EQ(modeText(STTSessionMode::offline), QStringLiteral("offline"));
}

} // namespace
} // namespace vorela
