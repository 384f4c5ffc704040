#include "Dictation/Insertion/final_text_insertion.h"

#include "AccessibilityKit/accessibility_kit_composition.h"
#include "TranscriptFormatting/transcript_formatter.h"

namespace vorela {

FinalTextInsertion accessibilityInsertion(std::function<AccessibilityKit::DictationAXServices&()> services,
                                          std::shared_ptr<DictationTextInsertionAdapting> adapter)
{
    return [services = std::move(services), adapter = std::move(adapter)](
               QString text, bool useStandardWriter, InsertionPlace place,
               std::optional<CaptureBoundaryPreparer> onWillPaste) -> QCoro::Task<InsertionReport> {
        // The ordinary writer restores the clipboard, the other leaves the transcript on it.
        AccessibilityKit::DictationAXServices& writer = services();
        std::optional<AccessibilityKit::AXCapturePreparation> preparation;
        if (onWillPaste)
            preparation = *onWillPaste;
        // The space before the text is the field's that has the focus now, not the one's the
        // dictation began in (the focus may have moved since).
        const std::optional<QString> before = co_await writer.textBeforeCaret();
        const QString written = before ? TranscriptFormatting::rejoinedToTextBefore(text, *before) : text;
        constexpr auto copy = AccessibilityKit::AXWriteFallback::copyToClipboard;
        const qsizetype joinLength = written.size() - TranscriptFormatting::withoutJoinSpace(written).size();
        // Made before the await: g++ 12 mishandles temporaries inside co_await.
        QCoro::Task<AccessibilityKit::AXWriteReceipt> writing = writer.insertJoined(
            written, joinLength, place == InsertionPlace::caretOnly, copy, useStandardWriter, std::move(preparation));
        const AccessibilityKit::AXWriteReceipt receipt = co_await std::move(writing);
        if (adapter)
            co_return adapter->makeReport(receipt, written);
        co_return InsertionReport::ofReceipt(receipt);
    };
}

FinalTextInsertion accessibilityInsertion(std::shared_ptr<DictationTextInsertionAdapting> adapter,
                                          AccessibilityKit::DictationAXServices& services)
{
    return accessibilityInsertion(
        [services = &services]() -> AccessibilityKit::DictationAXServices& { return *services; }, std::move(adapter));
}

} // namespace vorela
