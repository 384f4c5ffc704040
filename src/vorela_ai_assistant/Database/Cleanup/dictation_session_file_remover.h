#pragma once

// Deletes what is stored on disk for dictation sessions whose rows were just deleted: each
// session's audio folder and log folder, then each result audio file. Runs in the background;
// failures only reach the log.

#include "Database/Cleanup/dictation_file_storages.h"
#include "Foundation/log.h"
#include "Foundation/task.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QUuid>

#include <memory>

namespace vorela {

struct DictationSessionFileRemover
{
    struct Plan
    {
        QList<QUuid> sessionIds;
        QStringList resultAudioPaths;

        Plan() = default;
        Plan(QList<QUuid> ids, QStringList paths) : sessionIds(std::move(ids)), resultAudioPaths(std::move(paths)) {}
        // Only sessions whose rows are gone: the requested ids minus the excluded ones, in the
        // requested order, each with its result path when it has one.
        Plan(const QList<QUuid>& requestedIds, const QSet<QUuid>& excludedIds,
             const QHash<QUuid, QString>& resultAudioPathsById);

        bool isEmpty() const { return sessionIds.isEmpty() && resultAudioPaths.isEmpty(); }
    };

    std::shared_ptr<DictationAudioFileStorageProtocol> audioStorage;
    std::shared_ptr<DictationSessionLogStorageProtocol> logStorage;
    fdn::Logger logger{QStringLiteral("com.vorela.ai-assistant.DictationSessionFileRemover")};

    // The remover over the user's "DictationAudio" and "DictationLogs" folders. Throws
    // DatabaseKit::DatabaseKitError for an id that names no storage folder of its own.
    static DictationSessionFileRemover forUser(const QString& userId);

    // Starts the removal on the calling thread's executor and returns at once; nobody needs to
    // await the handle. An empty plan starts nothing (the handle is then invalid).
    static fdn::TaskHandle<void> removeInBackground(Plan plan, const QString& userId);

    // Carries out the plan step by step; never throws.
    QCoro::Task<void> remove(Plan plan) const;
};

} // namespace vorela
