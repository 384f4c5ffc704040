#include "OnboardingFlow/Screens/demo_email_formatter.h"

#include <QRegularExpression>

#include <array>

namespace OnboardingFlow {
namespace demo_email {
namespace {

constexpr std::array<const char16_t*, 7> greetings{u"good morning", u"good afternoon", u"good evening", u"hey",
                                                   u"hi",           u"hello",          u"dear"};
constexpr std::array<const char16_t*, 17> signOffs{u"have a great day",
                                                   u"have a nice day",
                                                   u"have a good one",
                                                   u"talk soon",
                                                   u"talk to you soon",
                                                   u"speak soon",
                                                   u"thanks so much",
                                                   u"thank you",
                                                   u"thanks",
                                                   u"best regards",
                                                   u"kind regards",
                                                   u"warm regards",
                                                   u"regards",
                                                   u"take care",
                                                   u"cheers",
                                                   u"sincerely",
                                                   u"best"};

bool isSpaceOrTab(QChar c)
{
    return c == u' ' || c == u'\t';
}

QString trimmedBy(const QString& text, bool (*isTrimmed)(QChar))
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmed(text.at(begin)))
        ++begin;
    while (end > begin && isTrimmed(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

QString trimSpacesAndTabs(const QString& text)
{
    return trimmedBy(text, isSpaceOrTab);
}

bool isPhraseTrimmed(QChar c)
{
    return c == u'.' || c == u'!' || c == u'?' || c == u',' || c == u';' || c == u':' || c == u' ';
}

template<std::size_t N>
bool startsWithPhrase(const QString& line, const std::array<const char16_t*, N>& phrases)
{
    const QString cleaned = trimmedBy(line.toLower(), isPhraseTrimmed);
    for (const char16_t* raw : phrases) {
        const QString phrase = QString::fromUtf16(raw);
        if (cleaned == phrase || cleaned.startsWith(phrase + u' ') || cleaned.startsWith(phrase + u','))
            return true;
    }
    return false;
}

bool isCombining(QChar c)
{
    switch (c.category()) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return c == QChar(0x200D);
    }
}

} // namespace

QString collapseWhitespace(const QString& text)
{
    static const QRegularExpression whitespace(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    QString collapsed = text;
    collapsed.replace(whitespace, QStringLiteral(" "));
    return collapsed.trimmed();
}

QStringList splitSentences(const QString& text)
{
    QStringList sentences;
    qsizetype start = 0;
    const auto take = [&](qsizetype end) {
        const QString sentence = trimSpacesAndTabs(text.mid(start, end - start));
        if (!sentence.isEmpty())
            sentences.append(sentence);
        start = end;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != u'.' && c != u'!' && c != u'?')
            continue;
        if (i + 1 < text.size() && isCombining(text.at(i + 1)))
            continue;
        take(i + 1);
    }
    take(text.size());
    return sentences;
}

std::optional<std::pair<QString, QString>> splitLeadingGreeting(const QString& sentence)
{
    // Made on every call, as the transcripts are a few sentences; anchored, so a long one costs
    // one attempt.
    const QRegularExpression pattern(
        QStringLiteral(
            "^(hey|hi|hello|dear|good morning|good afternoon|good evening)(,?\\s+[A-Z][a-zA-Z'\u2019]*){0,2}\\s*,"),
        QRegularExpression::CaseInsensitiveOption);
    if (!pattern.isValid())
        return std::nullopt;
    const QRegularExpressionMatch match = pattern.match(sentence);
    if (!match.hasMatch())
        return std::nullopt;
    QString greeting = trimSpacesAndTabs(match.captured(0));
    QString rest = trimSpacesAndTabs(sentence.mid(match.capturedEnd(0)));
    if (!rest.contains(u' '))
        return std::nullopt;
    return std::pair{std::move(greeting), std::move(rest)};
}

bool isGreetingLine(const QString& line)
{
    return startsWithPhrase(line, greetings);
}

bool isSignOffLine(const QString& line)
{
    return startsWithPhrase(line, signOffs);
}

} // namespace demo_email

QString formatDemoEmailBody(const QString& transcript)
{
    using namespace demo_email;
    const QString cleaned = collapseWhitespace(transcript);
    if (cleaned.isEmpty())
        return {};
    QStringList sentences = splitSentences(cleaned);
    if (sentences.isEmpty())
        return cleaned;

    QStringList lines;
    if (auto split = splitLeadingGreeting(sentences.first())) {
        lines.append(split->first);
        sentences.first() = split->second;
    } else if (sentences.size() >= 2 && isGreetingLine(sentences.first())
               && sentences.first().split(u' ', Qt::SkipEmptyParts).size() <= 4) {
        lines.append(sentences.takeFirst());
    }

    std::optional<QString> signOff;
    if (sentences.size() >= 2 && isSignOffLine(sentences.last()))
        signOff = sentences.takeLast();

    const QString body = trimSpacesAndTabs(sentences.join(u' '));
    if (!body.isEmpty())
        lines.append(body);
    if (signOff)
        lines.append(*signOff);
    if (lines.size() < 2)
        return cleaned;
    return lines.join(QStringLiteral("\n\n"));
}

} // namespace OnboardingFlow
