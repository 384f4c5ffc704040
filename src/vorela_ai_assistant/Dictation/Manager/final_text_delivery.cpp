#include "Dictation/Manager/final_text_delivery_p.h"

#include "Dictation/Manager/manager_log_p.h"

#include "Foundation/executor.h"

#include <cmath>

namespace vorela {

using namespace manager_detail;

FinalTextDelivery::FinalTextDelivery(FinalTextInsertion insertText, PastePreparer onWillPaste,
                                     SettingPtr<bool> autoCopy, PressPlaceReading readPressPlace,
                                     PressCaretUse pressCaret)
    : m_insertText(std::move(insertText))
    , m_onWillPaste(std::move(onWillPaste))
    , m_autoCopy(std::move(autoCopy))
    , m_readPressPlace(std::move(readPressPlace))
    , m_pressCaret(pressCaret)
{
}

void FinalTextDelivery::notePress()
{
    if (m_readPressPlace)
        m_press = fdn::spawn(fdn::mainExecutor(), [read = m_readPressPlace]() -> QCoro::Task<PressPlace> {
            PressPlace place = co_await read();
            co_return place;
        });
}

fdn::TaskHandle<bool> FinalTextDelivery::readAutoCopy() const
{
    return fdn::spawn(fdn::mainExecutor(),
                      [setting = m_autoCopy]() -> QCoro::Task<bool> { co_return setting ? setting->value() : false; });
}

QCoro::Task<std::optional<InsertionReport>> FinalTextDelivery::deliver(QString text, bool autoCopyEnabled) const
{
    if (!m_inserts || text.trimmed().isEmpty())
        co_return std::nullopt;
    processLog().debug(QStringLiteral("Inserting final transcript: ") + QString::number(text.size())
                       + QStringLiteral(" chars, autoCopy=") + boolText(autoCopyEnabled));
    std::optional<CaptureBoundaryPreparer> onWillPaste;
    if (m_onWillPaste)
        onWillPaste = m_onWillPaste();
    InsertionPlace place = InsertionPlace::caretOrSelection;
    if (m_caretOnly) {
        PressPlace press;
        if (m_press)
            press = co_await m_press->value();
        processLog().debug(QStringLiteral("Undo writes at the caret only, the press's caret ")
                           + QString::fromLatin1(press ? "known" : "unknown"));
        place = InsertionPlace::caretOnlyAfter(std::move(press));
    } else if (m_pressCaret == PressCaretUse::everyEnd && m_press) {
        // Only a caret seen at the press: a selection there was the user's, for the words to replace.
        if (PressPlace press = co_await m_press->value())
            place = InsertionPlace::caretOnlyAfter(std::move(press));
    }
    InsertionReport report = co_await m_insertText(text, !autoCopyEnabled, place, std::move(onWillPaste));
    co_return report;
}

StopRecordingResult FinalTextDelivery::stopResult(const RecordSessionResult& recording, const QString& text,
                                                  const std::optional<InsertionReport>& report,
                                                  const STTSessionTelemetryContext& summary,
                                                  std::optional<STTError> terminalError,
                                                  std::optional<double> screenContextSeconds)
{
    StopRecordingResult stopResult;
    stopResult.audioData = recording.audioData;
    stopResult.duration = recording.duration;
    stopResult.sampleRate = recording.sampleRate;
    stopResult.channels = recording.channels;
    stopResult.transcriptionText = text;
    stopResult.didInsertText = report && report->success;
    stopResult.insertionReport = report;
    stopResult.screenContextCaptureDuration = screenContextSeconds;
    if (!text.trimmed().isEmpty())
        stopResult.firstTranscriptLatencyMs = static_cast<std::int64_t>(std::trunc(recording.duration * 1000));
    stopResult.usedSTTEngine = summary.sourceName;
    stopResult.sttStartMode = summary.startedMode;
    stopResult.didSTTFallback = summary.didFallback;
    stopResult.sttFallbackReason = summary.fallbackReason;
    stopResult.terminalSTTError = std::move(terminalError);
    if (summary.webSocketStats)
        stopResult.cloudSessionId = summary.webSocketStats->cloudSessionId;
    return stopResult;
}

} // namespace vorela
