#include "OnlineServiceStandIns/LocalServices/local_corrector.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <hunspell.hxx>

#include <algorithm>
#include <limits>
#include <vector>

namespace Platform::ServiceFakes::LocalServices {

namespace {

bool isVowel(QChar c)
{
    return QStringLiteral("aeiouy").contains(c.toLower());
}

// The dictionary's first suggestions are often not the likeliest ("grammer" → "gammer"): a
// typing slip (two letters swapped, a letter doubled or not, a vowel for a vowel) costs half an
// edit, a missing apostrophe a quarter, any other edit (a space splitting the word too) a whole one.
double slipDistance(const QString& typed, const QString& candidate)
{
    const QString a = typed.toLower();
    const QString b = candidate.toLower();
    const qsizetype n = a.size();
    const qsizetype m = b.size();
    std::vector<std::vector<double>> d(size_t(n + 1), std::vector<double>(size_t(m + 1), 0));
    const auto insertCost = [&](qsizetype j) {
        const QChar c = b[j - 1];
        // Cheaper than a vowel slip: "dont" is "don't" before "dint".
        if (c == u'\'')
            return 0.25;
        return (j > 1 && b[j - 2] == c) ? 0.5 : 1.0;
    };
    const auto deleteCost = [&](qsizetype i) { return (i > 1 && a[i - 2] == a[i - 1]) ? 0.5 : 1.0; };
    for (qsizetype i = 1; i <= n; ++i)
        d[size_t(i)][0] = d[size_t(i - 1)][0] + deleteCost(i);
    for (qsizetype j = 1; j <= m; ++j)
        d[0][size_t(j)] = d[0][size_t(j - 1)] + insertCost(j);
    for (qsizetype i = 1; i <= n; ++i) {
        for (qsizetype j = 1; j <= m; ++j) {
            const QChar x = a[i - 1];
            const QChar y = b[j - 1];
            const double substitute = x == y ? 0 : (isVowel(x) && isVowel(y) ? 0.5 : 1.0);
            double best = std::min({d[size_t(i - 1)][size_t(j)] + deleteCost(i),
                                    d[size_t(i)][size_t(j - 1)] + insertCost(j),
                                    d[size_t(i - 1)][size_t(j - 1)] + substitute});
            if (i > 1 && j > 1 && x == b[j - 2] && a[i - 2] == y)
                best = std::min(best, d[size_t(i - 2)][size_t(j - 2)] + 0.5);
            d[size_t(i)][size_t(j)] = best;
        }
    }
    return d[size_t(n)][size_t(m)];
}

// Spaces before a mark go, one space follows a mark that runs into the next word, and runs of
// spaces between words become one. A full stop joins the next word only before a capital
// ("end.Next"), so "vorela.com" and "3.5" stay.
QString spacedPunctuation(QString text)
{
    static const QRegularExpression before(QStringLiteral(R"((?<=\S)[ \t]+([,;:!?]|\.(?!\d|\.)))"));
    static const QRegularExpression afterMark(QStringLiteral(R"(([,;!?])(?=\p{L}))"));
    static const QRegularExpression afterStop(QStringLiteral(R"((?<=\p{Ll}\p{Ll})([.:])(?=\p{Lu}\p{Ll}))"));
    static const QRegularExpression runs(QStringLiteral(R"((?<=\S) {2,}(?=\S))"));
    text.replace(before, QStringLiteral("\\1"));
    text.replace(afterMark, QStringLiteral("\\1 "));
    text.replace(afterStop, QStringLiteral("\\1 "));
    text.replace(runs, QStringLiteral(" "));
    return text;
}

QString withoutDoubledWords(QString text)
{
    static const QRegularExpression doubled(QStringLiteral(R"(\b(\p{L}+)[ \t]+\1\b)"),
                                            QRegularExpression::CaseInsensitiveOption);
    // "the the the" needs two passes.
    for (QString previous; previous != text;) {
        previous = text;
        text.replace(doubled, QStringLiteral("\\1"));
    }
    return text;
}

QString withSentenceCapitals(QString text)
{
    static const QRegularExpression starts(QStringLiteral(R"((^[\s"'(\[]*|[.!?]["')\]]*\s+)(\p{Ll}))"));
    static const QRegularExpression pronoun(QStringLiteral(R"(\bi\b(?!\.))"));
    qsizetype from = 0;
    for (QRegularExpressionMatch match = starts.match(text, from); match.hasMatch(); match = starts.match(text, from)) {
        const qsizetype at = match.capturedStart(2);
        const qsizetype mark = match.capturedStart(1);
        // "e.g. this" is no sentence end.
        const bool abbreviation = mark >= 2 && text[mark] == u'.' && text[mark - 2] == u'.';
        if (!abbreviation)
            text[at] = text[at].toUpper();
        from = at + 1;
    }
    text.replace(pronoun, QStringLiteral("I"));
    return text;
}

} // namespace

