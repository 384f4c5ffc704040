#pragma once
// What a re-read value proves about a write of an accepted suggestion, what to do after a paste
// whose outcome is in doubt, and the small replacement tests write-back relies on. Writing twice
// duplicates text, so every doubt ends in `indeterminate`, false, none or `failClosed`. Texts
// compare by canonical equivalence, and a range that cuts a character holds nothing. Pure, any
// thread; locations and lengths are UTF-16 units of the element's value.

#include <QString>

#include <optional>

namespace GrammarPolishKit {

enum class GrammarPolishApplyVerdict {
    applied, // the value shows the replacement where it was written
    notApplied, // the value provably still holds the replaced text
    indeterminate, // the value proves neither
};

namespace GrammarPolishApplyVerdicts {

// `replacedText` is the part of `valueBefore` at the write range; `value` is read after the write.
GrammarPolishApplyVerdict evaluate(const QString& value, qsizetype location, const QString& replacedText,
                                   const QString& replacement, const std::optional<QString>& valueBefore);

} // namespace GrammarPolishApplyVerdicts

enum class GrammarPolishPasteVerificationDecision {
    finishAsPaste, // the paste is done; write nothing more
    retryThroughTyping, // the paste did not land; type the replacement instead
    failClosed, // stop without writing again
};

// Where the paste command went.
enum class GrammarPolishPasteDispatchDisposition {
    attemptedAtCapturedTarget, // sent to the element captured for the write
    safelySkippedAtCapturedTarget, // not sent, the captured element still the target
    unproven, // it cannot be shown where it went
};

namespace GrammarPolishPasteVerification {

// Typing is retried only when the paste provably did not land and provably went to, or was held
// back from, the captured element.
GrammarPolishPasteVerificationDecision decide(bool pasteReportedSuccess, GrammarPolishPasteDispatchDisposition dispatch,
                                              GrammarPolishApplyVerdict verdict);

} // namespace GrammarPolishPasteVerification

namespace GrammarPolishReplacement {

// The range fits the value, starts and ends between characters, and holds the expected text.
bool valueMatches(const QString& value, qsizetype location, qsizetype length, const QString& expected);

// The value with the range replaced; none when the range does not fit.
std::optional<QString> replacing(const QString& value, qsizetype location, qsizetype length,
                                 const QString& replacement);

// True when no nonempty range is expected; else whether the range is exactly the expected one.
bool rangeMatches(qsizetype location, qsizetype length, std::optional<qsizetype> expectedLocation,
                  std::optional<qsizetype> expectedLength);

// The live selection is the write range, and its text (when both are known) the expected one
// apart from line breaks.
bool selectionConfirmed(std::optional<qsizetype> expectedLocation, std::optional<qsizetype> expectedLength,
                        std::optional<qsizetype> observedLocation, std::optional<qsizetype> observedLength,
                        const std::optional<QString>& expectedText, const std::optional<QString>& observedText);

bool textsMatchIgnoringLineBreaks(bool enabled, const std::optional<QString>& first,
                                  const std::optional<QString>& second);

} // namespace GrammarPolishReplacement

} // namespace GrammarPolishKit
