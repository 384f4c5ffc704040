#include "GrammarPolish/grammar_polish_tinted_image.h"

#include <QImageReader>
#include <QPainter>

namespace vorela::grammarpolish {

GrammarPolishTintedImage::GrammarPolishTintedImage(QQuickItem* parent) : QQuickPaintedItem(parent) {}

void GrammarPolishTintedImage::setSource(const QUrl& source)
{
    if (source != m_source)
        retint([&] { m_source = source; }, &GrammarPolishTintedImage::sourceChanged);
}

void GrammarPolishTintedImage::setSourceSize(const QSize& size)
{
    if (size != m_sourceSize)
        retint([&] { m_sourceSize = size; }, &GrammarPolishTintedImage::sourceChanged);
}

void GrammarPolishTintedImage::setColor(const QColor& color)
{
    if (color != m_color)
        retint([&] { m_color = color; }, &GrammarPolishTintedImage::colorChanged);
}

void GrammarPolishTintedImage::retint(const std::function<void()>& change, void (GrammarPolishTintedImage::*changed)())
{
    change();
    m_tinted = QImage();
    update();
    Q_EMIT(this->*changed)();
}

QImage GrammarPolishTintedImage::tinted() const
{
    if (!m_tinted.isNull() || m_source.isEmpty())
        return m_tinted;
    const QString path = m_source.scheme() == QLatin1String("qrc") ? QLatin1Char(':') + m_source.path()
                                                                   : m_source.toLocalFile();
    QImageReader reader(path);
    if (!m_sourceSize.isEmpty())
        reader.setScaledSize(m_sourceSize);
    QImage image = reader.read();
    if (image.isNull())
        return {};
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The colour through the image's alpha, as a colour overlay gives.
    QPainter tint(&image);
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tint.fillRect(image.rect(), m_color);
    tint.end();
    m_tinted = image;
    return m_tinted;
}

void GrammarPolishTintedImage::paint(QPainter* painter)
{
    const QImage image = tinted();
    if (image.isNull() || width() <= 0 || height() <= 0)
        return;
    QSizeF fitted = QSizeF(image.size()).scaled(QSizeF(width(), height()), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, image);
}

} // namespace vorela::grammarpolish
