#include "Database/stats_rows_tracking.h"

#include "Database/stored_session_stats.h"
#include "Foundation/actor.h"
#include "Foundation/notification_center.h"
#include "Foundation/stream.h"

namespace vorela {

fdn::TaskHandle<void> reloadOnStoredSessionStatsChange(fdn::NotificationCenter& center, QPointer<QObject> owner,
                                                       std::function<QCoro::Task<void>()> reload)
{
    fdn::MainActor::assertIsolated();
    // Observed at once, so postings made before the task first runs are queued as well.
    auto [stream, continuation] = fdn::makeStream<int>();
    fdn::NotificationToken observer = center.addObserver(storedSessionStatsDidChangeNotification(), nullptr,
                                                         [sink = continuation](const fdn::Notification&) {
        sink.yield(0);
    });
    return fdn::spawn(fdn::mainExecutor(),
                      [owner, reload = std::move(reload),
                       stream = std::make_shared<fdn::AsyncStream<int>>(std::move(stream)),
                       observer = std::make_shared<fdn::NotificationToken>(std::move(observer))](
                          std::stop_token stop) -> QCoro::Task<void> {
                          for (;;) {
                              const std::optional<int> notification = co_await stream->next(stop);
                              if (!notification || !owner)
                                  co_return;
                              co_await reload();
                          }
                      });
}

} // namespace vorela
