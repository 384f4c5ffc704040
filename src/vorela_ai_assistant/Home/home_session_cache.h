#pragma once

// One JSON file per user with the dictation sessions Home shows before its first page arrives.
// A file that could not be read whole is never rewritten by a partial update, so rows another
// version of the program wrote are kept until a full write replaces them. All file work runs on
// the cache's own queue, one operation at a time; callers await it.

#include "HomeFlow/home_session_records.h"

#include "Foundation/log.h"
#include "Foundation/serial_queue.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace vorela {

class HomeSessionCache
{
public:
    // Files bigger than this are not read (and so not rewritten by partial updates).
    static constexpr qint64 maximumFileSize = qint64(32) * 1024 * 1024;

    HomeSessionCache();
    ~HomeSessionCache();
    HomeSessionCache(const HomeSessionCache&) = delete;
    HomeSessionCache& operator=(const HomeSessionCache&) = delete;

    // "<app data>/cache/<user id, '/' and ':' as '-'>/home_sessions.json"; none when the id
    // names no folder of its own ("", "." or "..") or there is no data folder.
    static std::optional<QString> cacheFilePath(const QString& userId);

    QCoro::Task<QList<HomeFlow::HomeDictationSession>> read(QString userId);
    QCoro::Task<void> write(QList<HomeFlow::HomeDictationSession> sessions, QString userId);
    QCoro::Task<void> removeSessions(QSet<QUuid> ids, QString userId);
    QCoro::Task<void> upsertSession(HomeFlow::HomeDictationSession session, QString userId);

private:
    struct State;
    // Shared with the queued jobs, which may outlive an await that was given up.
    std::shared_ptr<State> m_state;
    std::unique_ptr<fdn::SerialQueue> m_queue;
};

} // namespace vorela
