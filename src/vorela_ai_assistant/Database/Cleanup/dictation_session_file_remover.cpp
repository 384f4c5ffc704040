#include "Database/Cleanup/dictation_session_file_remover.h"

#include "DatabaseKit/database_kit_error.h"

namespace vorela {

namespace {

SessionFileStepTexts stepTexts()
{
    return {QStringLiteral("Audio dir delete failed for "), QString(),
            QStringLiteral("Session log delete failed for ")};
}

} // namespace

DictationSessionFileRemover::Plan::Plan(const QList<QUuid>& requestedIds, const QSet<QUuid>& excludedIds,
                                        const QHash<QUuid, QString>& resultAudioPathsById)
{
    for (const QUuid& id : requestedIds) {
        if (excludedIds.contains(id))
            continue;
        sessionIds.append(id);
        if (const auto path = resultAudioPathsById.constFind(id); path != resultAudioPathsById.cend())
            resultAudioPaths.append(*path);
    }
}

DictationSessionFileRemover DictationSessionFileRemover::forUser(const QString& userId)
{
    const DictationFolders folders = DictationFolders::forUser(userId);
    DictationSessionFileRemover remover;
    remover.audioStorage = std::make_shared<DictationAudioFileStorage>(folders.audio);
    remover.logStorage = std::make_shared<DictationSessionLogStorage>(folders.logs);
    return remover;
}

fdn::TaskHandle<void> DictationSessionFileRemover::removeInBackground(Plan plan, const QString& userId)
{
    if (plan.isEmpty())
        return {};
    std::optional<DictationSessionFileRemover> remover;
    try {
        remover = forUser(userId);
    } catch (const DatabaseKit::DatabaseKitError& e) {
        fdn::Logger(QStringLiteral("com.vorela.ai-assistant.DictationSessionFileRemover"))
            .warning(QStringLiteral("No session files removed for user \"") + userId + QStringLiteral("\": ")
                     + e.description());
        return {};
    }
    return fdn::spawn([remover = std::move(*remover), plan = std::move(plan)]() -> QCoro::Task<void> {
        co_await remover.remove(plan);
    });
}

QCoro::Task<void> DictationSessionFileRemover::remove(Plan plan) const
{
    // Every session's folders first, then the result files.
    for (const QUuid& id : plan.sessionIds)
        co_await removeSessionFiles(logger, *audioStorage, *logStorage, id, std::nullopt, stepTexts());
    // Each step is made into a local first: g++ 12 mishandles temporaries inside co_await.
    for (const QString& path : plan.resultAudioPaths) {
        QCoro::Task<void> file = audioStorage->deleteFile(path);
        co_await attemptStep(logger, std::move(file), QStringLiteral("Result audio delete failed at "), path);
    }
}

} // namespace vorela
