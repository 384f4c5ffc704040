#include "TranscriptFormatting/transcript_formatter.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace TranscriptFormatting {
namespace {

// Budget of a pattern run, in ICU's match-step units (10,000 steps each), growing with the text.
// The sign-off pattern backtracks to the end of the text from every sign-off word, so text made
// of little but such words costs quadratic time; a run that exhausts its budget finds nothing and
// its step keeps its input. Prose costs about 4 steps per code unit, far inside the 100 allowed.
int32_t patternStepLimit(int32_t length)
{
    return 50 + length / 100;
}

// Largest edit distance over the longer normalized length that still counts as the same text.
constexpr double referenceTolerance = 0.35;

icu::UnicodeString toIcu(const QString& text)
{
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
}

QString fromIcu(const icu::UnicodeString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// Compiled once, by the call site's static, and kept to the end of the process: a
// case-insensitive "\\w" costs milliseconds to compile, and a compiled pattern may make matchers on
// any thread. Null when the source does not compile.
const icu::RegexPattern* compile(const QString& source, uint32_t flags)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::RegexPattern* pattern = icu::RegexPattern::compile(toIcu(source), flags, status);
    if (U_FAILURE(status)) {
        delete pattern;
        return nullptr;
    }
    return pattern;
}

// A matcher over `input` (which must outlive it) with the step budget set; nothing when the
// pattern did not compile.
std::unique_ptr<icu::RegexMatcher> matcherFor(const icu::RegexPattern* pattern, const icu::UnicodeString& input)
{
    if (!pattern)
        return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
    if (U_FAILURE(status) || !matcher)
        return nullptr;
    matcher->setTimeLimit(patternStepLimit(input.length()), status);
    if (U_FAILURE(status))
        return nullptr;
    return matcher;
}

// The first match, or nothing when there is none or the run failed (time or stack exhausted).
std::unique_ptr<icu::RegexMatcher> firstMatch(const icu::RegexPattern* pattern, const icu::UnicodeString& input)
{
    auto matcher = matcherFor(pattern, input);
    if (!matcher)
        return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    const bool found = matcher->find(status);
    if (U_FAILURE(status) || !found)
        return nullptr;
    return matcher;
}

struct Span
{
    int32_t start = -1;
    int32_t end = -1;
    bool present() const { return start >= 0; }
};

Span groupSpan(icu::RegexMatcher& matcher, int32_t group)
{
    UErrorCode status = U_ZERO_ERROR;
    const int32_t start = matcher.start(group, status);
    const int32_t end = matcher.end(group, status);
    if (U_FAILURE(status) || start < 0)
        return {};
    return {start, end};
}

QString slice(const QString& text, Span span)
{
    return text.mid(span.start, span.end - span.start);
}

// Every match of `pattern` replaced by `replacement`; the text unchanged when the run fails.
QString replacedAll(const QString& text, const icu::RegexPattern* pattern, const QString& replacement)
{
    const icu::UnicodeString input = toIcu(text);
    auto matcher = matcherFor(pattern, input);
    if (!matcher)
        return text;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString result = matcher->replaceAll(toIcu(replacement), status);
    if (U_FAILURE(status))
        return text;
    return fromIcu(result);
}

// User-perceived characters (grapheme clusters) as UTF-16 spans of `text`.
std::vector<QStringView> characters(const QString& text)
{
    std::vector<QStringView> result;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) {
        // Without break rules every code unit counts alone.
        for (qsizetype i = 0; i < text.size(); ++i)
            result.push_back(QStringView(text).mid(i, 1));
        return result;
    }
    const icu::UnicodeString input = toIcu(text);
    breaks->setText(input);
    int32_t start = breaks->first();
    for (int32_t end = breaks->next(); end != icu::BreakIterator::DONE; start = end, end = breaks->next())
        result.push_back(QStringView(text).mid(start, end - start));
    return result;
}

QString upperCased(QStringView text)
{
    icu::UnicodeString upper = toIcu(text.toString());
    upper.toUpper(icu::Locale::getRoot());
    return fromIcu(upper);
}

QString lowerCased(const QString& text)
{
    icu::UnicodeString lower = toIcu(text);
    lower.toLower(icu::Locale::getRoot());
    return fromIcu(lower);
}

