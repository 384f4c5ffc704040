#include "OverlayHighlightKit/word_tokens.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace OverlayHighlightKit {

bool isWordTrimCharacter(char32_t scalar)
{
    switch (scalar) {
    case 0x0040:
    case 0x0023:
    case 0x0022:
    case 0x201C:
    case 0x201D:
    case 0x2018:
    case 0x2019:
    case 0x0028:
    case 0x0029:
    case 0x00AB:
    case 0x00BB:
    case 0x005B:
    case 0x005D:
    case 0x007B:
    case 0x007D:
    case 0x002E:
    case 0x002C:
    case 0x003B:
    case 0x003A:
    case 0x0021:
    case 0x003F:
    case 0x002F:
    case 0x005F:
    case 0x002D:
    case 0x200E:
    case 0x2022:
    case 0x2014:
    case 0x2013:
    case 0x200B:
    case 0x00B7:
    case 0xFFFC:
        return true;
    default:
        return false;
    }
}

std::vector<std::pair<qsizetype, qsizetype>> graphemeClusters(QStringView text)
{
    std::vector<std::pair<qsizetype, qsizetype>> clusters;
    if (text.isEmpty())
        return clusters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype start = 0;
    while (true) {
        const qsizetype next = finder.toNextBoundary();
        if (next <= start)
            break;
        clusters.emplace_back(start, next - start);
        start = next;
    }
    if (start < text.size())
        clusters.emplace_back(start, text.size() - start);
    return clusters;
}

namespace {
char32_t firstScalar(QStringView text)
{
    if (text.isEmpty())
        return 0;
    return QChar::isHighSurrogate(text[0].unicode()) && text.size() > 1 ? QChar::surrogateToUcs4(text[0], text[1])
                                                                        : text[0].unicode();
}

char32_t lastScalar(QStringView text)
{
    if (text.isEmpty())
        return 0;
    const qsizetype n = text.size();
    if (n > 1 && QChar::isLowSurrogate(text[n - 1].unicode()) && QChar::isHighSurrogate(text[n - 2].unicode()))
        return QChar::surrogateToUcs4(text[n - 2], text[n - 1]);
    return text[n - 1].unicode();
}
} // namespace

QString normalizeWordToken(const QString& token)
{
    const auto clusters = graphemeClusters(token);
    size_t first = 0;
    size_t last = clusters.size();
    while (first < last
           && isWordTrimCharacter(firstScalar(QStringView(token).mid(clusters[first].first, clusters[first].second))))
        ++first;
    while (
        last > first
        && isWordTrimCharacter(lastScalar(QStringView(token).mid(clusters[last - 1].first, clusters[last - 1].second))))
        --last;
    if (first >= last)
        return {};
    const qsizetype begin = clusters[first].first;
    const qsizetype end = clusters[last - 1].first + clusters[last - 1].second;
    QString result = token.mid(begin, end - begin);
    result.replace(QChar(0x2019), QChar(u'\''));
    result.replace(QChar(0x2018), QChar(u'\''));
    return result;
}

std::vector<WordPart> splitAtWordJoiners(const QString& token)
{
    std::vector<WordPart> parts;
    qsizetype start = 0;
    const auto flush = [&](qsizetype end) {
        if (end > start)
            parts.push_back({token.mid(start, end - start), start});
    };
    for (qsizetype i = 0; i < token.size(); ++i) {
        const QChar c = token[i];
        if (c == u'_' || c == u'.' || c == u'/' || c == u'-') {
            flush(i);
            start = i + 1;
        }
    }
    flush(token.size());
    return parts;
}

void sortTextElementsInReadingOrder(std::vector<TextElementTriple>& elements)
{
    std::stable_sort(elements.begin(), elements.end(), [](const TextElementTriple& a, const TextElementTriple& b) {
        const QRectF fa = a.frame.normalized();
        const QRectF fb = b.frame.normalized();
        const double d = fa.top() - fb.top();
        if (std::abs(d) > 0.3 * fa.height())
            return d < 0;
        return fa.left() < fb.left();
    });
}

} // namespace OverlayHighlightKit
