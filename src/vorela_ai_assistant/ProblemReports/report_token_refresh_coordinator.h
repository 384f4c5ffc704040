#pragma once
// At most one forced ID-token refresh per key (the reporting user's id) at a time: callers that
// ask while one runs wait for it and share its result. Main thread.

#include "Foundation/task.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <map>
#include <memory>

namespace vorela {

class CurrentUserObservingService;

class ReportProblemAuthTokenRefreshCoordinator
{
public:
    // The new token, or the refresh's error unchanged. A caller's cancellation never cancels the
    // refresh itself.
    QCoro::Task<QString> refreshIdToken(QString key, std::shared_ptr<CurrentUserObservingService> auth);
    bool isRefreshing(const QString& key) const { return m_inFlight.count(key) > 0; }

private:
    std::map<QString, fdn::TaskHandle<QString>> m_inFlight;
};

} // namespace vorela
