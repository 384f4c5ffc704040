#pragma once
// Effects drawn with QPainter: the scene graph's software backend runs no shaders, so there the
// kit's glows, shadows, tinted icons, rounded pictures and angled gradients are painted instead.
// `VRLGraphics.shaderEffects` tells QML which of the two a window's scene graph can draw.

#include <QColor>
#include <QImage>
#include <QObject>
#include <QPointF>
#include <QQuickPaintedItem>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace VRLDesignKit {

// False when the scene graph draws with its software backend; decided once, before any window.
bool sceneGraphRunsShaders();

class QmlGraphics : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(VRLGraphics)
    QML_SINGLETON
    Q_PROPERTY(bool shaderEffects READ shaderEffects CONSTANT)

public:
    using QObject::QObject;
    static bool shaderEffects() { return sceneGraphRunsShaders(); }
};

// The alpha of a rounded rectangle blurred out: `margin` device pixels of room on every side of a
// rectangle `size` big, `spread` (0-1) of the blur kept solid beyond the edge, the rest a
// Gaussian fall-off of `blur` pixels. Exposed for the tests.
QImage blurredRoundedRectangle(QSize size, qreal cornerRadius, qreal blur, qreal spread, int margin);

// A soft shadow or glow of a rounded rectangle: the rectangle is the item inset by `shapeMargin`
// on every side, moved by `offsetX`/`offsetY`; `blur` and `spread` as for the image above.
class PaintedShadow : public QQuickPaintedItem
{
    Q_OBJECT
    QML_NAMED_ELEMENT(VRLPaintedShadow)
    Q_PROPERTY(qreal shapeMargin MEMBER m_shapeMargin WRITE setShapeMargin NOTIFY shapeChanged)
    Q_PROPERTY(qreal cornerRadius MEMBER m_cornerRadius WRITE setCornerRadius NOTIFY shapeChanged)
    Q_PROPERTY(qreal blur MEMBER m_blur WRITE setBlur NOTIFY shapeChanged)
    Q_PROPERTY(qreal spread MEMBER m_spread WRITE setSpread NOTIFY shapeChanged)
    Q_PROPERTY(qreal offsetX MEMBER m_offsetX WRITE setOffsetX NOTIFY shapeChanged)
    Q_PROPERTY(qreal offsetY MEMBER m_offsetY WRITE setOffsetY NOTIFY shapeChanged)
    Q_PROPERTY(QColor color MEMBER m_color WRITE setColor NOTIFY colorChanged)

public:
    explicit PaintedShadow(QQuickItem* parent = nullptr);

    void setShapeMargin(qreal margin);
    void setCornerRadius(qreal radius);
    void setBlur(qreal blur);
    void setSpread(qreal spread);
    void setOffsetX(qreal offset);
    void setOffsetY(qreal offset);
    void setColor(const QColor& color);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void shapeChanged();
    void colorChanged();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    void shapeWasChanged();

    qreal m_shapeMargin = 0;
    qreal m_cornerRadius = 0;
    qreal m_blur = 0;
    qreal m_spread = 0;
    qreal m_offsetX = 0;
    qreal m_offsetY = 0;
    QColor m_color = Qt::black;
    QImage m_alpha; // kept while the shape holds: a colour change repaints without a blur
    qreal m_alphaScale = 0;
};

// The alpha of a rectangular glow `size` device pixels over all, as the shader of Qt5Compat's
// rectangular glow draws it: a smooth step over `ramp` pixels in from each edge, across times
// down, then the window `spread` leaves, squared. Exposed for the tests.
QImage rectangularGlowAlpha(QSize size, qreal ramp, qreal spread);

// That glow over the item's whole area, in `color`.
class PaintedGlow : public QQuickPaintedItem
{
    Q_OBJECT
    QML_NAMED_ELEMENT(VRLPaintedGlow)
    Q_PROPERTY(qreal ramp MEMBER m_ramp WRITE setRamp NOTIFY shapeChanged)
    Q_PROPERTY(qreal spread MEMBER m_spread WRITE setSpread NOTIFY shapeChanged)
    Q_PROPERTY(QColor color MEMBER m_color WRITE setColor NOTIFY colorChanged)

public:
    explicit PaintedGlow(QQuickItem* parent = nullptr);

    void setRamp(qreal ramp);
    void setSpread(qreal spread);
    void setColor(const QColor& color);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void shapeChanged();
    void colorChanged();

private:
    qreal m_ramp = 0;
    qreal m_spread = 0;
    QColor m_color = Qt::white;
};

// A picture of the application's own (a file, a resource or an image:// address served by an
// image provider of the item's engine; SVG drawn at its shown size), fitted to the item keeping
// its aspect, optionally tinted with `color` through its alpha and rounded by `cornerRadius`.
// `ready` once the picture was read; an unreadable source shows nothing.
class PaintedImage : public QQuickPaintedItem
{
    Q_OBJECT
    QML_NAMED_ELEMENT(VRLPaintedImage)
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(QColor color MEMBER m_color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(bool tinted MEMBER m_tinted WRITE setTinted NOTIFY colorChanged)
    Q_PROPERTY(qreal cornerRadius MEMBER m_cornerRadius WRITE setCornerRadius NOTIFY cornerRadiusChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)

public:
    explicit PaintedImage(QQuickItem* parent = nullptr);

    QUrl source() const { return m_source; }
    void setSource(const QUrl& source);
    void setColor(const QColor& color);
    void setTinted(bool tinted);
    void setCornerRadius(qreal radius);
    bool ready() const { return m_ready; }

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void sourceChanged();
    void colorChanged();
    void cornerRadiusChanged();
    void readyChanged();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    QImage picture(QSize deviceSize);

    QUrl m_source;
    QColor m_color = Qt::black;
    bool m_tinted = false;
    qreal m_cornerRadius = 0;
    bool m_ready = false;
    QImage m_picture; // read at m_pictureSize device pixels
    QSize m_pictureSize;
};

// A linear gradient between two points in unit coordinates of the item, through `colors` spread
// evenly.
class PaintedGradient : public QQuickPaintedItem
{
    Q_OBJECT
    QML_NAMED_ELEMENT(VRLPaintedGradient)
    Q_PROPERTY(QPointF startPoint MEMBER m_start WRITE setStartPoint NOTIFY gradientChanged)
    Q_PROPERTY(QPointF endPoint MEMBER m_end WRITE setEndPoint NOTIFY gradientChanged)
    Q_PROPERTY(QVariantList colors MEMBER m_colors WRITE setColors NOTIFY gradientChanged)

public:
    explicit PaintedGradient(QQuickItem* parent = nullptr);

    void setStartPoint(QPointF point);
    void setEndPoint(QPointF point);
    void setColors(const QVariantList& colors);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void gradientChanged();

private:
    QPointF m_start{0, 0.5};
    QPointF m_end{1, 0.5};
    QVariantList m_colors;
};

} // namespace VRLDesignKit
