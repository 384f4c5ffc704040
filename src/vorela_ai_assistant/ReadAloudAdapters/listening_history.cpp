// The listening history behind the page's count and clear: the signed-in user's tts_sessions and
// their tts_stats rows. The statements' only texts are three constant conditions; the session id
// and the text in playback are always bound.
#include "ReadAloudAdapters/text_to_speech_settings_service_adapter.h"

#include "Database/database_accessor.h"
#include "Database/statistics_records.h"
#include "Database/stored_session_stats.h"
#include "Database/tts_session.h"
#include "Playback/audio_service.h"

#include "AppUI/service_contracts.h"
#include "DatabaseKit/database_kit_error.h"
#include "DatabaseKit/sqlite_database_manager.h"

#include <QSet>

namespace vorela {

using namespace DatabaseKit::literals;

QCoro::Task<int> TextToSpeechSettingsServiceAdapter::historyCount()
{
    const auto self = shared_from_this();
    std::exception_ptr failure;
    try {
        const DatabaseAccessor::DatabasePtr database = co_await m_deps.databaseAccessor->currentUserDatabase();
        const auto sessions = co_await database->store<TTSSession>();
        const qint64 count = co_await sessions->count();
        co_return static_cast<int>(std::min<qint64>(count, std::numeric_limits<int>::max()));
    } catch (const fdn::CancellationError&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    m_deps.logger.error(QStringLiteral("Failed to count listening history: ") + DatabaseKit::errorDescription(failure));
    co_return 0;
}

QCoro::Task<void> TextToSpeechSettingsServiceAdapter::clearAllHistory()
{
    const auto self = shared_from_this();
    std::optional<QString> textInPlayback;
    std::optional<QUuid> sessionInPlayback;
    if (m_deps.audioService && m_deps.audioService->state() != playback::AudioState::idle) {
        textInPlayback = m_deps.audioService->currentFullText();
        sessionInPlayback = m_deps.audioService->currentTextPlaybackSessionId();
    }
    std::exception_ptr failure;
    QSet<QString> deletedTexts;
    try {
        const DatabaseAccessor::DatabasePtr database = co_await m_deps.databaseAccessor->currentUserDatabase();
        DatabaseKit::SQL condition = "1 = 1"_sql;
        DatabaseKit::SQLArguments arguments;
        if (sessionInPlayback) {
            condition = "id != ?"_sql;
            arguments.push_back(DatabaseKit::SQLArgument(*sessionInPlayback));
        } else if (textInPlayback) {
            condition = "text != ?"_sql;
            arguments.push_back(DatabaseKit::SQLArgument(*textInPlayback));
        }
        try {
            const QList<DatabaseKit::StringRow> rows = co_await database->fetchStringRows(
                "SELECT text FROM "_sql + DatabaseKit::SQL::identifier(TTSSession::tableName()) + " WHERE "_sql
                    + condition,
                arguments);
            for (const DatabaseKit::StringRow& row : rows)
                if (const auto text = row.constFind(QStringLiteral("text")); text != row.constEnd())
                    deletedTexts.insert(*text);
        } catch (const fdn::CancellationError&) {
            throw;
        } catch (...) {
            m_deps.logger.error(QStringLiteral("TTS text pre-read failed: ")
                                + DatabaseKit::errorDescription(std::current_exception()));
        }
        auto work = [condition, arguments](DatabaseKit::SQLiteWriteContext& context) {
            context.execute("DELETE FROM "_sql + DatabaseKit::SQL::identifier(TTSStatsRecord::tableName())
                                + "\nWHERE session_id IN (\n    SELECT id FROM "_sql
                                + DatabaseKit::SQL::identifier(TTSSession::tableName()) + " WHERE "_sql + condition
                                + "\n)"_sql,
                            arguments);
            context.deleteWhere<TTSSession>(condition, arguments);
        };
        co_await database->writeInTransaction(std::move(work));
    } catch (const fdn::CancellationError&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        m_deps.logger.error(QStringLiteral("Failed to clear listening history: ")
                            + DatabaseKit::errorDescription(failure));
        co_return;
    }
    fdn::NotificationCenter& center = *m_deps.center;
    center.post(storedSessionStatsDidChangeNotification());
    for (const QString& text : std::as_const(deletedTexts)) {
        if (textInPlayback && text == *textInPlayback)
            continue;
        center.post(AppUI::UINotification::ttsSessionDidDelete, nullptr,
                    {{AppUI::TTSSessionDidDeleteUserInfoKey::text, text}});
    }
}

} // namespace vorela
