#pragma once
// What the Home module needs from the application: nine contracts that the application's
// adapters implement, and the values that cross them. The module calls every requirement on the
// main thread and every answer arrives there; suspending requirements fail only with
// HomeServiceError.

#include "HomeFlow/home_greeting.h"
#include "HomeFlow/home_session_records.h"
#include "HomeFlow/home_stats_calculator.h"

#include "AppUI/shared_model_types.h"
#include "Foundation/stream.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <cstdint>
#include <exception>
#include <optional>
#include <variant>

namespace HomeFlow {

class HomeServiceError : public std::exception
{
public:
    enum class Kind { fetchFailed, deleteFailed, retryFailed };

    static HomeServiceError fetchFailed(QString underlying) { return {Kind::fetchFailed, std::move(underlying)}; }
    static HomeServiceError deleteFailed(QString underlying) { return {Kind::deleteFailed, std::move(underlying)}; }
    static HomeServiceError retryFailed(QString underlying) { return {Kind::retryFailed, std::move(underlying)}; }

    HomeServiceError(Kind kind, QString underlying);

    Kind kind() const { return kind_; }
    const QString& underlying() const { return underlying_; }
    // What the module writes into its log lines: the failed step and the underlying text.
    QString localizedDescription() const;
    const char* what() const noexcept override { return what_.constData(); }

private:
    Kind kind_;
    QString underlying_;
    QByteArray what_;
};

namespace detail {
inline std::int64_t pageScannedCount(qsizetype sessions, std::optional<std::int64_t> scanned)
{
    const auto count = static_cast<std::int64_t>(sessions);
    return scanned && *scanned > count ? *scanned : count;
}
} // namespace detail

// A page never reports fewer consumed entries than it holds sessions.
template<typename Session>
struct HomePage
{
    QList<Session> sessions;
    std::int64_t scannedCount = 0;
    bool hasMore = false;

    HomePage() = default;
    HomePage(QList<Session> s, std::optional<std::int64_t> scanned, bool more)
        : sessions(std::move(s))
        , scannedCount(detail::pageScannedCount(sessions.size(), scanned))
        , hasMore(more)
    {
    }
    bool operator==(const HomePage&) const = default;
};
using HomeSessionPage = HomePage<HomeDictationSession>;
using HomeTTSSessionPage = HomePage<HomeTTSSession>;

struct HomeTimelinePage
{
    QList<HomeDictationSession> dictationSessions;
    QList<HomeTTSSession> ttsSessions;
    // Timeline entries consumed, entries that resolved to no session included.
    std::int64_t scannedCount = 0;
    bool hasMore = false;

    bool operator==(const HomeTimelinePage&) const = default;
};

struct HomeTimelineItemIds
{
    QList<QUuid> dictationIds;
    QList<QUuid> ttsIds;
    bool operator==(const HomeTimelineItemIds&) const = default;
};

struct HomeHistorySavingPreferences
{
    bool dictationEnabled = true;
    bool listeningEnabled = true;
    bool operator==(const HomeHistorySavingPreferences&) const = default;
};

struct HomeAnalyticsValue
{
    std::variant<QString, std::int64_t, double, bool> value;

    static HomeAnalyticsValue string(QString v) { return {std::move(v)}; }
    static HomeAnalyticsValue integer(std::int64_t v) { return {v}; }
    static HomeAnalyticsValue real(double v) { return {v}; }
    static HomeAnalyticsValue boolean(bool v) { return {v}; }

    // The text unchanged, decimal numbers (a real with at least one fraction digit: "2.0"),
    // "true" or "false".
    QString stringValue() const;
    bool operator==(const HomeAnalyticsValue&) const = default;
};

struct HomeAnalyticsEvent
{
    QString name;
    QMap<QString, HomeAnalyticsValue> properties;

    HomeAnalyticsEvent() = default;
    HomeAnalyticsEvent(QString n, QMap<QString, HomeAnalyticsValue> p) : name(std::move(n)), properties(std::move(p)) {}
    // Every value a text.
    static HomeAnalyticsEvent withTexts(QString name, const QMap<QString, QString>& properties);

    bool operator==(const HomeAnalyticsEvent&) const = default;
};

// The source of everything in the history list. Entries come newest first; an offset counts
// timeline entries, and a caller's next offset is its offset plus the page's scannedCount.
class HomeTimelineServiceType
{
public:
    virtual ~HomeTimelineServiceType() = default;

