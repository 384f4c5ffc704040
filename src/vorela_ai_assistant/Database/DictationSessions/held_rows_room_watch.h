#pragma once
// While history rows or recordings are held for a full disk (`HeldHistoryRows`), looks now and
// then whether the user's data folder has room again (a statvfs, nothing written), and then opens
// the user's database and stores what is held there, so that Home can reload: the user need not
// dictate or read again first. Main thread only.

#include "Database/DictationSessions/held_history_rows.h"
#include "Database/database_accessor.h"

#include "Foundation/clock.h"
#include "Foundation/task.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>

namespace vorela {

class HeldRowsRoomWatch final : public std::enable_shared_from_this<HeldRowsRoomWatch>
{
public:
    using FreeBytes = std::function<qint64(const QString& folder)>;
    // The user's database; throws when it does not open.
    using Open = DatabaseAccessor::Opener;

    // Free bytes under which a data folder counts as still full.
    static constexpr qint64 room = qint64(1) << 20;

    // `stored` is called once something held went in.
    HeldRowsRoomWatch(HeldHistoryRows& rows, Open open, std::function<void()> stored, fdn::Clock& clock,
                      FreeBytes freeBytes = &freeBytesBelow);
    ~HeldRowsRoomWatch();

    // Looks every `interval` on the clock until stopped or destroyed.
    void start(fdn::Duration interval);
    QCoro::Task<void> stop();

    // One look: each user something is held for whose data folder has room is opened and given
    // what is held, in turn; a database that does not open is logged and tried at the next look.
    QCoro::Task<void> look();

    // Bytes free on the filesystem of `folder`, or of its nearest folder that exists; -1 when
    // none can be read.
    static qint64 freeBytesBelow(const QString& folder);
    // Opening through `accessor` while it lasts.
    static Open openingThrough(std::weak_ptr<DatabaseAccessor> accessor);

private:
    static QCoro::Task<void> watch(std::weak_ptr<HeldRowsRoomWatch> weak, fdn::Clock& clock, fdn::Duration interval,
                                   std::stop_token stop);

    HeldHistoryRows& m_rows;
    const Open m_open;
    const std::function<void()> m_stored;
    fdn::Clock& m_clock;
    const FreeBytes m_freeBytes;
    std::stop_source m_stop;
    fdn::AnyTask m_watching;
};

} // namespace vorela
