#include "Shortcuts/TranscriptionHistory/transcription_history_reader.h"

#include "Database/Cleanup/dictation_file_storages.h"

#include <algorithm>

namespace vorela {

DatabaseTranscriptionHistoryReader::DatabaseTranscriptionHistoryReader(
    std::shared_ptr<DatabaseAccessor> databaseAccessor,
    std::shared_ptr<AuthenticationModule::CurrentUserInteractor> currentUser)
    : m_databaseAccessor(std::move(databaseAccessor))
    , m_currentUser(std::move(currentUser))
{
}

QCoro::Task<std::shared_ptr<DictationSessionStorage>> DatabaseTranscriptionHistoryReader::makeSessionStorage()
{
    DatabaseAccessor::DatabasePtr database;
    try {
        database = co_await m_databaseAccessor->currentUserDatabase();
    } catch (...) {
        co_return std::shared_ptr<DictationSessionStorage>();
    }
    const AuthenticationModule::UserPtr user = m_currentUser->currentUser();
    const QString userId = user ? user->uid() : QStringLiteral("anonymous");
    QString audioFolder;
    try {
        audioFolder = DictationFolders::forUser(userId).audio;
    } catch (...) {
        co_return std::shared_ptr<DictationSessionStorage>();
    }
    auto audio = std::make_shared<DictationAudioFileStorage>(audioFolder);
    co_return std::make_shared<DatabaseDictationSessionStorage>(std::move(database), std::move(audio));
}

QCoro::Task<std::optional<QString>> DatabaseTranscriptionHistoryReader::lastTranscript()
{
    const std::shared_ptr<DictationSessionStorage> storage = co_await makeSessionStorage();
    if (!storage)
        co_return std::nullopt;
    QList<DictationSession> sessions;
    try {
        sessions = co_await storage->loadSessions(DictationSession::Status::succeeded);
    } catch (...) {
        co_return std::nullopt;
    }
    co_return newestTranscript(std::move(sessions));
}

std::optional<QString> newestTranscript(QList<DictationSession> succeeded)
{
    std::stable_sort(succeeded.begin(), succeeded.end(),
                     [](const DictationSession& a, const DictationSession& b) { return a.startedAt > b.startedAt; });
    for (const DictationSession& session : succeeded) {
        if (session.transcriptionText && !session.transcriptionText->trimmed().isEmpty())
            return session.transcriptionText;
    }
    return std::nullopt;
}

} // namespace vorela
