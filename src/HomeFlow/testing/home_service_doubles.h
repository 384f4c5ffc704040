#pragma once
// In-memory doubles of the nine Home contracts. The timeline double can hold its answers until
// the test releases them, fail chosen operations and records every call.

#include "HomeFlow/home_service_contracts.h"

#include "Foundation/oneshot.h"
#include "Foundation/stream.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>

namespace HomeFlow::testing {

// The operation names the timeline double records and can hold or fail.
namespace op {
inline constexpr char cachedSessions[] = "cachedSessions";
inline constexpr char historySavingPreferences[] = "historySavingPreferences";
inline constexpr char fetchTimeline[] = "fetchTimeline";
inline constexpr char fetchFilteredTimeline[] = "fetchFilteredTimeline";
inline constexpr char allTimeStats[] = "allTimeStats";
inline constexpr char timelineItemIds[] = "timelineItemIds";
inline constexpr char deleteDictationSession[] = "deleteDictationSession";
inline constexpr char deleteTTSSession[] = "deleteTTSSession";
inline constexpr char retryTranscript[] = "retryTranscript";
} // namespace op

// One held call: its operation and arguments as text ("limit=50 offset=0").
struct HeldCall
{
    QString operation;
    QString arguments;
};

class FakeHomeTimelineService : public HomeTimelineServiceType
{
public:
    // The stored history; pages are cut from it newest first.
    QList<HomeDictationSession> dictationSessions;
    QList<HomeTTSSession> ttsSessions;
    QList<HomeDictationSession> cached;
    HomeHistorySavingPreferences preferences;
    HomeStats stats;
    // Answers of retryTranscript by session; a session without one fails with retryFailed.
    QHash<QUuid, HomeDictationSession> retryResults;
    // Ids whose single deletion fails.
    QSet<QUuid> failingDeletes;
    // Operations (op::…) that fail with HomeServiceError while listed.
    QSet<QString> failing;
    // Entries each page consumes beyond its sessions (entries that resolve to nothing).
    std::int64_t unresolvedEntriesPerPage = 0;

    // Every call, in order: "fetchTimeline limit=50 offset=0".
    QStringList calls;

    // While true, every call waits until released; false releases nothing by itself.
    void setHoldAnswers(bool hold) { hold_ = hold; }
    std::size_t heldCount() const { return held_.size(); }
    QList<HeldCall> heldCalls() const;
    // The oldest held call answers (with the state at release time); false when none waits.
    bool releaseNext();
    // The held call at `index` answers.
    bool release(std::size_t index);
    void releaseAll();

    QCoro::Task<QList<HomeDictationSession>> cachedSessions() override;
    QCoro::Task<HomeHistorySavingPreferences> historySavingPreferences() override;
    QCoro::Task<HomeTimelinePage> fetchTimeline(std::int64_t limit, std::int64_t offset) override;
    QCoro::Task<HomeTimelinePage> fetchFilteredTimeline(QString query, HomeHistoryFilter filter, std::int64_t limit,
                                                        std::int64_t offset) override;
    QCoro::Task<HomeStats> allTimeStats() override;
    QCoro::Task<HomeTimelineItemIds> timelineItemIds(QDateTime from, QDateTime to) override;
    QCoro::Task<void> deleteDictationSession(QUuid id) override;
    QCoro::Task<void> deleteTTSSession(QUuid id, QString text) override;
    QCoro::Task<HomeDictationSession> retryTranscript(QUuid sessionId) override;

    // The page of the stored history: newest first, matching like the application's query
    // (literal substring, ASCII case folded, of the text or the application name).
    HomeTimelinePage pageOf(const QString& query, HomeHistoryFilter filter, std::int64_t limit,
                            std::int64_t offset) const;

private:
    QCoro::Task<void> enter(QString operation, QString arguments);
    void throwIfFailing(const QString& operation) const;

    struct Held
    {
        HeldCall call;
        fdn::OneShot<bool> gate;
    };
    bool hold_ = false;
    std::deque<Held> held_;
};

// Plays the default requirements of the contract only: the test gives fetchTimeline and the
// single deletions.
class MinimalHomeTimelineService : public HomeTimelineServiceType
{
public:
    HomeTimelinePage page;
    QSet<QUuid> failingDeletes;
    QStringList calls;

    QCoro::Task<HomeTimelinePage> fetchTimeline(std::int64_t limit, std::int64_t offset) override;
    QCoro::Task<HomeTimelineItemIds> timelineItemIds(QDateTime from, QDateTime to) override;
    QCoro::Task<void> deleteDictationSession(QUuid id) override;
    QCoro::Task<void> deleteTTSSession(QUuid id, QString text) override;
    QCoro::Task<HomeDictationSession> retryTranscript(QUuid sessionId) override;
};

class FakeHomeSessionService : public HomeSessionServiceType
{
public:
    QList<HomeDictationSession> sessions;
    QStringList calls;

