#pragma once
// The learning services' world for tests: real dictionaries in a private folder, the analysis
// stand-in behind the real client, an outbox double, analytics into a recording backend.

#include "Analytics/analytics_service.h"
#include "Analytics/testing/analytics_service_recording_backend.h"
#include "Dictation/Learning/Dictionary/dictation_dictionary_storage.h"
#include "Dictation/Learning/Dictionary/tests/dictionary_test_support.h"
#include "Dictation/Learning/Learning/dictionary_learning_service.h"
#include "Dictation/Learning/Learning/testing/fake_edit_analysis_outbox.h"
#include "OnlineServiceStandIns/transcript_diff_service_fake.h"

namespace vorela::learning_testing {

using Platform::ServiceFakes::TranscriptDiffServiceFake;

inline QString textOf(const AnalyticsValue& value)
{
    const QString* text = std::get_if<QString>(&value.storage());
    return text ? *text : QStringLiteral("<not text>");
}

class LearningTest : public dictionary_testing::DictionaryDatabaseTest
{
protected:
    void SetUp() override
    {
        DictionaryDatabaseTest::SetUp();
        analytics->setBackend(backend, QStringLiteral("1.0"), QStringLiteral("com.vorela.ai-assistant"),
                              QStringLiteral("vendor"));
    }

    DictionaryLearningService::Dependencies dependencies(bool withOutbox = true, bool writeKey = true)
    {
        auto client = std::make_shared<AnalyzeTranscriptDiffClient>(
            service.baseUrl(), QStringLiteral("1.0 (1)"),
            []() -> QCoro::Task<QString> { co_return QStringLiteral("t"); });
        DictionaryLearningService::Dependencies deps;
        deps.databaseAccessor = databases;
        deps.httpClient = client;
        deps.analyticsService = analytics;
        deps.analyticsWriteKeyConfigured = writeKey;
        if (withOutbox)
            deps.editAnalysisOutbox = outbox;
        deps.currentUser = users;
        // Line breaks in one style and runs of blanks as one, enough to show the normalizer is asked.
        deps.captureNormalize = [](const QString& text) -> QString {
            QString normalized = text;
            normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            return normalized.simplified();
        };
        deps.now = [] { return QDateTime::fromSecsSinceEpoch(1767225600, Qt::UTC); };
        return deps;
    }

    QStringList words(const QString& userId)
    {
        DictationDictionaryStorage storage(openDatabase(userId));
        QStringList list;
        const QList<DictionaryEntryRecord> entries = dictionary_testing::run(storage.loadEntries());
        for (const DictionaryEntryRecord& entry : entries)
            list.append(entry.word);
        return list;
    }

    QStringList addedWords() const
    {
        QStringList list;
        for (const auto& event : backend->events) {
            if (event.name == QStringLiteral("Dictionary Word Added"))
                list.append(textOf(event.properties.at(QStringLiteral("source_word"))));
        }
        return list;
    }

    std::shared_ptr<AuthenticationModule::FakeCurrentUserInteractor> users =
        std::make_shared<AuthenticationModule::FakeCurrentUserInteractor>(
            dictionary_testing::user(QStringLiteral("user-a")));
    std::shared_ptr<DatabaseAccessor> databases = accessor(users);
    TranscriptDiffServiceFake service;
    std::shared_ptr<FakeEditAnalysisOutbox> outbox = std::make_shared<FakeEditAnalysisOutbox>();
    std::shared_ptr<testing::RecordingAnalyticsBackend> backend =
        std::make_shared<testing::RecordingAnalyticsBackend>();
    std::shared_ptr<AnalyticsService> analytics = std::make_shared<AnalyticsService>();
};

} // namespace vorela::learning_testing