    // Shown before the first page arrives. Default: none.
    virtual QCoro::Task<QList<HomeDictationSession>> cachedSessions();
    // Default: both kinds saved.
    virtual QCoro::Task<HomeHistorySavingPreferences> historySavingPreferences();
    virtual QCoro::Task<HomeTimelinePage> fetchTimeline(std::int64_t limit, std::int64_t offset) = 0;
    // The query arrives untrimmed. Default: fetchTimeline, query and filter ignored.
    virtual QCoro::Task<HomeTimelinePage> fetchFilteredTimeline(QString query, HomeHistoryFilter filter,
                                                                std::int64_t limit, std::int64_t offset);
    // Default: HomeStats::zero().
    virtual QCoro::Task<HomeStats> allTimeStats();
    // Sessions that started at or after `from` and before `to`.
    virtual QCoro::Task<HomeTimelineItemIds> timelineItemIds(QDateTime from, QDateTime to) = 0;
    virtual QCoro::Task<void> deleteDictationSession(QUuid id) = 0;
    // `text` is the session's text, for the announcement that no listening session holds it.
    virtual QCoro::Task<void> deleteTTSSession(QUuid id, QString text) = 0;
    // Never fails: the answer is the ids that were not deleted. Default: one by one, in order.
    virtual QCoro::Task<QSet<QUuid>> deleteDictationSessions(QList<QUuid> ids);
    // Default: one by one with an empty text.
    virtual QCoro::Task<QSet<QUuid>> deleteTTSSessions(QList<QUuid> ids);
    virtual QCoro::Task<HomeDictationSession> retryTranscript(QUuid sessionId) = 0;
};

// Dictation sessions only; the view model does not hold it.
class HomeSessionServiceType
{
public:
    virtual ~HomeSessionServiceType() = default;
    // Default: none.
    virtual QCoro::Task<QList<HomeDictationSession>> cachedSessions();
    virtual QCoro::Task<HomeSessionPage> fetchSessions(std::int64_t limit, std::int64_t offset) = 0;
    virtual QCoro::Task<void> deleteSession(QUuid id) = 0;
    virtual QCoro::Task<HomeDictationSession> retryTranscript(QUuid sessionId) = 0;
};

// Listening sessions and the read-aloud player. `playbackStateChanged` follows every change of
// the four playback properties.
class HomeTTSSessionServiceType : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QCoro::Task<HomeTTSSessionPage> fetchTTSSessions(std::int64_t limit, std::int64_t offset) = 0;
    virtual QCoro::Task<void> deleteTTSSession(QUuid id) = 0;
    virtual void replaySession(const HomeTTSSession& session) = 0;
    virtual void pausePlayback() = 0;
    virtual void resumePlayback() = 0;
    // Also closes the player.
    virtual void stopPlayback() = 0;
    virtual std::optional<QString> currentPlaybackText() const = 0;
    virtual std::optional<QUuid> currentPlaybackSessionId() const = 0;
    virtual bool isPlaying() const = 0;
    virtual bool isPaused() const = 0;

Q_SIGNALS:
    void playbackStateChanged();
};

// The live dictation.
class HomeDictationBridgeType : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Absent when no dictation runs.
    virtual std::optional<ActiveDictationSnapshot> currentSnapshot() const = 0;
    virtual float audioLevel() const = 0;
    // A new stream per call, yielding every later change (absent: the dictation ended).
    virtual fdn::AsyncStream<std::optional<ActiveDictationSnapshot>> snapshotUpdates() = 0;
    virtual QCoro::Task<void> undoCancellation() = 0;
    // Ends a dictation started from Home without writing into another application.
    virtual QCoro::Task<void> endDictation() = 0;

Q_SIGNALS:
    void audioLevelChanged();
};

// The signed-in user's preference store.
class HomeUserDefaultsType
{
public:
    virtual ~HomeUserDefaultsType() = default;
    // False when the key has no value.
    virtual bool boolValue(const QString& key) const = 0;
    virtual void setBool(bool value, const QString& key) = 0;
    // Absent when the key has no text value.
    virtual std::optional<QString> string(const QString& key) const = 0;
    // An absent value removes the key.
    virtual void setString(const std::optional<QString>& value, const QString& key) = 0;
};

// Send and forget.
class HomeAnalyticsService
{
public:
    virtual ~HomeAnalyticsService() = default;
    virtual void track(const HomeAnalyticsEvent& event) = 0;
};

class HomeIssueReportingService
{
public:
    virtual ~HomeIssueReportingService() = default;
    // Opens the problem report for this dictation session.
    virtual void reportIssue(QUuid sessionId) = 0;
};

class HomeSettingsNavigationService
{
public:
    virtual ~HomeSettingsNavigationService() = default;
    virtual void openDictationSettings() = 0;
    virtual void openListeningSettings() = 0;
};

// The update banner's state; `bannerStateChanged` follows every change.
class HomeUpdateAvailabilityProviding : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual std::optional<AppUI::AppUpdateAvailabilityState> bannerState() const = 0;
    virtual void performPrimaryAction() = 0;
    virtual void dismissBanner() = 0;

Q_SIGNALS:
    void bannerStateChanged();
};

// Lines Home shows at the top of the page: what the application had to set aside or reset of the
// user's stored data, and where the old files were kept. Main thread.
class HomeNoticesProviding : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QStringList notices() const = 0;

Q_SIGNALS:
    void noticesChanged();
};

} // namespace HomeFlow
