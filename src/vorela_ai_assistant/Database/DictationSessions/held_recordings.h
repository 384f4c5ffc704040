#pragma once
// Whole recordings of dictations whose rows are held (`HeldHistoryRows`), refused by a full data
// folder: each held under the path its row names, in an owner-only file in the spill folder (the
// runtime folder, another filesystem than the data's) or, when that is full too, in memory up to
// a bound, and written to its place once there is room. A recording goes with its row: dropped
// with it, and taken back at the next start with the held row that names it; one no row names
// is handed out for a row of its own, so that none lies where the user cannot see it. Thread-safe.

#include "DictationSession/dictation_session.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <mutex>

namespace vorela {

class HeldRecordings
{
public:
    // At most `memoryBound` bytes held in memory, over all users.
    explicit HeldRecordings(QString spillFolder, qint64 memoryBound = qint64(64) << 20);

    // Holds `wav`, the recording to be written at `path` in `userId`'s "DictationAudio/results";
    // false when it can be held nowhere, or `path` is no such place.
    bool hold(const QString& userId, const QString& path, const QByteArray& wav);
    void drop(const QString& userId, const QString& path);
    bool holdsAny(const QString& userId) const;
    QStringList users() const;
    // The recordings an earlier process spilled that `rows` (held for `userId`) name, held again.
    void takeBack(const QString& userId, const QList<DictationSession>& rows);

    // A spilled recording no held row names, held again for a row of its own.
    struct Unnamed
    {
        QString userId;
        QString path;
        // When it was spilled, as its dictation ended.
        QDateTime spilledAt;
        double duration = 0;
        int sampleRate = 0;
        int channels = 0;
    };
    // Those of the spill folder's recordings for this data folder that nothing holds: a readable
    // WAV with frames is held again, any other removed. Another data folder's are left as they are.
    QList<Unnamed> takeBackUnnamed();

    // Spills the recordings held in memory that the spill folder takes now; how many, over all
    // users, are still held in memory only.
    qsizetype spillFromMemory();
    // Writes each of `userId`'s recordings to its place; those written are no longer held.
    // Throws the first refusal (DictationAudioFileError); the rest stay held. Nothing while
    // another write of the user's is under way.
    QCoro::Task<void> writeAll(QString userId);

private:
    struct Held
    {
        QString path;
        // The spill folder's file, or empty when `wav` holds it.
        QString spilled;
        QByteArray wav;
    };

    // The spill folder's file for `userId`'s `path`, whose name tells both; empty when it cannot.
    QString spillFileFor(const QString& userId, const QString& path) const;
    // Writes `wav` there; whether it is there.
    static bool spillTo(const QString& file, const QByteArray& wav, QString* error);
    // Whether it was held.
    bool forget(const QString& userId, const QString& path);

    const QString m_spillFolder;
    const qint64 m_memoryBound;
    mutable std::mutex m_mutex;
    QHash<QString, QList<Held>> m_held;
    QSet<QString> m_writing;
    qint64 m_inMemory = 0;
};

} // namespace vorela
