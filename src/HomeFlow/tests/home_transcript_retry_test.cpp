// Transcript retry on its own: each outcome's badge, and who hears of the new transcript.

#include "HomeFlow/tests/home_parts_fixture.h"

namespace HomeFlow {
namespace {

using namespace std::chrono_literals;
using testing::dictation;
using testing::localTime;
using testing::uuidOf;

class HomeTranscriptRetryPart : public testing::HomePartsTest
{
};

TEST_F(HomeTranscriptRetryPart, EachOutcomeShowsItsBadgeForFiveSeconds)
{
    const QList<QUrl> chunks = {QUrl::fromLocalFile(storage.filePath(QStringLiteral("c0.wav")))};
    enum class Answer { fails, noSpeech, text };
    struct Case
    {
        const char* name;
        Answer answer;
        bool failedBadge;
        bool noSpeechBadge;
    };
    const QList<Case> cases = {
        {"the service fails", Answer::fails, true, false},
        {"no speech", Answer::noSpeech, false, true},
        {"a transcript", Answer::text, false, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++n;
        const HomeDictationSession session = dictation(n, localTime(20, 9), QString(), chunks);
        service->retryResults.clear();
        if (c.answer != Answer::fails) {
            HomeDictationSessionFields fields;
            fields.id = uuidOf(n);
            fields.startedAt = localTime(20, 9);
            fields.audioChunkURLs = chunks;
            fields.transcriptionText = c.answer == Answer::text ? QStringLiteral("again") : QString();
            fields.transcriptionState = c.answer == Answer::text ? HomeTranscriptionState::available
                                                                 : HomeTranscriptionState::emptyText;
            service->retryResults.insert(uuidOf(n), HomeDictationSession(std::move(fields)));
        }
        updated.clear();
        make();
        run(retry->retryTranscript(session));
        EXPECT_FALSE(rows.retryingSessionIds().contains(uuidOf(n)));
        EXPECT_EQ(rows.retryFailedSessionIds().contains(uuidOf(n)), c.failedBadge);
        EXPECT_EQ(rows.retryNoSpeechSessionIds().contains(uuidOf(n)), c.noSpeechBadge);
        EXPECT_EQ(retry->hasRetryFailureDismissTask(uuidOf(n)), c.failedBadge);
        EXPECT_EQ(retry->hasNoSpeechDismissTask(uuidOf(n)), c.noSpeechBadge);
        EXPECT_EQ(updated.size(), c.answer == Answer::fails ? 0 : 1);
        // The badge's wait begins once its task runs.
        drain();
        clock.advance(HomeTranscriptRetry::badgeDuration + 10ms);
        drain();
        EXPECT_FALSE(rows.retryFailedSessionIds().contains(uuidOf(n)));
        EXPECT_FALSE(rows.retryNoSpeechSessionIds().contains(uuidOf(n)));
        EXPECT_FALSE(retry->hasRetryFailureDismissTask(uuidOf(n)) || retry->hasNoSpeechDismissTask(uuidOf(n)));
        TearDown();
    }
    EXPECT_TRUE(logged(QStringLiteral("retryTranscript failed: ")));
}

TEST_F(HomeTranscriptRetryPart, ASessionWithoutSavedAudioIsNotSent)
{
    make();
    run(retry->retryTranscript(dictation(1, localTime(20, 9))));
    EXPECT_TRUE(service->calls.filter(QStringLiteral("retryTranscript")).isEmpty());
    EXPECT_TRUE(rows.retryingSessionIds().isEmpty());
}

// A finished dictation keeps its whole recording and no chunks: it is retried from the recording.
TEST_F(HomeTranscriptRetryPart, ASessionWithOnlyItsWholeRecordingIsSent)
{
    HomeDictationSessionFields fields;
    fields.id = uuidOf(1);
    fields.startedAt = localTime(20, 9);
    fields.audioFileURL = QUrl::fromLocalFile(storage.filePath(QStringLiteral("recording.wav")));
    make();
    run(retry->retryTranscript(HomeDictationSession(std::move(fields))));
    EXPECT_EQ(service->calls.filter(QStringLiteral("retryTranscript")).size(), 1);
}

} // namespace
} // namespace HomeFlow
