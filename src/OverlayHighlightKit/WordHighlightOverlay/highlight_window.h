// One click-through, borderless floating window that draws a rounded highlight. With a
// compositing manager it is a translucent fill; without one translucency cannot be drawn (the
// transparent pixels show black and the fill would hide the word), so the window is cut to a
// 2-point rounded outline and the word shows through its middle.
#pragma once

#include <QColor>
#include <QRasterWindow>

namespace OverlayHighlightKit {

class HighlightWindow final : public QRasterWindow
{
    Q_OBJECT

public:
    HighlightWindow(QColor color, const QString& name);

    QColor highlightColor() const { return m_color; }
    void setHighlightColor(QColor color);
    void setOutlineOnly(bool outline);
    bool isOutlineOnly() const { return m_outline; }
    // Moves and sizes the window (Qt's global coordinates), redrawing it.
    void place(const QRect& frame);

    static constexpr qreal cornerRadius = 3;
    static constexpr int outlineWidth = 2;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateForm();

    QColor m_color;
    bool m_outline = false;
};

} // namespace OverlayHighlightKit
