#include "OnboardingFlow/Views/welcome_value_animation_timeline.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>
#include <cmath>

namespace OnboardingFlow::WelcomeValueAnimationTimeline {
namespace {

constexpr qreal wordGap = 4.6;
constexpr qreal writtenBarTextSpan = 455.7;

QStringList words(const QString& text)
{
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

std::vector<Glyph> glyphsOf(const QString& word, const QFont& wordFont)
{
    std::vector<Glyph> glyphs;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, word);
    QString prefix;
    qreal before = 0;
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        const QString character = word.mid(start, end - start);
        prefix += character;
        const qreal after = measureWidth(prefix, wordFont);
        glyphs.push_back({character, before, after - before});
        before = after;
        start = end;
    }
    return glyphs;
}

Sentence sentenceOf(const QString& text, const QFont& sentenceFont)
{
    Sentence sentence{text, {}, measureWidth(text, sentenceFont)};
    QString prefix;
    for (const QString& word : words(text)) {
        const qreal x = prefix.isEmpty() ? -3 : measureWidth(prefix, sentenceFont) - 3;
        sentence.words.push_back({word, x, measureWidth(word, sentenceFont) + 6, false, {}});
        prefix += word + QLatin1Char(' ');
    }
    return sentence;
}

Layout makeLayout()
{
    Layout result;
    const QFont spokenFont = font(18, QFont::Normal, -0.36);
    const QStringList spoken = words(spokenText());
    qreal x = 0;
    for (int i = 0; i < spoken.size(); ++i) {
        Word word{spoken[i], x, measureWidth(spoken[i], spokenFont), fillerWordIndices().contains(i),
                  glyphsOf(spoken[i], spokenFont)};
        x += word.width + wordGap;
        result.spokenWords.push_back(std::move(word));
    }
    result.spokenCycleWidth = x;
    if (!result.spokenWords.empty()) {
        const Word& last = result.spokenWords.back();
        result.spokenStartOffset = SpokenPath::length() - (last.x + last.width);
    }

    result.writtenLineWidth = measureWidth(writtenText(), font(16, QFont::Medium, -0.32));
    result.writtenCopies = static_cast<int>(std::ceil(writtenBarTextSpan / result.writtenLineWidth)) + 1;
    result.writtenCycleWidth = result.writtenCopies * result.writtenLineWidth;
    result.writtenStartOffset = -result.writtenLineWidth;
    result.writtenSpeed = result.spokenCycleWidth > 0 ? result.writtenLineWidth / result.spokenCycleWidth * 100 : 0;

    const QFont sentenceFont = font(20, QFont::Medium, -0.4);
    std::vector<int> counts;
    for (const QString& text : valueSentences()) {
        result.sentences.push_back(sentenceOf(text, sentenceFont));
        counts.push_back(static_cast<int>(result.sentences.back().words.size()));
    }
    result.windows = readingWindows(counts);
    result.readEnd = result.windows.empty() ? 19.55 : result.windows.back().end;
    result.loopDuration = result.readEnd + 1.6;
    return result;
}

QPointF bezier(const std::array<QPointF, 4>& p, qreal s)
{
    const qreal u = 1 - s;
    return u * u * u * p[0] + 3 * u * u * s * p[1] + 3 * u * s * s * p[2] + s * s * s * p[3];
}

} // namespace

const QString& spokenText()
{
    static const QString text = QStringLiteral(
        "Hi Tamsin, umm, just wanted to follow up about the presentation. I think I can have it ready by, maybe "
        "Thursday afternoon? Yeah Thursday, There\u2019s still a couple things I need to fix and, umm, I\u2019m "
        "waiting on the final numbers too. Let me know if Thursday works.");
    return text;
}

const QString& writtenText()
{
    static const QString text = QStringLiteral(
        "Hi Tamsin, just following up about the presentation. I should have it ready by Thursday afternoon. There "
        "are still a few things to fix, and I\u2019m waiting on the final numbers. Let me know if Thursday works for "
        "you.     ");
    return text;
}

const QStringList& valueSentences()
{
    static const QStringList sentences = {
        QStringLiteral("Your brain can process words faster than you can read them."),
        QStringLiteral("Listen at your pace and get through more, faster."),
        QStringLiteral("Without losing what matters."),
    };
    return sentences;
}