QString escapedLiteral(const QString& text)
{
    static const QString special = QStringLiteral("\\^$.|?*+()[]{}");
    QString escaped;
    for (const QChar c : text) {
        if (special.contains(c))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return escaped;
}

const QStringList& signOffPhrases()
{
    static const QStringList phrases = {
        QStringLiteral("Best regards"), QStringLiteral("Kind regards"), QStringLiteral("Warm regards"),
        QStringLiteral("Thank you"),    QStringLiteral("Many thanks"),  QStringLiteral("Best"),
        QStringLiteral("Thanks"),       QStringLiteral("Regards"),      QStringLiteral("Sincerely"),
        QStringLiteral("Cheers"),
    };
    return phrases;
}

const QString& greetingAlternation()
{
    static const QString alternation =
        QStringList{QStringLiteral("Hey"), QStringLiteral("Hi"), QStringLiteral("Hello"), QStringLiteral("Dear")}.join(
            QLatin1Char('|'));
    return alternation;
}

// One or more words of word characters and hyphens, separated by whitespace.
const QString wordRun = QStringLiteral("[\\w][\\w-]*(?:\\s+[\\w][\\w-]*)*");

// At the very start: group 1 = a greeting word, whitespace, words and `end`; then `after`.
const icu::RegexPattern* greetingPattern(const QString& end, const QString& after)
{
    return compile(QStringLiteral("^((?:") + greetingAlternation() + QStringLiteral(")\\s+") + wordRun + end
                       + QLatin1Char(')') + after,
                   UREGEX_CASE_INSENSITIVE);
}

QString applyGreetingComma(const QString& text)
{
    const icu::UnicodeString input = toIcu(text);
    static const icu::RegexPattern* const pattern = greetingPattern(QStringLiteral("\\."), QString());
    auto match = firstMatch(pattern, input);
    if (!match)
        return text;
    const Span whole = groupSpan(*match, 0);
    // The matched text always ends in the full stop, one code unit.
    return text.left(whole.end - 1) + QLatin1Char(',') + text.mid(whole.end);
}

QString applyGreetingBreak(const QString& text)
{
    const icu::UnicodeString input = toIcu(text);
    static const icu::RegexPattern* const pattern = greetingPattern(QStringLiteral(","), QStringLiteral("\\s*"));
    auto match = firstMatch(pattern, input);
    if (!match)
        return text;
    const Span whole = groupSpan(*match, 0);
    if (whole.end >= text.size())
        return text;
    const QString greeting = slice(text, groupSpan(*match, 1));
    const QString rest = text.mid(whole.end);
    const QStringView first = characters(rest).front();
    return greeting + QStringLiteral("\n\n") + upperCased(first) + rest.mid(first.size());
}

// Group 1: a sign-off phrase after the start, a sentence end or whitespace; group 2: an optional
// name; then only a full stop and whitespace to the end. The phrase must end its word: without
// the boundary, "after Thanksgiving" ended as the sign-off "Thanks," signed "giving".
const icu::RegexPattern* signOffPattern()
{
    QStringList escaped;
    for (const QString& phrase : signOffPhrases())
        escaped << escapedLiteral(phrase);
    return compile(QStringLiteral("(?:^|(?<=[.!?\\s]))\\s*(") + escaped.join(QLatin1Char('|'))
                       + QStringLiteral(")\\b,?\\s*(") + wordRun + QStringLiteral(")?\\s*\\.?\\s*$"),
                   UREGEX_CASE_INSENSITIVE);
}

QString applySignOff(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return text;
    for (const QString& phrase : signOffPhrases()) {
        if (trimmed.contains(QLatin1Char('\n') + phrase + QLatin1Char(','))
            || trimmed.contains(QLatin1Char('\n') + phrase + QLatin1Char('\n')))
            return text;
    }
    static const icu::RegexPattern* const pattern = signOffPattern();
    const icu::UnicodeString input = toIcu(trimmed);
    auto match = firstMatch(pattern, input);
    if (!match)
        return text;
    const Span phrase = groupSpan(*match, 1);
    if (!phrase.present())
        return text;
    const Span nameSpan = groupSpan(*match, 2);
    const QString name = nameSpan.present() ? slice(trimmed, nameSpan).trimmed() : QString();
    const QString before = trimmed.left(groupSpan(*match, 0).start).trimmed();
    QString result = before.isEmpty() ? slice(trimmed, phrase)
                                      : before + QStringLiteral("\n\n") + slice(trimmed, phrase);
    result += QLatin1Char(',');
    if (!name.isEmpty())
        result += QLatin1Char('\n') + name;
    return result;
}

QString normalizedForReference(const QString& text)
{
    static const icu::RegexPattern* const punctuation = compile(QStringLiteral("[^\\w\\s]"), 0);
    static const icu::RegexPattern* const spaces = compile(QStringLiteral("\\s+"), 0);
    QString normalized = replacedAll(lowerCased(text), punctuation, QString());
    normalized = replacedAll(normalized, spaces, QStringLiteral(" "));
    return normalized.trimmed();
}

bool referenceMatches(const QString& transcript, const QString& reference)
{
    const QString a = normalizedForReference(transcript);
    const QString b = normalizedForReference(reference);
    if (a.isEmpty() || b.isEmpty())
        return false;
    const auto longer = static_cast<qsizetype>(std::max(characters(a).size(), characters(b).size()));
    // The largest distance whose ratio passes, found with the same division the test makes.
    auto passes = [longer](qsizetype d) { return double(d) / double(longer) <= referenceTolerance; };
    auto bound = static_cast<qsizetype>(double(longer) * referenceTolerance);
    while (bound > 0 && !passes(bound))
        --bound;
    while (passes(bound + 1))
        ++bound;
    return boundedEditDistance(a, b, bound).has_value();
}

} // namespace

