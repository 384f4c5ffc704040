#pragma once
// An image drawn in one colour through its alpha (a template glyph), fitted into the item with
// its aspect kept. Painted on the processor: the renderer draws it as a plain texture, with no
// offscreen layer and no shader of its own to compile on first use. Main thread only.

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QSize>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace vorela::grammarpolish {

class GrammarPolishTintedImage : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    // A "qrc:" or file URL of an image Qt reads (SVG included).
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    // The size the image is read at; its own size when empty.
    Q_PROPERTY(QSize sourceSize READ sourceSize WRITE setSourceSize NOTIFY sourceChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    explicit GrammarPolishTintedImage(QQuickItem* parent = nullptr);

    QUrl source() const { return m_source; }
    void setSource(const QUrl& source);
    QSize sourceSize() const { return m_sourceSize; }
    void setSourceSize(const QSize& size);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);

    // The tinted image at its read size; null when the source does not read.
    QImage tinted() const;

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void sourceChanged();
    void colorChanged();

private:
    void retint(const std::function<void()>& change, void (GrammarPolishTintedImage::*changed)());

    QUrl m_source;
    QSize m_sourceSize;
    QColor m_color = Qt::black;
    mutable QImage m_tinted;
};

} // namespace vorela::grammarpolish
