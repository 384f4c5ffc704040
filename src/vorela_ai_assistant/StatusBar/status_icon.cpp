#include "StatusBar/status_icon.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace vorela::statusbar {

namespace {

const QColor glyphColor(0xf5, 0xf5, 0xf7);
const QColor outlineColor(0x1c, 0x1c, 0x1e);

void strokeAndFill(QPainter& p, const QPainterPath& path, qreal outline)
{
    p.setPen(QPen(outlineColor, outline, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(glyphColor);
    p.drawPath(path);
}

// A "V" of two sound bars meeting at the foot.
QPainterPath logoPath(qreal s)
{
    QPainterPath path;
    path.moveTo(0.12 * s, 0.16 * s);
    path.lineTo(0.34 * s, 0.16 * s);
    path.lineTo(0.50 * s, 0.58 * s);
    path.lineTo(0.66 * s, 0.16 * s);
    path.lineTo(0.88 * s, 0.16 * s);
    path.lineTo(0.60 * s, 0.86 * s);
    path.lineTo(0.40 * s, 0.86 * s);
    path.closeSubpath();
    return path;
}

QPainterPath warningPath(qreal s)
{
    QPainterPath circle;
    circle.addEllipse(QRectF(0.1 * s, 0.1 * s, 0.8 * s, 0.8 * s));
    QPainterPath mark;
    mark.addRoundedRect(QRectF(0.44 * s, 0.24 * s, 0.12 * s, 0.36 * s), 0.05 * s, 0.05 * s);
    mark.addEllipse(QRectF(0.43 * s, 0.66 * s, 0.14 * s, 0.14 * s));
    return circle.subtracted(mark);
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
    case StatusIconBadge::play: {
        QPainterPath triangle;
        triangle.moveTo(inner.left() + 0.02 * s, inner.top());
        triangle.lineTo(inner.right() + 0.02 * s, inner.center().y());
        triangle.lineTo(inner.left() + 0.02 * s, inner.bottom());
        triangle.closeSubpath();
        p.drawPath(triangle);
        break;
    }
    case StatusIconBadge::pause: {
        const qreal bar = inner.width() * 0.34;
        p.drawRect(QRectF(inner.left(), inner.top(), bar, inner.height()));
        p.drawRect(QRectF(inner.right() - bar, inner.top(), bar, inner.height()));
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
                        key.pressed, key.bufferingFrame);
}

StatusIconLogo statusIconLogo(const StatusIconKey& key)
{
    return key.hasAccessibilityPermission ? StatusIconLogo::vorela : StatusIconLogo::warning;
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
    strokeAndFill(p, statusIconLogo(key) == StatusIconLogo::vorela ? logoPath(s) : warningPath(s), outline);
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
