#pragma once
// What one problem report is about: the incident, the dictation session it concerns, the window
// of diagnostics and logs, and the stored sessions whose logs go into the bundle.

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace vorela {

class DatabaseAccessor;

struct ReportProblemContext
{
    QUuid incidentId;
    QString incidentType;
    std::optional<QUuid> sessionId;
    QDateTime since;
    QDateTime until;
    bool includeStorageArtifacts = false;
    QList<QUuid> storageArtifactSessionIds;

    friend bool operator==(const ReportProblemContext&, const ReportProblemContext&) = default;
};

// Main thread; never fails: what cannot be read becomes a fallback context.
class ReportProblemContextResolving
{
public:
    virtual ~ReportProblemContextResolving() = default;
    virtual QCoro::Task<ReportProblemContext> resolveGenericContext() = 0;
    virtual QCoro::Task<ReportProblemContext> resolveContext(QUuid sessionId) = 0;
};

class DictationReportProblemContextResolver final : public ReportProblemContextResolving
{
public:
    static constexpr qint64 genericWindowSeconds = 900;
    static constexpr qint64 sessionLeadSeconds = 300;
    static constexpr qint64 recentSeconds = 86400;
    static constexpr int maxArtifactSessions = 5;

    explicit DictationReportProblemContextResolver(std::shared_ptr<DatabaseAccessor> databaseAccessor,
                                                   std::function<QDateTime()> now = {});

    QCoro::Task<ReportProblemContext> resolveGenericContext() override;
    QCoro::Task<ReportProblemContext> resolveContext(QUuid sessionId) override;
    // Failed sessions of the last day first, newest first, then the newest finished ones; at most five.
    QCoro::Task<QList<QUuid>> resolveGenericStorageArtifactSessionIds(QDateTime currentTime);

private:
    std::shared_ptr<DatabaseAccessor> m_databaseAccessor;
    std::function<QDateTime()> m_now;
};

} // namespace vorela
