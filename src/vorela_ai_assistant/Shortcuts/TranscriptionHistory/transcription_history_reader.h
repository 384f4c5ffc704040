#pragma once
// What the user last dictated, for pasting the last transcript: the newest stored dictation of
// the signed-in user that succeeded with a transcript that is not blank. Reads afresh at every
// call and writes nothing.

#include "AuthenticationModule/current_user_interactor.h"
#include "Database/DictationSessions/dictation_session_storage.h"
#include "Database/database_accessor.h"
#include "Shortcuts/dictation_shortcut_neighbours.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace vorela {

// Main thread.
class DatabaseTranscriptionHistoryReader final : public TranscriptionHistoryReader
{
public:
    DatabaseTranscriptionHistoryReader(std::shared_ptr<DatabaseAccessor> databaseAccessor,
                                       std::shared_ptr<AuthenticationModule::CurrentUserInteractor> currentUser);

    // None when there is no such dictation or the history cannot be read; never fails.
    QCoro::Task<std::optional<QString>> lastTranscript() override;

    // The session storage of the signed-in user ("anonymous" when nobody is), or none when that
    // user's database cannot be opened.
    QCoro::Task<std::shared_ptr<DictationSessionStorage>> makeSessionStorage();

private:
    std::shared_ptr<DatabaseAccessor> m_databaseAccessor;
    std::shared_ptr<AuthenticationModule::CurrentUserInteractor> m_currentUser;
};

// The text, exactly as stored, of the most recently started session whose transcript holds more
// than white space; sessions started at the same time keep their order. Only succeeded sessions
// are expected.
std::optional<QString> newestTranscript(QList<DictationSession> succeeded);

} // namespace vorela