const std::set<int>& fillerWordIndices()
{
    static const std::set<int> indices = {2, 12, 19, 22, 23, 34, 41};
    return indices;
}

QFont font(qreal pixelSize, QFont::Weight weight, qreal kerning)
{
    QFont result = QGuiApplication::font();
    result.setPixelSize(static_cast<int>(pixelSize));
    if (std::floor(pixelSize) != pixelSize)
        result.setPointSizeF(pixelSize * 0.75);
    result.setWeight(weight);
    result.setLetterSpacing(QFont::AbsoluteSpacing, kerning);
    result.setKerning(true);
    return result;
}

qreal measureWidth(const QString& text, const QFont& measured)
{
    return std::ceil(QFontMetricsF(measured).horizontalAdvance(text) * 100) / 100;
}

std::vector<SentenceWindow> readingWindows(const std::vector<int>& wordCounts)
{
    std::vector<SentenceWindow> windows;
    for (std::size_t k = 0; k < wordCounts.size(); ++k) {
        SentenceWindow window;
        window.read = 0.26 * wordCounts[k];
        window.intro = k == 0 ? 3.6 : 0.45;
        window.start = k == 0 ? 19.55 : windows.back().end;
        window.end = window.start + window.intro + window.read + 0.45;
        windows.push_back(window);
    }
    return windows;
}

const Layout& layout()
{
    static const Layout value = makeLayout();
    return value;
}

namespace SpokenPath {

const std::vector<Sample>& samples()
{
    static const std::vector<Sample> value = [] {
        static constexpr std::array<std::array<QPointF, 4>, 3> curves = {{
            {{{25, 19}, {52.1667, 20}, {111.7, 30.9}, {132.5, 66.5}}},
            {{{132.5, 66.5}, {158.5, 111}, {209.0888, 136.3167}, {256, 123}}},
            {{{256, 123}, {333.5, 101}, {401.6667, 100.6667}, {453, 101}}},
        }};
        std::vector<Sample> result;
        result.reserve(961);
        for (std::size_t c = 0; c < curves.size(); ++c) {
            for (int j = c == 0 ? 0 : 1; j <= 320; ++j) {
                const QPointF point = bezier(curves[c], j / 320.0);
                const qreal distance = result.empty() ? 0
                                                      : result.back().distance
                        + std::hypot(point.x() - result.back().point.x(), point.y() - result.back().point.y());
                result.push_back({point, distance});
            }
        }
        return result;
    }();
    return value;
}

qreal length()
{
    return samples().back().distance;
}

Position position(qreal distance)
{
    const std::vector<Sample>& s = samples();
    const qreal d = std::clamp(distance, qreal(0), length());
    std::size_t lo = 0;
    std::size_t hi = s.size() - 1;
    while (hi - lo > 1) {
        const std::size_t mid = (lo + hi) / 2;
        if (d > s[mid].distance)
            lo = mid;
        else
            hi = mid;
    }
    const qreal spread = s[hi].distance - s[lo].distance;
    const qreal r = spread > 0 ? (d - s[lo].distance) / spread : 0;
    const QPointF point = s[lo].point + (s[hi].point - s[lo].point) * r;
    const QPointF from = s[lo >= 3 ? lo - 3 : 0].point;
    const QPointF to = s[std::min(lo + 3, s.size() - 1)].point;
    return {point, std::atan2(to.y() - from.y(), to.x() - from.x())};
}

} // namespace SpokenPath

double ease(double x)
{
    return x < 0.5 ? 2 * x * x : 1 - (2 - 2 * x) * (2 - 2 * x) / 2;
}

double ramp(double x)
{
    if (x <= 0)
        return 0;
    if (x > 1)
        return 1;
    return ease(x);
}

double finalFrameTime()
{
    return layout().readEnd - 0.45;
}

double timelineTime(double elapsed)
{
    if (elapsed < 1.15)
        return elapsed;
    const double loop = layout().loopDuration - 1.15;
    const double sinceLeadIn = elapsed - 1.15;
    if (sinceLeadIn < 2 * loop)
        return std::fmod(sinceLeadIn, loop) + 1.15;
    return std::min(finalFrameTime(), elapsed - 2 * loop);
}

double settleDelay()
{
    return 2 * (layout().loopDuration - 1.15) + finalFrameTime();
}

} // namespace OnboardingFlow::WelcomeValueAnimationTimeline
