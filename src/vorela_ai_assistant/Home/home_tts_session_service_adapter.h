#pragma once

// Home's listening sessions: pages of the signed-in user's stored sessions, their deletion, and
// the read-aloud player. A replay or resume started from Home is refused while a dictation
// records. Main thread.

#include "Database/database_accessor.h"
#include "Playback/audio_service.h"

#include "HomeFlow/home_service_contracts.h"

#include "Foundation/notification_center.h"

#include <functional>
#include <memory>

namespace vorela {

class HomeTTSSessionServiceAdapter final : public HomeFlow::HomeTTSSessionServiceType
{
    Q_OBJECT
public:
    struct Dependencies
    {
        std::shared_ptr<DatabaseAccessor> databaseAccessor;
        std::shared_ptr<playback::AudioServiceProtocol> audioService;
        // True while a dictation records (the refusal is reported under `reason`).
        std::function<bool(const QString& reason)> isBlockedByDictation;
        // Where the player is told to go.
        std::shared_ptr<fdn::NotificationCenter> center;
    };

    explicit HomeTTSSessionServiceAdapter(Dependencies dependencies);
    ~HomeTTSSessionServiceAdapter() override;

    QCoro::Task<HomeFlow::HomeTTSSessionPage> fetchTTSSessions(std::int64_t limit, std::int64_t offset) override;
    // The row only: statistics and announcements belong to the history's deletion.
    QCoro::Task<void> deleteTTSSession(QUuid id) override;
    void replaySession(const HomeFlow::HomeTTSSession& session) override;
    void pausePlayback() override;
    void resumePlayback() override;
    void stopPlayback() override;
    std::optional<QString> currentPlaybackText() const override;
    std::optional<QUuid> currentPlaybackSessionId() const override;
    bool isPlaying() const override;
    bool isPaused() const override;

private:
    Dependencies m_dependencies;
    fdn::TaskHandle<void> m_stateTask;
};

} // namespace vorela
