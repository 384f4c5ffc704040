#include "HomeFlow/session_row_state.h"
#include "HomeFlow/session_row_types.h"
#include "HomeFlow/tests/home_test_support.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace HomeFlow;
using namespace HomeFlow::tests;

TEST(SessionRowState, StartsEmpty)
{
    const SessionRowState state;
    EXPECT_FALSE(state.playingSessionId());
    EXPECT_TRUE(state.retryingSessionIds().isEmpty());
    EXPECT_TRUE(state.retryFailedSessionIds().isEmpty());
    EXPECT_TRUE(state.retryNoSpeechSessionIds().isEmpty());
    EXPECT_FALSE(state.isPlaying(QUuid()));
}

TEST(SessionRowState, WholeValueWritesNotifyOnlyOnAChange)
{
    SessionRowState state;
    QSignalSpy playing(&state, &SessionRowState::playingSessionIdChanged);
    QSignalSpy failed(&state, &SessionRowState::retryFailedSessionIdsChanged);
    state.setPlayingSessionId(std::nullopt);
    state.setPlayingSessionId(uuidOf(1));
    state.setPlayingSessionId(uuidOf(1));
    EXPECT_EQ(playing.count(), 1);
    EXPECT_TRUE(state.isPlaying(uuidOf(1)));
    EXPECT_EQ(state.playingSessionIdText(), uuidText(uuidOf(1)));
    state.setPlayingSessionId(uuidOf(2));
    EXPECT_FALSE(state.isPlaying(uuidOf(1)));
    EXPECT_EQ(playing.count(), 2);

    state.setRetryFailedSessionIds({uuidOf(3)});
    state.setRetryFailedSessionIds({uuidOf(3)});
    EXPECT_EQ(failed.count(), 1);
}

TEST(SessionRowState, InPlaceChangesAlwaysNotify)
{
    SessionRowState state;
    QSignalSpy retrying(&state, &SessionRowState::retryingSessionIdsChanged);
    QSignalSpy failed(&state, &SessionRowState::retryFailedSessionIdsChanged);
    QSignalSpy noSpeech(&state, &SessionRowState::retryNoSpeechSessionIdsChanged);
    state.insertRetrying(uuidOf(1));
    state.insertRetrying(uuidOf(1));
    state.removeRetryFailed(uuidOf(1));
    state.insertRetryNoSpeech(uuidOf(2));
    state.removeRetryNoSpeech(uuidOf(2));
    EXPECT_EQ(retrying.count(), 2);
    EXPECT_EQ(failed.count(), 1);
    EXPECT_EQ(noSpeech.count(), 2);
    EXPECT_TRUE(state.isRetrying(uuidOf(1)));
    EXPECT_FALSE(state.showNoSpeechBadge(uuidOf(2)));
    state.insertRetryFailed(uuidOf(1));
    EXPECT_TRUE(state.showRetryFailedBadge(uuidOf(1)));
    state.removeRetrying(uuidOf(1));
    EXPECT_FALSE(state.isRetrying(uuidOf(1)));
}

TEST(SessionRowTypes, DeclarationOrder)
{
    EXPECT_EQ(static_cast<int>(SessionRowAction::play), 0);
    EXPECT_EQ(static_cast<int>(SessionRowAction::openSettings), 8);
    EXPECT_EQ(static_cast<int>(TTSSessionPlaybackState::idle), 2);
    QSet<SessionRowAction> actions{SessionRowAction::copy, SessionRowAction::copy, SessionRowAction::downloadLog};
    EXPECT_EQ(actions.size(), 2);
}