const QSet<QString>& mailApplications()
{
    static const QSet<QString> ids = {
        QStringLiteral("thunderbird"),
        QStringLiteral("org.mozilla.Thunderbird"),
        QStringLiteral("net.thunderbird.Thunderbird"),
        QStringLiteral("org.gnome.Evolution"),
        QStringLiteral("org.gnome.Geary"),
        QStringLiteral("org.kde.kmail2"),
    };
    return ids;
}

std::optional<qsizetype> boundedEditDistance(const QString& a, const QString& b, qsizetype bound)
{
    const std::vector<QStringView> left = characters(a);
    const std::vector<QStringView> right = characters(b);
    const auto n = static_cast<qsizetype>(left.size());
    const auto m = static_cast<qsizetype>(right.size());
    if (bound < 0 || std::abs(n - m) > bound)
        return std::nullopt;
    // Cells off the band hold `beyond`, which no path through the band can undercut.
    const qsizetype beyond = bound + 1;
    std::vector<qsizetype> previous(size_t(m) + 1, beyond);
    std::vector<qsizetype> current(size_t(m) + 1, beyond);
    for (qsizetype j = 0; j <= std::min(m, bound); ++j)
        previous[size_t(j)] = j;
    for (qsizetype i = 1; i <= n; ++i) {
        const qsizetype low = std::max<qsizetype>(1, i - bound);
        const qsizetype high = std::min(m, i + bound);
        current[size_t(low - 1)] = low == 1 ? std::min(i, beyond) : beyond;
        qsizetype rowMinimum = current[size_t(low - 1)];
        for (qsizetype j = low; j <= high; ++j) {
            const qsizetype substitution = previous[size_t(j - 1)]
                + (left[size_t(i - 1)] == right[size_t(j - 1)] ? 0 : 1);
            const qsizetype deletion = previous[size_t(j)] + 1;
            const qsizetype insertion = current[size_t(j - 1)] + 1;
            current[size_t(j)] = std::min({substitution, deletion, insertion, beyond});
            rowMinimum = std::min(rowMinimum, current[size_t(j)]);
        }
        if (high < m)
            current[size_t(high + 1)] = beyond;
        if (rowMinimum > bound)
            return std::nullopt;
        std::swap(previous, current);
    }
    if (previous[size_t(m)] > bound)
        return std::nullopt;
    return previous[size_t(m)];
}

QString TranscriptFormatter::format(const QString& transcript, const FormattingContext& context) const
{
    const QString trimmed = transcript.trimmed();
    if (trimmed.isEmpty())
        return transcript;
    if (context.referenceText && referenceMatches(trimmed, *context.referenceText))
        return *context.referenceText;
    if (context.kind == FormattingContext::Kind::auto_
        && (!context.bundleIdentifier || !mailApplications().contains(*context.bundleIdentifier)))
        return transcript;
    return applySignOff(applyGreetingBreak(applyGreetingComma(trimmed)));
}

QString joinedToTextBefore(const QString& transcript, const QString& textBeforeCaret)
{
    // A space, a line break or an opening mark already stands between the two.
    static const QString clauseEnds = QStringLiteral(".,;:!?)]}%");
    const bool startsWithWord = !transcript.isEmpty() && transcript.front().isLetterOrNumber();
    const bool endsWord = !textBeforeCaret.isEmpty()
        && (textBeforeCaret.back().isLetterOrNumber() || clauseEnds.contains(textBeforeCaret.back()));
    return startsWithWord && endsWord ? QLatin1Char(' ') + transcript : transcript;
}

QString rejoinedToTextBefore(const QString& transcript, const QString& textBeforeCaret)
{
    return joinedToTextBefore(withoutJoinSpace(transcript), textBeforeCaret);
}

QString withoutJoinSpace(const QString& transcript)
{
    const bool joined = transcript.size() > 1 && transcript.front() == QLatin1Char(' ')
        && transcript.at(1).isLetterOrNumber();
    return joined ? transcript.mid(1) : transcript;
}

} // namespace TranscriptFormatting