    QCoro::Task<HomeSessionPage> fetchSessions(std::int64_t limit, std::int64_t offset) override;
    QCoro::Task<void> deleteSession(QUuid id) override;
    QCoro::Task<HomeDictationSession> retryTranscript(QUuid sessionId) override;
};

// The read-aloud player's state is set by the test; every change emits playbackStateChanged.
class FakeHomeTTSSessionService : public HomeTTSSessionServiceType
{
    Q_OBJECT
public:
    using HomeTTSSessionServiceType::HomeTTSSessionServiceType;

    QList<HomeTTSSession> sessions;
    QStringList calls;

    void setPlayback(std::optional<QUuid> sessionId, std::optional<QString> text, bool playing, bool paused);

    QCoro::Task<HomeTTSSessionPage> fetchTTSSessions(std::int64_t limit, std::int64_t offset) override;
    QCoro::Task<void> deleteTTSSession(QUuid id) override;
    void replaySession(const HomeTTSSession& session) override;
    void pausePlayback() override;
    void resumePlayback() override;
    void stopPlayback() override;
    std::optional<QString> currentPlaybackText() const override { return text_; }
    std::optional<QUuid> currentPlaybackSessionId() const override { return sessionId_; }
    bool isPlaying() const override { return playing_; }
    bool isPaused() const override { return paused_; }

private:
    std::optional<QUuid> sessionId_;
    std::optional<QString> text_;
    bool playing_ = false;
    bool paused_ = false;
};

// The live dictation, published by the test to every stream handed out.
class FakeHomeDictationBridge : public HomeDictationBridgeType
{
    Q_OBJECT
public:
    using HomeDictationBridgeType::HomeDictationBridgeType;

    int undoCount = 0;
    int endCount = 0;

    // Becomes the current snapshot and goes to every open stream.
    void publish(std::optional<ActiveDictationSnapshot> snapshot);
    void setAudioLevel(float level);
    // Ends every stream handed out.
    void finishStreams();
    std::size_t openStreamCount() const { return updates_.subscriberCount(); }

    std::optional<ActiveDictationSnapshot> currentSnapshot() const override { return current_; }
    float audioLevel() const override { return level_; }
    fdn::AsyncStream<std::optional<ActiveDictationSnapshot>> snapshotUpdates() override;
    QCoro::Task<void> undoCancellation() override;
    QCoro::Task<void> endDictation() override;

private:
    std::optional<ActiveDictationSnapshot> current_;
    float level_ = 0.0F;
    fdn::Broadcaster<std::optional<ActiveDictationSnapshot>> updates_;
};

class FakeHomeUserDefaults : public HomeUserDefaultsType
{
public:
    QHash<QString, bool> bools;
    QHash<QString, QString> strings;

    bool boolValue(const QString& key) const override { return bools.value(key, false); }
    void setBool(bool value, const QString& key) override { bools.insert(key, value); }
    std::optional<QString> string(const QString& key) const override;
    void setString(const std::optional<QString>& value, const QString& key) override;
};

class RecordingHomeAnalyticsService : public HomeAnalyticsService
{
public:
    QList<HomeAnalyticsEvent> events;
    void track(const HomeAnalyticsEvent& event) override { events.append(event); }
    // The events of one name, in order.
    QList<HomeAnalyticsEvent> named(const QString& name) const;
};

class RecordingHomeIssueReportingService : public HomeIssueReportingService
{
public:
    QList<QUuid> reported;
    void reportIssue(QUuid sessionId) override { reported.append(sessionId); }
};

class RecordingHomeSettingsNavigationService : public HomeSettingsNavigationService
{
public:
    int dictationSettingsOpened = 0;
    int listeningSettingsOpened = 0;
    void openDictationSettings() override { ++dictationSettingsOpened; }
    void openListeningSettings() override { ++listeningSettingsOpened; }
};

class FakeHomeUpdateAvailability : public HomeUpdateAvailabilityProviding
{
    Q_OBJECT
public:
    using HomeUpdateAvailabilityProviding::HomeUpdateAvailabilityProviding;

    int primaryActions = 0;
    int dismissals = 0;

    void setBannerState(std::optional<AppUI::AppUpdateAvailabilityState> state);
    std::optional<AppUI::AppUpdateAvailabilityState> bannerState() const override { return state_; }
    void performPrimaryAction() override { ++primaryActions; }
    void dismissBanner() override { ++dismissals; }

private:
    std::optional<AppUI::AppUpdateAvailabilityState> state_;
};

} // namespace HomeFlow::testing
