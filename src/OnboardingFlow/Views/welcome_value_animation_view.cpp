#include "OnboardingFlow/Views/welcome_value_animation_view.h"

#include "OnboardingFlow/Views/welcome_value_animation_timeline.h"

#include "VRLDesignKit/engine_clock.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <limits>

namespace OnboardingFlow {
namespace {

namespace Timeline = WelcomeValueAnimationTimeline;

constexpr double hidden = 0.004;
const QColor white(255, 255, 255);
const QColor textGray = QColor::fromRgbF(0.624f, 0.624f, 0.624f);
const QColor highlightBlue = QColor::fromRgbF(0.337f, 0.4f, 0.941f);
const QColor buttonBlue = QColor::fromRgbF(0.278f, 0.349f, 0.969f);
const QColor pillOutline = QColor::fromRgbF(1, 1, 1, 0.25f);
const QColor translucentBlack = QColor::fromRgbF(0, 0, 0, 0.8f);

double rise(double t, double a, double d)
{
    return Timeline::ramp((t - a) / d);
}

QColor fillerTint(double v)
{
    return QColor::fromRgbF(0.624 - 0.091 * v, 0.624 - 0.044 * v, 0.624 + 0.372 * v);
}

QColor selectionColor(double p)
{
    return QColor::fromRgbF(0.243 + 0.024 * p, 0.388 - 0.11 * p, 0.545 - 0.145 * p);
}

QPainterPath roundedRect(const QRectF& rect, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// A transparency layer: an offscreen image over `rect` (canvas points) in device pixels, drawn
// with the painter's transform, composited back at an opacity.
class Layer
{
public:
    Layer(const QPainter& target, const QRectF& rect)
    {
        const QTransform transform = target.combinedTransform();
        m_origin = transform.mapRect(rect).toAlignedRect();
        m_image = QImage(m_origin.size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
        m_image.fill(Qt::transparent);
        m_painter.begin(&m_image);
        m_painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        m_painter.setTransform(transform * QTransform::fromTranslate(-m_origin.x(), -m_origin.y()));
    }
    QPainter& painter() { return m_painter; }
    // Keeps only what the gradient covers, by its opacity.
    void mask(const QRectF& rect, const QLinearGradient& gradient)
    {
        m_painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        m_painter.fillRect(rect, gradient);
        m_painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    void drawOnto(QPainter& target, qreal opacity)
    {
        m_painter.end();
        target.save();
        target.resetTransform();
        target.setOpacity(target.opacity() * opacity);
        target.drawImage(m_origin.topLeft(), m_image);
        target.restore();
    }

private:
    QRect m_origin;
    QImage m_image;
    QPainter m_painter;
};

struct Fonts
{
    QFont spoken = Timeline::font(18, QFont::Normal, -0.36);
    QFont written = Timeline::font(16, QFont::Medium, -0.32);
    QFont read = Timeline::font(20, QFont::Medium, -0.4);
};

const Fonts& fonts()
{
    static const Fonts value;
    return value;
}

// Draws with the left edge at x and the vertical centre at y.
void drawLeading(QPainter& painter, const QStaticText& text, QPointF at)
{
    painter.drawStaticText(QPointF(at.x(), at.y() - text.size().height() / 2), text);
}

struct KeptGlyph
{
    QPointF point;
    qreal angle;
    qreal advance;
    const QStaticText* text;
};

qreal drawSpokenWords(QPainter& painter, double w, double c, WelcomeTextCache& cache)
{
    constexpr qreal far = std::numeric_limits<qreal>::max();
    if (c <= 0)
        return far;
    const Timeline::Layout& layout = Timeline::layout();
    const qreal pathLength = Timeline::SpokenPath::length();
    qreal nearest = far;

    const QRectF region(0, 0, Timeline::pillMinX, Timeline::canvasHeight);
    Layer layer(painter, region);
    QPainter& p = layer.painter();
    p.setClipRect(region);
    p.setFont(fonts().spoken);
    const qreal f = 100 * w + layout.spokenStartOffset;
    std::vector<KeptGlyph> kept;
    for (const Timeline::Word& word : layout.spokenWords) {
        qreal m = std::fmod(word.x + f, layout.spokenCycleWidth);
        if (m < 0)
            m += layout.spokenCycleWidth;
        if (m > pathLength + 10)
            continue;
        const qreal gap = pathLength - m;
        if (gap >= 0 && gap < nearest)
            nearest = gap;
        double a = (Timeline::ramp(m / pathLength) * 0.82 + 0.16) * c;
        qreal k = 1;
        double b = 0;
        if (gap < 34) {
            b = gap >= 0 ? Timeline::ramp(1 - gap / 34) : 1;
            k = 1 - 0.72 * b;
            a *= 1 - b;
        }
        if (a <= hidden)
            continue;
        QColor color = textGray;
        double v = 0;
        if (word.isFiller) {
            v = Timeline::ramp((130 - gap) / 96);
            if (v > 0)
                color = fillerTint(std::min(v, 1.0));
        }
        kept.clear();
        for (const Timeline::Glyph& glyph : word.glyphs) {
            const qreal d = m + glyph.offset;
            if (d < -6 || d > pathLength + 6)
                continue;
            Timeline::SpokenPath::Position at = Timeline::SpokenPath::position(d);
            if (b > 0)
                at.point += (Timeline::pillCenter - at.point) * b * 0.7;
            kept.push_back({at.point, at.angle, glyph.advance,
                            &cache.text(QStringLiteral("spoken:") + glyph.text, glyph.text, fonts().spoken)});
        }
        if (kept.empty())
            continue;
        p.setOpacity(a);
        p.setPen(color);
        for (const KeptGlyph& glyph : kept) {
            p.save();
            p.translate(glyph.point);
            p.rotate(glyph.angle * 180 / M_PI);
            p.scale(k, k);
            drawLeading(p, *glyph.text, QPointF(0, 0));
            p.restore();
        }
        if (v > 0 && kept.size() >= 2) {
            const int n = static_cast<int>(kept.size());
            const int j = std::min(n, std::max(2, static_cast<int>(std::round(v * n))));
            QPainterPath line(kept[0].point);
            for (int i = 1; i < j; ++i) {
                QPointF point = kept[static_cast<std::size_t>(i)].point;
                if (i == j - 1) {
                    const KeptGlyph& last = kept[static_cast<std::size_t>(i)];
                    point += QPointF(std::cos(last.angle), std::sin(last.angle)) * last.advance;
                }
                line.lineTo(point);
            }
            p.strokePath(line, QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        }
    }
    p.setOpacity(1);
    QLinearGradient fade(QPointF(0, 0), QPointF(165, 0));
    fade.setColorAt(0, QColor(0, 0, 0, 0));
    fade.setColorAt(1, QColor(0, 0, 0, 255));
    layer.mask(region, fade);
    layer.drawOnto(painter, 1);
    return nearest;
}

void drawWrittenBar(QPainter& painter, double t, double w, double c, WelcomeTextCache& cache)
{
    if (c <= 0)
        return;
    const Timeline::Layout& layout = Timeline::layout();
    const qreal barWidth = 150 + 328 * rise(t, 3.35, 1.8);
    const QRectF bar(550, Timeline::pillCenter.y() - 17.43, barWidth, 34.86);
    Layer layer(painter, bar);
    QPainter& p = layer.painter();
    p.fillPath(roundedRect(bar, 17.43), translucentBlack);
    p.setFont(fonts().written);
    p.setPen(white);
    const QStaticText& text = cache.text(QStringLiteral("written"), Timeline::writtenText(), fonts().written);
    const qreal offset = w * layout.writtenSpeed + layout.writtenStartOffset;
    for (int i = 0; i < layout.writtenCopies; ++i) {
        qreal u = std::fmod(i * layout.writtenLineWidth + offset, layout.writtenCycleWidth);
        if (u < 0)
            u += layout.writtenCycleWidth;
        const qreal x = u > layout.writtenCycleWidth - layout.writtenLineWidth ? u - layout.writtenCycleWidth : u;
        if (x + layout.writtenLineWidth >= 0 && x <= barWidth - 22.3)
            drawLeading(p, text, QPointF(550 + 22.3 + x, bar.center().y()));
    }
    QLinearGradient fade(bar.topLeft(), bar.topRight());
    fade.setColorAt(0, QColor(0, 0, 0, 0));
    fade.setColorAt(22 / barWidth, QColor(0, 0, 0, 255));
    fade.setColorAt(1 - 18 / barWidth, QColor(0, 0, 0, 255));
    fade.setColorAt(1, QColor(0, 0, 0, 0));
    layer.mask(bar, fade);
    layer.drawOnto(painter, c);
}

void drawWaveform(QPainter& p, double t, double e, qreal nearest)
{
    const bool active = t > 2.9 && t < 18.75;
    const double a = active ? 1 : 0;
    const double z = active ? 0.32 * std::exp(-std::pow(nearest / 24, 2)) : 0;
    static constexpr std::array<double, 9> base = {22.697, 11.349, 18.915, 15.132, 30.264,
                                                   27.238, 13.24,  22.697, 11.349};
    for (int i = 0; i < 9; ++i) {
        const double level = 0.5 * std::sin(0.9 * i + 3.7 * e) * std::sin(0.45 * i + 2.1 * e) + 0.5;
        const double h = std::max(3.3, (level * 0.42 * a + 0.34 + z) * base[static_cast<std::size_t>(i)]);
        const QRectF rect(Timeline::pillCenter.x() - 36.312 + 8.544 * i, Timeline::pillCenter.y() - h / 2, 4.272, h);
        p.fillPath(roundedRect(rect, 2.136), white);
    }
}

// The microphone symbol, drawn (the UI font has none): a capsule in a cradle on a stand.
void drawMicrophone(QPainter& p)
{
    const QPointF c = Timeline::pillCenter;
    p.fillPath(roundedRect(QRectF(c.x() - 4.5, c.y() - 11, 9, 15), 4.5), white);
    const QPen pen(white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    QPainterPath cradle;
    cradle.arcMoveTo(QRectF(c.x() - 7.5, c.y() - 6, 15, 12), 180);
    cradle.arcTo(QRectF(c.x() - 7.5, c.y() - 6, 15, 12), 180, 180);
    cradle.moveTo(c.x(), c.y() + 6);
    cradle.lineTo(c.x(), c.y() + 10);
    cradle.moveTo(c.x() - 4, c.y() + 10);
    cradle.lineTo(c.x() + 4, c.y() + 10);
    p.strokePath(cradle, pen);
}

void drawPill(QPainter& painter, double opacity, double scale, const QColor& fill, double t, double e, qreal nearest,
              bool waveform)
{
    if (opacity <= hidden)
        return;
    const QRectF area = Timeline::pillRect.adjusted(-8, -8, 8, 8);
    Layer layer(painter, area);
    QPainter& p = layer.painter();
    p.translate(Timeline::pillCenter);
    p.scale(scale, scale);
    p.translate(-Timeline::pillCenter);
    const QPainterPath shape = roundedRect(Timeline::pillRect, 22);
    p.fillPath(shape, fill);
    p.strokePath(shape, QPen(pillOutline, 1.571));
    if (waveform) {
        drawWaveform(p, t, e, nearest);
    } else {
        drawMicrophone(p);
    }
    layer.drawOnto(painter, opacity);
}

void drawCursor(QPainter& p, double tau, double sel, qreal firstWidth)
{
    const double a = std::clamp((tau - 0.55) / 0.3, 0.0, 1.0) * (1 - std::clamp((tau - 3.05) / 0.4, 0.0, 1.0));
    if (a <= hidden)
        return;
    p.save();
    p.setOpacity(p.opacity() * a);
    const qreal l = 506 - firstWidth / 2;
    QPointF at;
    if (tau >= 1.65) {
        at = QPointF(l + (firstWidth + 10) * sel, 113);
    } else {
        const double g = Timeline::ramp((tau - 0.55) / 0.85);
        at = QPointF(690 + (l - 690) * g, 176 - 63 * g);
    }
    if (tau >= 1.4) {
        p.fillRect(QRectF(at.x() - 4, at.y() - 16, 8, 1.6), white);
        p.fillRect(QRectF(at.x() - 4, at.y() + 14, 8, 1.6), white);
        p.fillRect(QRectF(at.x() - 0.8, at.y() - 16, 1.6, 31.6), white);
    } else {
        // The arrow, drawn: a glyph of the UI font would not be one.
        QPainterPath arrow(QPointF(0, 0));
        arrow.lineTo(0, 19);
        arrow.lineTo(4.6, 14.6);
        arrow.lineTo(7.8, 21.6);
        arrow.lineTo(10.6, 20.4);
        arrow.lineTo(7.4, 13.5);
        arrow.lineTo(13.6, 13.5);
        arrow.closeSubpath();
        p.translate(at.x(), at.y() - 2);
        p.strokePath(arrow, QPen(QColor(0, 0, 0, 160), 1.2));
        p.fillPath(arrow, white);
    }
    p.restore();
}

void drawPlayPauseButton(QPainter& painter, double tau, qreal ox)
{
    const double show = Timeline::ramp((tau - 2.85) / 0.35);
    if (show <= hidden)
        return;
    const double morph = Timeline::ramp((tau - 3.6) / 0.28);
    const double scale = (tau >= 3.3 && tau < 3.52 ? 0.88 : 1) * (0.3 * show + 0.7);
    painter.save();
    painter.setOpacity(painter.opacity() * show);
    painter.translate(ox - 38, 113);
    painter.scale(scale, scale);
    painter.setPen(Qt::NoPen);
    painter.setBrush(buttonBlue);
    painter.drawEllipse(QPointF(0, 0), 20, 20);
    const qreal base = painter.opacity();
    if (morph < 1) {
        painter.setOpacity(base * (1 - morph));
        painter.setBrush(white);
        const QPointF triangle[3] = {{-5, -8}, {9, 0}, {-5, 8}};
        painter.drawPolygon(triangle, 3);
    }
    if (morph > 0) {
        painter.setOpacity(base * morph);
        painter.fillPath(roundedRect(QRectF(-5, -7, 4, 14), 2), white);
        painter.fillPath(roundedRect(QRectF(1, -7, 4, 14), 2), white);
    }
    painter.restore();
}

void drawReadingPhase(QPainter& painter, double t, double e, double g, WelcomeTextCache& cache)
{
    const Timeline::Layout& layout = Timeline::layout();
    if (t < 19.55 || t > layout.readEnd || layout.sentences.empty())
        return;
    const double tau = t - 19.55;
    const double alpha = g * rise(t, 19.55, 0.45) * (1 - rise(t, layout.readEnd - 0.45, 0.45));
    if (alpha <= hidden)
        return;
    painter.save();
    painter.setOpacity(painter.opacity() * alpha);
    const double sel = Timeline::ramp((tau - 1.65) / 1.15);
    const double press = Timeline::ramp((tau - 3.3) / 0.35);

    std::size_t c = 0;
    for (std::size_t i = layout.windows.size(); i-- > 0;) {
        if (layout.windows[i].start <= t && t <= layout.windows[i].end) {
            c = i;
            break;
        }
    }
    const Timeline::Sentence& sentence = layout.sentences[c];
    const Timeline::SentenceWindow& window = layout.windows[c];
    const qreal width = sentence.width;
    const int n = static_cast<int>(sentence.words.size());
    qreal shownWidth = width;
    qreal boxWidth = 0;
    if (c > 0) {
        const qreal previous = layout.sentences[c - 1].width;
        shownWidth = previous + (width - previous) * rise(t, window.start, 0.45);
        boxWidth = 12 + shownWidth;
    } else {
        boxWidth = (12 + width) * sel;
    }
    const qreal ox = 514 - shownWidth / 2;
    if (boxWidth > 0)
        painter.fillPath(roundedRect(QRectF(ox - 6, 94, boxWidth, 38), 6), selectionColor(press));

    const double v = rise(t, window.start, 0.45) * (1 - rise(t, window.start + window.intro + window.read, 0.45));
    if (v > hidden) {
        painter.save();
        painter.setOpacity(painter.opacity() * v);
        const double progress = std::clamp((t - window.start - window.intro) / window.read, 0.0, 1.0);
        const int k = std::min(n - 1, static_cast<int>(progress * n));
        const bool highlight = t - window.start >= window.intro;
        const qreal reveal = (width + 12) * (c > 0 ? 1 : sel);
        painter.setFont(fonts().read);
        for (int j = 0; j < n; ++j) {
            const Timeline::Word& word = sentence.words[static_cast<std::size_t>(j)];
            if (highlight && j == k)
                painter.fillPath(roundedRect(QRectF(ox + word.x, 94, word.width, 38), 6), highlightBlue);
            const bool revealed = reveal > word.x + 0.55 * word.width;
            painter.setPen(revealed ? white : textGray);
            const QString key = QStringLiteral("read:") + (revealed ? QLatin1Char('1') : QLatin1Char('0'))
                + QLatin1Char(':') + word.text;
            drawLeading(painter, cache.text(key, word.text, fonts().read), QPointF(ox + word.x + 3, 113));
        }
        painter.restore();
    }

    drawPlayPauseButton(painter, tau, ox);
    if (tau >= 3.6) {
        for (int j = 0; j < 4; ++j) {
            const double h = (0.5 * std::sin(1.15 * j + 7.5 * e) + 0.5) * 15 + 5;
            painter.fillPath(roundedRect(QRectF(ox + shownWidth + 14 + 6 * j, 113 - h / 2, 3, h), 1.5), textGray);
        }
    }
    drawCursor(painter, tau, sel, layout.sentences.front().width);
    painter.restore();
}

} // namespace

const QStaticText& WelcomeTextCache::text(const QString& key, const QString& content, const QFont& font)
{
    auto found = m_entries.find(key);
    if (found == m_entries.end()) {
        QStaticText text(content);
        text.setTextFormat(Qt::PlainText);
        text.setPerformanceHint(QStaticText::AggressiveCaching);
        text.prepare(QTransform(), font);
        found = m_entries.insert(key, text);
    }
    return *found;
}

void paintWelcomeFrame(QPainter& painter, const QSizeF& size, double elapsed, WelcomeTextCache& cache)
{
    const Timeline::Layout& layout = Timeline::layout();
    const double t = Timeline::timelineTime(elapsed);
    const double e = elapsed;
    painter.save();
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    const qreal s = std::min(size.width() / Timeline::canvasWidth, size.height() / Timeline::canvasHeight);
    painter.translate((size.width() - Timeline::canvasWidth * s) / 2, (size.height() - Timeline::canvasHeight * s) / 2);
    painter.scale(s, s);

    const double o = rise(t, layout.loopDuration - 0.9, 0.9);
    const double q = rise(t, 2.9, 0.45);
    const double r = rise(t, 19.55, 0.45);
    const double c = rise(t, 3.35, 0.5) * std::min(1.0, std::max(0.0, 1 - (t - 18.35) / 0.7)) * (1 - o);
    const double w = std::min(15.0, std::max(0.0, t - 3.35));
    const double u = rise(t, 1.15, 0.5);
    const double pulse = t > 1.9 && t < 2.9 ? 0.055 * std::sin(2 * M_PI * (t - 1.9)) : 0;

    const qreal nearest = drawSpokenWords(painter, w, c, cache);
    drawWrittenBar(painter, t, w, c, cache);
    drawPill(painter, (1 - q) * u * (1 - o), u * 0.1 + 0.9 + pulse, translucentBlack, t, e, nearest, false);
    drawPill(painter, (1 - r) * q * (1 - o), q * 0.08 + 0.92, QColor(0, 0, 0), t, e, nearest, true);
    drawReadingPhase(painter, t, e, 1 - o, cache);
    painter.restore();
}

WelcomeValueAnimationView::WelcomeValueAnimationView(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    m_frameTimer.setInterval(34);
    connect(&m_frameTimer, &QTimer::timeout, this, &WelcomeValueAnimationView::tick);
    m_start = clock().continuousNow();
}

void WelcomeValueAnimationView::classBegin()
{
    QQuickPaintedItem::classBegin();
    if (!m_clock) {
        m_clock = &VRLDesignKit::engineClock(this);
        m_start = m_clock->continuousNow();
    }
}

fdn::Clock& WelcomeValueAnimationView::clock() const
{
    return m_clock ? *m_clock : VRLDesignKit::engineClock(this);
}

void WelcomeValueAnimationView::setClock(fdn::Clock& clock)
{
    m_clock = &clock;
    m_start = clock.continuousNow();
    restart();
}

void WelcomeValueAnimationView::setReduceMotion(bool value)
{
    if (m_reduceMotion == value)
        return;
    m_reduceMotion = value;
    Q_EMIT reduceMotionChanged();
    restart();
}

double WelcomeValueAnimationView::elapsed() const
{
    if (m_reduceMotion)
        return Timeline::finalFrameTime();
    const fdn::Duration since = clock().continuousNow() - m_start;
    return std::chrono::duration<double>(since).count();
}

void WelcomeValueAnimationView::paint(QPainter* painter)
{
    paintWelcomeFrame(*painter, size(), elapsed(), m_cache);
    ++m_framesDrawn;
    Q_EMIT framesDrawnChanged();
}

void WelcomeValueAnimationView::itemChange(ItemChange change, const ItemChangeData& data)
{
    QQuickPaintedItem::itemChange(change, data);
    if (change == ItemSceneChange || change == ItemVisibleHasChanged)
        restart();
}

bool WelcomeValueAnimationView::isShowing() const
{
    return window() && isVisible();
}

void WelcomeValueAnimationView::restart()
{
    m_frameTimer.stop();
    if (!isShowing())
        return;
    m_start = clock().continuousNow();
    setSettled(m_reduceMotion);
    if (!m_reduceMotion)
        m_frameTimer.start();
    update();
}

void WelcomeValueAnimationView::tick()
{
    if (elapsed() >= Timeline::settleDelay()) {
        m_frameTimer.stop();
        setSettled(true);
    }
    update();
}

void WelcomeValueAnimationView::setSettled(bool value)
{
    if (m_settled == value)
        return;
    m_settled = value;
    Q_EMIT settledChanged();
}

} // namespace OnboardingFlow