LocalCorrector::LocalCorrector(const QString& affixPath, const QString& dictionaryPath)
{
    if (QFileInfo(affixPath).isReadable() && QFileInfo(dictionaryPath).isReadable())
        m_dictionary = std::make_unique<Hunspell>(affixPath.toLocal8Bit().constData(),
                                                  dictionaryPath.toLocal8Bit().constData());
}

LocalCorrector::~LocalCorrector() = default;

std::unique_ptr<LocalCorrector> LocalCorrector::withInstalledDictionary()
{
    return std::make_unique<LocalCorrector>(QStringLiteral("/usr/share/hunspell/en_US.aff"),
                                            QStringLiteral("/usr/share/hunspell/en_US.dic"));
}

QString LocalCorrector::spelled(const QString& text) const
{
    if (!m_dictionary)
        return text;
    static const QRegularExpression words(
        QStringLiteral(R"((?<![\p{L}\p{N}_@/.])\p{L}+(?:['’]\p{L}+)*(?![\p{N}_@/]))"));
    QString out;
    qsizetype copied = 0;
    for (QRegularExpressionMatchIterator it = words.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QString word = match.captured();
        // Acronyms, names written in capitals inside and one- or two-letter words stay.
        const bool capitalsInside = std::any_of(word.begin() + 1, word.end(), [](QChar c) { return c.isUpper(); });
        if (word.size() < 3 || capitalsInside)
            continue;
        const std::string utf8 = word.toStdString();
        if (m_dictionary->spell(utf8))
            continue;
        QString best;
        double bestCost = std::numeric_limits<double>::max();
        for (const std::string& suggestion : m_dictionary->suggest(utf8)) {
            const QString candidate = QString::fromStdString(suggestion);
            const double cost = slipDistance(word, candidate);
            if (cost < bestCost) {
                best = candidate;
                bestCost = cost;
            }
        }
        // Beyond a slip or two the dictionary's guess is no correction.
        if (best.isEmpty() || bestCost > 1.0)
            continue;
        if (word.front().isUpper())
            best[0] = best[0].toUpper();
        out += QStringView(text).sliced(copied, match.capturedStart() - copied);
        out += best;
        copied = match.capturedEnd();
    }
    out += QStringView(text).sliced(copied);
    return out;
}

QString LocalCorrector::corrected(const QString& text) const
{
    return withSentenceCapitals(withoutDoubledWords(spelled(spacedPunctuation(text))));
}

TransformAnswer answerTransform(const LocalCorrector& corrector, const QByteArray& requestBody)
{
    const auto refused = [](const char* detail) {
        return TransformAnswer{400,
                               QJsonDocument(QJsonObject{{QStringLiteral("detail"), QString::fromLatin1(detail)}})
                                   .toJson(QJsonDocument::Compact)};
    };
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(requestBody, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return refused("the body is not a JSON object");
    const QJsonValue transcript = document.object().value(QStringLiteral("transcript"));
    if (!transcript.isString())
        return refused("\"transcript\" is not a text");
    const QString text = transcript.toString();
    const QString rewritten = corrector.corrected(text);
    const QJsonObject answer{
        {QStringLiteral("text"), rewritten},
        {QStringLiteral("verdict"), rewritten == text ? QStringLiteral("unchanged") : QStringLiteral("changed")}};
    return {200, QJsonDocument(answer).toJson(QJsonDocument::Compact)};
}

} // namespace Platform::ServiceFakes::LocalServices
