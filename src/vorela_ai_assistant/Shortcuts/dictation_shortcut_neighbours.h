#pragma once
// The least of the dictation road's services that pasting the last transcript needs: the stored
// history's last transcript. The insertion report and the dictation start trace are the
// dictation engine's own.

#include "Dictation/Contracts/Results/insertion_report.h"
#include "DictationSession/dictation_startup_trace.h"
#include "Foundation/container.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace vorela {

class TranscriptionHistoryReader
{
public:
    virtual ~TranscriptionHistoryReader() = default;
    // The text of the signed-in user's most recent stored dictation; none when there is none.
    // Never fails.
    virtual QCoro::Task<std::optional<QString>> lastTranscript() = 0;
};

// Registered by the dictation road.
inline const fdn::Key<TranscriptionHistoryReader> transcriptionHistoryReaderKey{
    QStringLiteral("transcriptionHistoryReader"), fdn::Lifetime::shared, fdn::ThreadRule::any, {}};

} // namespace vorela
