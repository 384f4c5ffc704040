#pragma once

// Rewrites a finished transcript for where it goes: a transcript close to the text the user was
// expected to say becomes that text, and a transcript for a mail program is laid out as a letter
// (greeting line, body, sign-off and name). Everything else passes through. Pure text work, as is
// joining a transcript to the text before the caret.

#include <QSet>
#include <QString>

#include <optional>

namespace TranscriptFormatting {

struct FormattingContext
{
    // `auto_`: decide from the application id; `email`: always lay out as a letter.
    enum class Kind { auto_, email };

    Kind kind = Kind::auto_;
    // The application id of the program that receives the text.
    std::optional<QString> bundleIdentifier;
    // The text the dictation is expected to match.
    std::optional<QString> referenceText;

    friend bool operator==(const FormattingContext&, const FormattingContext&) = default;
};

class TranscriptFormatter
{
public:
    // Never fails: a step whose pattern cannot run keeps its input.
    QString format(const QString& transcript, const FormattingContext& context) const;
};

// The transcript as it is written at a caret that follows `textBeforeCaret`, as a writer types it:
// after a word or a sentence's or clause's punctuation, a transcript that starts with a word gets a
// space before it. Everything else is answered unchanged.
QString joinedToTextBefore(const QString& transcript, const QString& textBeforeCaret);
// The same for a transcript that may have been joined already to the text of another field (the one
// focused when the dictation began): a space it starts with before a word is decided again.
QString rejoinedToTextBefore(const QString& transcript, const QString& textBeforeCaret);
// The transcript without the one space before a word that joined it to a field's text: what is
// kept and copied is the words alone.
QString withoutJoinSpace(const QString& transcript);

// The mail programs' application ids (desktop-file and Flatpak ids); exact, case-sensitive.
const QSet<QString>& mailApplications();

// The edit distance between `a` and `b` in user-perceived characters when it is at most `bound`;
// nothing when it is larger. Works in a band of 2 * bound + 1 cells per row.
std::optional<qsizetype> boundedEditDistance(const QString& a, const QString& b, qsizetype bound);

} // namespace TranscriptFormatting
