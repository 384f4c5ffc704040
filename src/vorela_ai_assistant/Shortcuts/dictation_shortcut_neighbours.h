#pragma once
// The least of the dictation road's services that pasting the last transcript and the dictation
// start trace need: the stored history's last transcript, the insertion report, and the
// process-wide trace of a dictation start.

#include "Foundation/container.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QElapsedTimer>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace vorela {

class TranscriptionHistoryReader
{
public:
    virtual ~TranscriptionHistoryReader() = default;
    // The text of the signed-in user's most recent stored dictation; none when there is none.
    // Never fails.
    virtual QCoro::Task<std::optional<QString>> lastTranscript() = 0;
};

// Registered by the dictation road.
inline const fdn::Key<TranscriptionHistoryReader> transcriptionHistoryReaderKey{
    QStringLiteral("transcriptionHistoryReader"), fdn::Lifetime::shared, fdn::ThreadRule::any, {}};

// The outcome of writing a text into the focused field.
struct InsertionReport
{
    bool success = false;
    // Target and outcome of the paste attempt, for failure log lines.
    QString summary;

    QString pasteAttemptSummary() const { return summary; }
};

// The steps of one dictation start, timed. Its own lock guards each trace; one process-wide
// lock guards the current trace.
class DictationStartupTrace
{
public:
    struct Entry
    {
        QString name;
        // Seconds from the trace's start (record) or milliseconds on its clock (mark).
        double value;
    };

    explicit DictationStartupTrace(QString origin, QDateTime startedAt = QDateTime::currentDateTimeUtc());

    const QString& origin() const { return m_origin; }
    void record(const QString& name, const QDateTime& at);
    void mark(const QString& name);
    bool adopted() const;
    void setAdopted(bool adopted);
    std::vector<Entry> entries() const;

    static std::shared_ptr<DictationStartupTrace> current();
    static void setCurrent(std::shared_ptr<DictationStartupTrace> trace);

private:
    const QString m_origin;
    const QDateTime m_startedAt;
    QElapsedTimer m_clock;
    mutable std::mutex m_lock;
    bool m_adopted = false;
    std::vector<Entry> m_entries;
};

} // namespace vorela
