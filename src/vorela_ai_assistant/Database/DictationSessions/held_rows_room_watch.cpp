#include "Database/DictationSessions/held_rows_room_watch.h"

#include "DatabaseKit/database_configuration.h"
#include "DatabaseKit/database_kit_error.h"
#include "Foundation/attempt.h"
#include "Foundation/errors.h"
#include "Foundation/executor.h"
#include "Foundation/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/statvfs.h>

namespace vorela {

namespace {

const fdn::Logger& watchLog()
{
    static const fdn::Logger logger(QStringLiteral("com.vorela.ai-assistant.HeldRowsRoomWatch"));
    return logger;
}

QCoro::Task<DatabaseAccessor::DatabasePtr> openThrough(std::weak_ptr<DatabaseAccessor> weak, QString userId)
{
    const std::shared_ptr<DatabaseAccessor> accessor = weak.lock();
    if (!accessor)
        throw fdn::CancellationError();
    co_return co_await accessor->database(userId);
}

} // namespace

HeldRowsRoomWatch::HeldRowsRoomWatch(HeldHistoryRows& rows, Open open, std::function<void()> stored, fdn::Clock& clock,
                                     FreeBytes freeBytes)
    : m_rows(rows)
    , m_open(std::move(open))
    , m_stored(std::move(stored))
    , m_clock(clock)
    , m_freeBytes(std::move(freeBytes))
{
}

HeldRowsRoomWatch::~HeldRowsRoomWatch()
{
    m_stop.request_stop();
}

void HeldRowsRoomWatch::start(fdn::Duration interval)
{
    m_watching = fdn::spawn(fdn::mainExecutor(),
                            [weak = weak_from_this(), &clock = m_clock, interval, stop = m_stop.get_token()] {
        return watch(weak, clock, interval, stop);
    });
}

QCoro::Task<void> HeldRowsRoomWatch::stop()
{
    m_stop.request_stop();
    const fdn::AnyTask watching = m_watching;
    co_await watching.finished();
}

QCoro::Task<void> HeldRowsRoomWatch::watch(std::weak_ptr<HeldRowsRoomWatch> weak, fdn::Clock& clock,
                                           fdn::Duration interval, std::stop_token stop)
{
    while (!stop.stop_requested()) {
        auto sleepCall = [&] { return clock.sleep(interval, stop); };
        const std::exception_ptr woken = co_await fdn::attempt(sleepCall);
        if (woken)
            co_return;
        const std::shared_ptr<HeldRowsRoomWatch> self = weak.lock();
        if (!self)
            co_return;
        co_await self->look();
    }
}

QCoro::Task<void> HeldRowsRoomWatch::look()
{
    // Keeps the watch while it opens.
    const std::shared_ptr<HeldRowsRoomWatch> self = shared_from_this();
    for (const QString& userId : m_rows.heldUsers()) {
        QString folder;
        try {
            folder = DatabaseKit::DatabaseConfiguration::storageDirectoryURL(userId);
        } catch (...) {
            continue;
        }
        if (m_freeBytes(folder) < room)
            continue;
        watchLog().info(QStringLiteral("The data folder has room again; storing what was held for it"));
        DatabaseAccessor::DatabasePtr database;
        auto openCall = [&] { return m_open(userId); };
        auto opened = co_await fdn::attempt(openCall);
        if (const std::exception_ptr failure = std::move(opened).into(database)) {
            if (!fdn::isCancellation(failure))
                watchLog().warning(QStringLiteral("The data folder has room, yet the database would not open: ")
                                   + DatabaseKit::errorDescription(failure));
            continue;
        }
        // Opening may have stored them already; what is left, or was refused later, goes now.
        if (co_await m_rows.storeInto(userId, database) && m_stored)
            m_stored();
    }
}

qint64 HeldRowsRoomWatch::freeBytesBelow(const QString& folder)
{
    for (QString at = QDir::cleanPath(folder); !at.isEmpty();) {
        struct statvfs figures = {};
        if (::statvfs(QFile::encodeName(at).constData(), &figures) == 0)
            return qint64(figures.f_bavail) * qint64(figures.f_frsize);
        const QString parent = QFileInfo(at).path();
        if (parent == at)
            break;
        at = parent;
    }
    return -1;
}

HeldRowsRoomWatch::Open HeldRowsRoomWatch::openingThrough(std::weak_ptr<DatabaseAccessor> accessor)
{
    return [accessor = std::move(accessor)](QString userId) { return openThrough(accessor, std::move(userId)); };
}

} // namespace vorela
