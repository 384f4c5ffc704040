#pragma once
// Doubles for the outbox's collaborators: a signed-in account that tests switch, a poster that
// answers from a script and can act while a post is in flight, and telemetry that keeps events.

#include "Dictation/Learning/EditOutbox/durable_edit_analysis_outbox.h"

#include <QTemporaryDir>

#include <deque>
#include <functional>
#include <map>

namespace vorela::testing {

struct SignedInAccount
{
    std::optional<QString> userId;

    DurableEditAnalysisOutbox::UserIdProvider provider()
    {
        return [this]() -> QCoro::Task<std::optional<QString>> {
            co_return std::optional<QString>(userId);
        }; // a copy: QCoro moves from an lvalue
    }
};

class ScriptedPoster final : public EditAnalysisPosting
{
public:
    QCoro::Task<EditAnalysisPostResult> post(EditAnalysisJob job, std::optional<QString> ownerUserHash) override
    {
        posted.push_back(job.captureId);
        hashes.push_back(ownerUserHash);
        if (duringPost)
            duringPost(job);
        if (auto found = byCapture.find(job.captureId); found != byCapture.end() && !found->second.empty()) {
            auto result = found->second.front();
            found->second.pop_front();
            co_return result;
        }
        co_return EditAnalysisPostResult(fallback);
    }

    static EditAnalysisPostResult accepted(QString phrase = QStringLiteral("word"))
    {
        EditAnalysisPostResult result{EditAnalysisPostResult::Kind::accepted, {}, {}};
        result.response.suggestions.push_back({phrase, phrase, 0.9, EditType::nameCorrection, {}, {}});
        return result;
    }
    static EditAnalysisPostResult retry(QString reason)
    {
        return {EditAnalysisPostResult::Kind::retryLater, {}, std::move(reason)};
    }
    static EditAnalysisPostResult terminal(QString reason)
    {
        return {EditAnalysisPostResult::Kind::terminalFailure, {}, std::move(reason)};
    }

    EditAnalysisPostResult fallback = accepted();
    std::map<QString, std::deque<EditAnalysisPostResult>> byCapture;
    std::function<void(const EditAnalysisJob&)> duringPost;
    std::vector<QString> posted;
    std::vector<std::optional<QString>> hashes;
};

class RecordingObservability final : public EditAnalysisOutboxObservability
{
public:
    void recordQueued(std::optional<QString> id) override { events.push_back({QStringLiteral("queued"), id}); }
    void recordDelivered(std::optional<QString> id) override { events.push_back({QStringLiteral("delivered"), id}); }
    void recordRetryScheduled(std::optional<QString> id) override
    {
        events.push_back({QStringLiteral("retry_scheduled"), id});
    }
    void recordTerminalFailure(std::optional<QString> id) override
    {
        events.push_back({QStringLiteral("terminal_failure"), id});
    }
    void recordPersistenceFailed(std::optional<QString> id) override
    {
        events.push_back({QStringLiteral("persistence_failed"), id});
    }
    void recordDiscardedOwnerMismatch(std::optional<QString> id) override
    {
        events.push_back({QStringLiteral("discarded_owner_mismatch"), id});
    }

    QStringList names() const
    {
        QStringList out;
        for (const auto& [name, id] : events)
            out << name;
        return out;
    }

    std::vector<std::pair<QString, std::optional<QString>>> events;
};

inline EditAnalysisJob makeJob(const QString& captureId, const QDateTime& createdAt)
{
    return {captureId,
            QStringLiteral("11111111-2222-3333-4444-555555555555"),
            QStringLiteral("server-") + captureId,
            QStringLiteral("origial text"),
            QStringLiteral("original text"),
            createdAt};
}

// An entry as the outbox would have stored it for `ownerUserId`.
inline EditAnalysisOutboxEntry makeEntry(
    const QString& captureId, const QString& ownerUserId, const QDateTime& at,
    EditAnalysisOutboxEntry::DeliveryState state = EditAnalysisOutboxEntry::DeliveryState::pending)
{
    EditAnalysisOutboxEntry entry;
    entry.job = makeJob(captureId, at);
    entry.ownerUserHash = sha256HexDigest(ownerUserId);
    entry.nextAttemptAt = at;
    entry.state = state;
    return entry;
}

} // namespace vorela::testing
