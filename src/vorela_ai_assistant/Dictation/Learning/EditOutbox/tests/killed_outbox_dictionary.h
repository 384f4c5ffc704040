#pragma once
// The dictionary side of the killed-outbox test, shared by the program that is killed and the
// test that checks what it left: each job's answer brings one word of its own, stored in the
// account's dictionary by the learning service.

#include "Database/app_database_schema.h"
#include "Dictation/Learning/Dictionary/dictation_dictionary_storage.h"
#include "Dictation/Learning/EditOutbox/durable_edit_analysis_outbox.h"
#include "Dictation/Learning/Learning/dictionary_learning_service.h"

#include <memory>

namespace vorela::testing {

inline QString learnedWordFor(const QString& captureId)
{
    return QStringLiteral("learned-") + captureId;
}

inline AnalyzeTranscriptDiffResponse answerFor(const QString& captureId)
{
    AnalyzeTranscriptDiffResponse response;
    response.suggestions.append(
        {QStringLiteral("lerned"), learnedWordFor(captureId), 0.9, EditType::nameCorrection, std::nullopt, {}});
    response.totalEdits = 1;
    response.suggestedMappings = 1;
    return response;
}

inline QCoro::Task<std::shared_ptr<DatabaseKit::SQLiteDatabaseManager>> openDictionary(QString folder)
{
    auto database = std::make_shared<DatabaseKit::SQLiteDatabaseManager>();
    // Built before the await: a braced temporary inside a co_await is destroyed twice.
    DatabaseKit::DatabaseConfiguration configuration{appDatabaseName(), folder + QStringLiteral("/dictionary"),
                                                     appRecordTypes(), appMigrations(), false};
    QCoro::Task<void> open = database->openDatabase(std::move(configuration));
    co_await std::move(open);
    co_return database;
}

// Stores the answer's words through the learning service, then runs `afterWords` (where the
// killed program waits, so kills land between the words and the job's removal).
inline EditAnalysisOutbox::ResponseHandler learningHandler(std::shared_ptr<DatabaseKit::SQLiteDatabaseManager> database,
                                                           std::function<QCoro::Task<void>()> afterWords = {})
{
    auto learning = std::make_shared<DictionaryLearningService>(DictionaryLearningService::Dependencies{});
    return [learning, database, afterWords](AnalyzeTranscriptDiffResponse response,
                                            std::optional<QString>) -> QCoro::Task<QList<DictionaryLearnedEntry>> {
        QCoro::Task<QList<DictionaryLearnedEntry>> storing = learning->learnEntries(std::move(response), database);
        QList<DictionaryLearnedEntry> words = co_await std::move(storing);
        if (afterWords) {
            QCoro::Task<void> waiting = afterWords();
            co_await std::move(waiting);
        }
        co_return words;
    };
}

} // namespace vorela::testing
