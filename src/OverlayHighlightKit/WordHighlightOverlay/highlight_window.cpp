#include "OverlayHighlightKit/WordHighlightOverlay/highlight_window.h"

#include "AppUI/floating_panel.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegion>

namespace OverlayHighlightKit {

namespace {
QRegion roundedRegion(const QRectF& rect, qreal radius)
{
    if (rect.width() <= 0 || rect.height() <= 0)
        return {};
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return QRegion(path.toFillPolygon().toPolygon());
}
} // namespace

HighlightWindow::HighlightWindow(QColor color, const QString& name) : m_color(color)
{
    QSurfaceFormat form = format();
    form.setAlphaBufferSize(8);
    setFormat(form);
    AppUI::makeFloatingPanel(*this, name, AppUI::floatingOverlayFlags);
    AppUI::setClickThrough(*this, true);
    setGeometry(0, 0, 1, 1);
}

void HighlightWindow::setHighlightColor(QColor color)
{
    m_color = color;
    requestUpdate();
}

void HighlightWindow::setOutlineOnly(bool outline)
{
    if (outline == m_outline)
        return;
    m_outline = outline;
    updateForm();
    requestUpdate();
}

void HighlightWindow::place(const QRect& frame)
{
    if (frame != geometry())
        setGeometry(frame);
    requestUpdate();
}

void HighlightWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRect(QPoint(), size()), Qt::transparent);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_outline) {
        // Drawn opaque: the mask leaves only the ring.
        QColor solid = m_color;
        solid.setAlpha(255);
        painter.setPen(Qt::NoPen);
        painter.setBrush(solid);
        painter.drawRect(QRect(QPoint(), size()));
        return;
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color);
    painter.drawRoundedRect(QRectF(QPointF(), QSizeF(size())), cornerRadius, cornerRadius);
}

void HighlightWindow::resizeEvent(QResizeEvent*)
{
    updateForm();
}

void HighlightWindow::updateForm()
{
    if (!m_outline) {
        setMask(QRegion());
        return;
    }
    const QRectF outer(0, 0, width(), height());
    const QRectF inner = outer.adjusted(outlineWidth, outlineWidth, -outlineWidth, -outlineWidth);
    setMask(roundedRegion(outer, cornerRadius).subtracted(roundedRegion(inner, cornerRadius)));
}

} // namespace OverlayHighlightKit
