#include "HomeFlow/selectable_text_measurement.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QTextOption>

#include <cmath>
#include <limits>

namespace HomeFlow {

size_t qHash(const TextHeightKey& key, size_t seed) noexcept
{
    // +0 and -0 are equal widths and hash alike.
    const double width = key.width == 0 ? 0.0 : key.width;
    return qHashMulti(seed, key.text, width, key.font);
}

size_t qHash(const FontKey& key, size_t seed) noexcept
{
    return ::qHash(key.font, seed);
}

namespace SelectableTextMeasurement {

double measureTextHeight(const QString& text, const QFont& font, double width)
{
    if (text.isEmpty())
        return 0;
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setUseDesignMetrics(false);
    double bottom = 0;
    // One paragraph per line break, as the text view keeps them.
    for (const QStringView paragraph : QStringView(text).split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph.toString(), font);
        layout.setTextOption(option);
        layout.setCacheEnabled(false);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            line.setPosition({0, bottom});
            bottom = std::max(bottom, line.position().y() + line.height());
        }
        layout.endLayout();
    }
    return bottom;
}

TextMeasurementCache<TextHeightKey>& heightCache()
{
    static auto* cache = new TextMeasurementCache<TextHeightKey>(heightCacheCapacity);
    return *cache;
}

TextMeasurementCache<FontKey>& lineHeightCache()
{
    static auto* cache = new TextMeasurementCache<FontKey>(lineHeightCacheCapacity);
    return *cache;
}

double measuredHeight(const QString& text, const QFont& font, double width)
{
    const TextHeightKey key{text, width, font};
    if (const std::optional<double> cached = heightCache().cachedValue(key))
        return *cached;
    const double height = std::ceil(measureTextHeight(text, font, width));
    heightCache().store(height, key);
    return height;
}

double lineHeight(const QFont& font)
{
    const FontKey key{font};
    if (const std::optional<double> cached = lineHeightCache().cachedValue(key))
        return *cached;
    const double height = measureTextHeight(QStringLiteral("A"), font, 10000);
    lineHeightCache().store(height, key);
    return height;
}

QString leadingCharacters(const QString& text, qsizetype limit)
{
    if (limit <= 0)
        return QString();
    // Every cluster has at least one code unit: a text this short cannot hold more.
    if (text.size() <= limit)
        return text;
    // The finder reads the attributes of all it is given: it gets a prefix, grown until the
    // count fits in it. A break depends only on what comes before it and the code point after
    // it, so breaks ending two units short of the prefix's end are the whole text's.
    for (qsizetype prefix = 4 * limit + 16;; prefix *= 2) {
        const bool whole = prefix >= text.size();
        const QString part = whole ? text : text.left(prefix);
        const qsizetype trusted = whole ? part.size() : part.size() - 2;
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, part);
        qsizetype taken = 0;
        qsizetype end = 0;
        while (taken < limit) {
            const qsizetype next = finder.toNextBoundary();
            if (next < 0 || next > trusted)
                break;
            end = next;
            ++taken;
        }
        if (taken == limit)
            return text.left(end);
        if (whole)
            return text;
    }
}

} // namespace SelectableTextMeasurement

double HomeTextMeasure::measuredHeight(const QString& text, const QFont& font, double width) const
{
    if (!(width > 0) || width >= std::numeric_limits<double>::max())
        return -1;
    return SelectableTextMeasurement::measuredHeight(text, font, width);
}

double HomeTextMeasure::lineHeight(const QFont& font) const
{
    return SelectableTextMeasurement::lineHeight(font);
}

QString HomeTextMeasure::leadingCharacters(const QString& text, int limit) const
{
    return SelectableTextMeasurement::leadingCharacters(text, limit);
}

void HomeClipboard::setText(const QString& text)
{
    auto* data = new QMimeData;
    data->setText(text);
    QGuiApplication::clipboard()->setMimeData(data);
}

} // namespace HomeFlow
