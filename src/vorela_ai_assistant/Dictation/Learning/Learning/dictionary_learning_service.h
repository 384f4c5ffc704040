#pragma once
// Turns one correction of dictated text into dictionary words: queued in the edit-analysis
// outbox (a v2 capture with a capture id) or sent to the analysis service at once; confident,
// non-blank, new mappings become vocabulary words of the user's dictionary. Nothing here fails:
// every failure ends in a shorter or empty answer. Main thread; awaits hop where they must.

#include "AuthenticationModule/current_user_interactor.h"
#include "Database/database_accessor.h"
#include "Dictation/Contracts/EditCapture/edit_capture_values.h"
#include "Dictation/Learning/Learning/analyze_transcript_diff_client.h"
#include "Dictation/Learning/Learning/edit_analysis_outbox.h"
#include "Foundation/log.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace vorela {

class AnalyticsService;

// 64 lower-case hexadecimal digits of the SHA-256 of the id's UTF-8 bytes; none for an empty id.
std::optional<QString> ownerHashOf(const QString& userId);

class DictionaryLearningService
{
public:
    // The edit-capture engine's one canonical form of a field text.
    using CaptureNormalizer = std::function<QString(const QString&)>;
    using Clock = std::function<QDateTime()>;

    struct Dependencies
    {
        std::shared_ptr<DatabaseAccessor> databaseAccessor;
        std::shared_ptr<const AnalyzeTranscriptDiffClient> httpClient;
        std::shared_ptr<AnalyticsService> analyticsService;
        // Learned words reach analytics only when a write key is configured.
        bool analyticsWriteKeyConfigured = false;
        std::shared_ptr<EditAnalysisOutbox> editAnalysisOutbox;
        std::shared_ptr<AuthenticationModule::CurrentUserInteractor> currentUser;
        CaptureNormalizer captureNormalize;
        Clock now;
    };

    static constexpr double kConfidenceThreshold = 0.3;

    explicit DictionaryLearningService(Dependencies dependencies);

    QCoro::Task<QList<DictionaryLearnedEntry>> analyzeEdit(EditCapture capture);
    QCoro::Task<QList<DictionaryLearnedEntry>> applyDeliveredResponse(AnalyzeTranscriptDiffResponse response,
                                                                      std::optional<QString> ownerHash);
    QCoro::Task<QList<DictionaryLearnedEntry>> learnEntries(AnalyzeTranscriptDiffResponse response,
                                                            DatabaseAccessor::DatabasePtr database);
    void trackLearnedEntries(const QList<DictionaryLearnedEntry>& entries);

    // The response handler the outbox is given: holds the service weakly.
    static EditAnalysisOutbox::ResponseHandler responseHandler(std::weak_ptr<DictionaryLearningService> service);

private:
    bool signedInUserHas(const QString& ownerHash) const;

    Dependencies m_deps;
    fdn::Logger m_logger;
};

} // namespace vorela
