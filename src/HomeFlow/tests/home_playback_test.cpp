// Playback on its own: which deletions stop the recording or the read-aloud.

#include "HomeFlow/tests/home_parts_fixture.h"

#include <QFile>

namespace HomeFlow {
namespace {

using testing::dictation;
using testing::listening;
using testing::localTime;
using testing::uuidOf;

class HomePlaybackPart : public testing::HomePartsTest
{
};

TEST_F(HomePlaybackPart, TheRecordingStopsOnlyForItsOwnSession)
{
    const QString path = storage.filePath(QStringLiteral("a.wav"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    players->durations[path] = 4.0;
    make();
    playback->play(dictation(1, localTime(20, 9), QStringLiteral("x"), {}, QUrl::fromLocalFile(path)));
    ASSERT_NE(playback->audioPlayer(), nullptr);
    playback->stopRecordingOf({uuidOf(2)});
    EXPECT_EQ(rows.playingSessionId(), uuidOf(1));
    playback->stopRecordingOf({uuidOf(2), uuidOf(1)});
    EXPECT_FALSE(rows.playingSessionId());
    EXPECT_EQ(playback->audioPlayer(), nullptr);
    EXPECT_EQ(players->opened.front()->stops, 1);
}

TEST_F(HomePlaybackPart, TheReadAloudStopsWhenItIsOnADeletedSession)
{
    const QList<HomeTTSSession> loaded = {listening(1, localTime(20, 9), QStringLiteral("one")),
                                          listening(2, localTime(20, 8), QStringLiteral("two"))};
    struct Case
    {
        const char* name;
        std::optional<QUuid> playingId;
        std::optional<QString> playingText;
        bool playing;
        bool paused;
        QSet<QUuid> deleted;
        bool stops;
    };
    const QList<Case> cases = {
        {"its id is deleted", uuidOf(1), QStringLiteral("one"), true, false, {uuidOf(1)}, true},
        {"paused counts too", uuidOf(1), std::nullopt, false, true, {uuidOf(1)}, true},
        {"another id, same text", uuidOf(3), QStringLiteral("one"), true, false, {uuidOf(1)}, false},
        {"no id, the text of a deleted one", std::nullopt, QStringLiteral("two"), true, false, {uuidOf(2)}, true},
        {"no id, the text of a kept one", std::nullopt, QStringLiteral("one"), true, false, {uuidOf(2)}, false},
        {"idle", uuidOf(1), QStringLiteral("one"), false, false, {uuidOf(1)}, false},
    };
    make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tts->calls.clear();
        tts->setPlayback(c.playingId, c.playingText, c.playing, c.paused);
        playback->stopReadAloudOfAny(c.deleted, loaded);
        EXPECT_EQ(tts->calls.contains(QStringLiteral("stopPlayback")), c.stops);
    }
}

TEST_F(HomePlaybackPart, ReadAloudChangesReachTheRows)
{
    make();
    QSignalSpy changed(playback.get(), &HomePlayback::ttsPlaybackStateChanged);
    tts->setPlayback(uuidOf(1), QStringLiteral("one"), true, false);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(playback->ttsPlaybackState(listening(1, localTime(20, 9), QStringLiteral("one"))),
              TTSSessionPlaybackState::playing);
}

} // namespace
} // namespace HomeFlow
