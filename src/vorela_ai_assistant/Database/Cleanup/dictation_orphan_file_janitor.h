#pragma once

// Removes one user's dictation files that no stored session refers to any more: per-session
// audio folders, per-session log folders and per-session result audio files. Only items named
// like a session's and untouched for a minimum age go, each through removeDictationItem.

#include "Database/Cleanup/dictation_file_storages.h"
#include "Foundation/log.h"
#include "Foundation/serial_queue.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QFileInfo>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <memory>
#include <optional>

namespace vorela {

struct DictationMediaReferences
{
    QSet<QUuid> sessionIds;
    // Stored result paths made absolute with "." and ".." resolved.
    QSet<QString> resultAudioPaths;
    // The last component of each of those paths.
    QSet<QString> resultAudioFileNames;

    static DictationMediaReferences make(const QList<QUuid>& sessionIds, const QStringList& resultAudioPaths);
};

// A session id written as UUID text (either case), or none.
std::optional<QUuid> parseSessionId(const QString& text);

class DictationOrphanFileJanitor
{
public:
    // Over the user's "DictationAudio" and "DictationLogs" folders. Throws
    // DatabaseKit::DatabaseKitError for an id that names no storage folder of its own.
    explicit DictationOrphanFileJanitor(const QString& userId);
    ~DictationOrphanFileJanitor();

    const QString& audioBaseURL() const { return m_folders.audio; }
    const QString& logBaseURL() const { return m_folders.logs; }

    // The number of items removed. Runs on the janitor's own queue; the janitor must outlive
    // the returned task.
    QCoro::Task<int> sweep(DictationMediaReferences references, QDateTime now, double minimumAge);

private:
    int sweepNow(const DictationMediaReferences& references, const QDateTime& now, double minimumAge) const;
    // `at` lies in `dictationFolder` (the audio or the log folder), the bound of every removal.
    int sweepSessionDirectories(const QString& dictationFolder, const QString& at, const QSet<QUuid>& sessionIds,
                                const QDateTime& now, double minimumAge) const;
    int sweepResultAudio(const QString& dictationFolder, const QString& at, const DictationMediaReferences& references,
                         const QDateTime& now, double minimumAge) const;
    static bool isOldEnough(const QFileInfo& item, const QDateTime& now, double minimumAge);
    static std::optional<QDateTime> latestTimestamp(const QFileInfo& item);
    bool remove(const QFileInfo& item, const QString& dictationFolder) const;

    DictationFolders m_folders;
    fdn::Logger m_logger;
    std::unique_ptr<fdn::SerialQueue> m_queue;
};

} // namespace vorela
