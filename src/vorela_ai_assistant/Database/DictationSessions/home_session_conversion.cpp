#include "Database/DictationSessions/home_session_conversion.h"

#include "Database/Cleanup/dictation_file_storages.h"
#include "HomeFlow/home_stats_calculator.h"

#include <QFileInfo>
#include <QUrl>

#include <algorithm>

namespace vorela {

using HomeFlow::HomeTranscriptionState;

namespace {

bool fileExists(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

QList<DictationSession::Chunk> chunksByIndex(const DictationSession& session)
{
    QList<DictationSession::Chunk> chunks = session.chunks;
    std::stable_sort(chunks.begin(), chunks.end(),
                     [](const DictationSession::Chunk& a, const DictationSession::Chunk& b) {
        return a.index < b.index;
    });
    return chunks;
}

std::optional<QUrl> logFile(const QUuid& id, const QString& userId)
{
    try {
        const QString path = DictationSessionLogStorage::logFileURL(id, userId);
        if (fileExists(path))
            return QUrl::fromLocalFile(path);
    } catch (const std::exception&) {
        // An id that names no folder of its own has no log folder.
    }
    return std::nullopt;
}

} // namespace

HomeFlow::HomeDictationSession HomeSessionServiceAdapter::makeHomeDictationSession(const DictationSession& session,
                                                                                   const QString& userId)
{
    HomeFlow::HomeDictationSessionFields fields;
    fields.id = session.id;
    fields.startedAt = session.startedAt;
    fields.completedAt = session.completedAt;
    if (session.transcriptionText)
        fields.transcriptionText = HomeFlow::trimmedWhiteSpace(*session.transcriptionText).toString();

    if (session.audioFilePath && fileExists(*session.audioFilePath))
        fields.audioFileURL = QUrl::fromLocalFile(*session.audioFilePath);

    const QList<DictationSession::Chunk> chunks = chunksByIndex(session);
    for (const DictationSession::Chunk& chunk : chunks) {
        if (fileExists(chunk.audioFilePath))
            fields.audioChunkURLs.append(QUrl::fromLocalFile(chunk.audioFilePath));
    }
    fields.logFileURL = logFile(session.id, userId);

    for (auto chunk = chunks.crbegin(); chunk != chunks.crend(); ++chunk) {
        if (chunk->transcriptionErrorMessage
            && !HomeFlow::trimmedWhiteSpace(*chunk->transcriptionErrorMessage).isEmpty()) {
            fields.transcriptionErrorMessage = chunk->transcriptionErrorMessage;
            break;
        }
    }

    const bool hasText = fields.transcriptionText && !fields.transcriptionText->isEmpty();
    if (hasText)
        fields.transcriptionState = HomeTranscriptionState::available;
    else if (!fields.transcriptionErrorMessage && session.status != DictationSession::Status::failed)
        fields.transcriptionState = HomeTranscriptionState::emptyText;
    else
        fields.transcriptionState = HomeTranscriptionState::failed;

    fields.targetAppName = session.targetAppName;
    fields.targetAppBundleId = session.targetAppBundleId;
    fields.insertionAppName = session.insertionAppName;
    fields.insertionAppBundleId = session.insertionAppBundleId;
    fields.wordCount = fields.transcriptionText ? HomeFlow::HomeStatsCalculator::wordCount(*fields.transcriptionText)
                                                : 0;
    fields.duration = session.duration;
    fields.usedSTTEngine = session.usedSTTEngine;
    return HomeFlow::HomeDictationSession(std::move(fields));
}

} // namespace vorela
