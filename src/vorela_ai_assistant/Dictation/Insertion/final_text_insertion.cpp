#include "Dictation/Insertion/final_text_insertion.h"

#include "AccessibilityKit/accessibility_kit_composition.h"
#include "Foundation/log.h"
#include "TranscriptFormatting/transcript_formatter.h"

namespace vorela {

namespace {

const fdn::Logger& insertionLog()
{
    static const auto* const instance = new fdn::Logger(QStringLiteral("com.vorela.ai-assistant.FinalTextInsertion"));
    return *instance;
}

} // namespace

const InsertionPlace InsertionPlace::caretOrSelection(false, nullptr);

PressPlaceReading accessibilityPressPlace(std::function<AccessibilityKit::DictationAXServices&()> services)
{
    return [services = std::move(services)]() -> QCoro::Task<PressPlace> {
        const std::optional<AccessibilityKit::AXPressPlace> place = co_await services().pressPlace();
        co_return place ? std::make_shared<const AccessibilityKit::AXPressPlace>(*place) : nullptr;
    };
}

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
        // A selection a stray key made since the press is not where the text would have gone:
        // the caret goes back first, and the space is decided there. The writer still refuses any
        // selection that holds.
        if (place.isCaretOnly() && place.press()) {
            QCoro::Task<bool> returning = writer.returnToPlace(*place.press());
            const bool returned = co_await std::move(returning);
            insertionLog().info(returned ? QStringLiteral("Undo: a selection made since the press let go at its caret")
                                         : QStringLiteral("Undo: the field's caret or selection as it is"));
        }
        // The space before the text is decided here alone, by the field that has the focus now,
        // not the one the dictation began in (the focus may have moved since).
        const std::optional<QString> before = co_await writer.textBeforeCaret();
        const QString written = before ? TranscriptFormatting::rejoinedToTextBefore(text, *before) : text;
        constexpr auto copy = AccessibilityKit::AXWriteFallback::copyToClipboard;
        const qsizetype joinLength = written.size() - TranscriptFormatting::withoutJoinSpace(written).size();
        // Made before the await: g++ 12 mishandles temporaries inside co_await.
        QCoro::Task<AccessibilityKit::AXWriteReceipt> writing = writer.insertJoined(
            written, joinLength, place.isCaretOnly(), copy, useStandardWriter, std::move(preparation));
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
