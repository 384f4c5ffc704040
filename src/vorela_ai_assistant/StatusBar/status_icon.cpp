#include "StatusBar/status_icon.h"

#include "Resources/generated_asset_symbols.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointF>

#include <cmath>

namespace vorela::statusbar {

namespace {

const QColor glyphColor(0xf5, 0xf5, 0xf7);
const QColor outlineColor(0x1c, 0x1c, 0x1e);

QImage tinted(QImage glyph, const QColor& color)
{
    QPainter p(&glyph);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(glyph.rect(), color);
    return glyph;
}

// The application's glyph centred in `area`, light, ringed by a dark outline `outline` wide.
void drawOutlinedGlyph(QPainter& p, resources::ImageResource glyph, const QRectF& area, qreal outline)
{
    const QSize room = area.adjusted(outline, outline, -outline, -outline).size().toSize();
    const QImage shape = resources::image(glyph, room);
    if (shape.isNull())
        return;
    const QPointF at(area.center().x() - shape.width() / 2.0, area.center().y() - shape.height() / 2.0);
    const QImage dark = tinted(shape, outlineColor);
    for (const QPointF step : {QPointF(-1, -1), QPointF(0, -1), QPointF(1, -1), QPointF(-1, 0), QPointF(1, 0),
                               QPointF(-1, 1), QPointF(0, 1), QPointF(1, 1)})
        p.drawImage(at + step * outline, dark);
    p.drawImage(at, tinted(shape, glyphColor));
}

void drawBadge(QPainter& p, StatusIconBadge badge, int frame, qreal s, qreal outline)
{
    const QRectF area(0.5 * s, 0.5 * s, 0.5 * s, 0.5 * s);
    QPainterPath disc;
    disc.addEllipse(area.adjusted(outline, outline, -outline, -outline));
    p.setPen(QPen(glyphColor, outline));
    p.setBrush(outlineColor);
    p.drawPath(disc);
    const QRectF inner = area.adjusted(0.14 * s, 0.14 * s, -0.14 * s, -0.14 * s);
    p.setPen(Qt::NoPen);
    p.setBrush(glyphColor);
    switch (badge) {
    case StatusIconBadge::play:
    case StatusIconBadge::pause: {
        const auto glyph = badge == StatusIconBadge::play ? resources::ImageResources::iconPlayFillVector16
                                                          : resources::ImageResources::iconPauseFillVector16;
        p.drawImage(inner, tinted(resources::image(glyph, inner.size().toSize()), glyphColor));
        break;
    }
    case StatusIconBadge::buffering: {
        p.setPen(QPen(glyphColor, std::max<qreal>(1.0, 0.07 * s), Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        const int start = -frame * (360 / StatusIconKey::bufferingFrames) * 16;
        p.drawArc(inner, start, 270 * 16);
        break;
    }
    case StatusIconBadge::none:
        break;
    }
}

} // namespace

size_t qHash(const StatusIconKey& key, size_t seed)
{
    return ::qHashMulti(seed, static_cast<int>(key.audioState), key.showsPlayPause, key.hasAccessibilityPermission,
                        key.shortcutsArmed, key.keyringReadable, key.pressed, key.bufferingFrame);
}

StatusIconLogo statusIconLogo(const StatusIconKey& key)
{
    return key.hasAccessibilityPermission && key.shortcutsArmed && key.keyringReadable ? StatusIconLogo::vorela
                                                                                       : StatusIconLogo::warning;
}

StatusIconBadge statusIconBadge(const StatusIconKey& key)
{
    if (key.audioState == MenuAudioState::buffering)
        return StatusIconBadge::buffering;
    if (!key.showsPlayPause)
        return StatusIconBadge::none;
    return key.audioState == MenuAudioState::playing ? StatusIconBadge::pause : StatusIconBadge::play;
}

QImage composeStatusIcon(const StatusIconKey& key, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    const qreal outline = std::max<qreal>(1.0, s / 16.0);
    if (key.pressed) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 110));
        p.drawRoundedRect(QRectF(0, 0, s, s), 0.2 * s, 0.2 * s);
    }
    drawOutlinedGlyph(p,
                      statusIconLogo(key) == StatusIconLogo::vorela
                          ? resources::ImageResources::iconVorelaVector20x16
                          : resources::ImageResources::iconExclamationCircleVector16,
                      QRectF(0, 0, s, s), outline);
    const StatusIconBadge badge = statusIconBadge(key);
    if (badge != StatusIconBadge::none)
        drawBadge(p, badge, key.bufferingFrame % StatusIconKey::bufferingFrames, s, outline);
    return image;
}

const QList<int>& StatusIconCache::sizes()
{
    static const QList<int> all{16, 22, 24, 32, 48};
    return all;
}

QIcon StatusIconCache::icon(const StatusIconKey& key)
{
    auto found = m_icons.constFind(key);
    if (found != m_icons.constEnd())
        return *found;
    QIcon icon;
    for (const int size : sizes())
        icon.addPixmap(QPixmap::fromImage(composeStatusIcon(key, size)));
    m_icons.insert(key, icon);
    return icon;
}

} // namespace vorela::statusbar
