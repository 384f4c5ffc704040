#include "VRLDesignKit/painted_effects.h"

#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlFile>
#include <QQuickImageProvider>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <algorithm>
#include <cmath>
#include <vector>

namespace VRLDesignKit {

bool sceneGraphRunsShaders()
{
    // The static API is what the program asked for; a backend named in the environment, or the
    // fall-back of a platform without OpenGL, shows only in the backend's name once a window made
    // its scene graph context.
    if (QQuickWindow::graphicsApi() == QSGRendererInterface::Software
        || QQuickWindow::sceneGraphBackend() == QLatin1String("software"))
        return false;
    QByteArray named = qgetenv("QT_QUICK_BACKEND");
    if (named.isEmpty())
        named = qgetenv("QMLSCENE_DEVICE");
    return named != "software" && named != "softwarecontext";
}

namespace {

// Three box blurs in a row come within a few percent of a Gaussian of the same deviation.
std::vector<int> boxWidthsForGaussian(double sigma)
{
    constexpr int passes = 3;
    const double ideal = std::sqrt(12 * sigma * sigma / passes + 1);
    int lower = static_cast<int>(std::floor(ideal));
    if (lower % 2 == 0)
        --lower;
    const int upper = lower + 2;
    const double lowerCount = std::round((12 * sigma * sigma - passes * lower * lower - 4 * passes * lower - 3 * passes)
                                         / (-4 * lower - 4));
    std::vector<int> widths;
    for (int i = 0; i < passes; ++i)
        widths.push_back(i < lowerCount ? lower : upper);
    return widths;
}

// One running-sum pass of a box `radius` wide each side over `count` samples `stride` apart.
void boxPass(uchar* data, int count, qsizetype stride, int radius, std::vector<uchar>& scratch)
{
    scratch.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        scratch[static_cast<size_t>(i)] = data[i * stride];
    const int width = 2 * radius + 1;
    int sum = 0;
    const auto at = [&](int i) -> int { return (i < 0 || i >= count) ? 0 : scratch[static_cast<size_t>(i)]; };
    for (int i = -radius; i <= radius; ++i)
        sum += at(i);
    for (int i = 0; i < count; ++i) {
        data[i * stride] = static_cast<uchar>((sum + width / 2) / width);
        sum += at(i + radius + 1) - at(i - radius);
    }
}

void blurAlpha(QImage& alpha, double sigma)
{
    if (sigma < 0.5)
        return;
    std::vector<uchar> scratch;
    const qsizetype stride = alpha.bytesPerLine();
    for (const int width : boxWidthsForGaussian(sigma)) {
        const int radius = (width - 1) / 2;
        for (int y = 0; y < alpha.height(); ++y)
            boxPass(alpha.scanLine(y), alpha.width(), 1, radius, scratch);
        for (int x = 0; x < alpha.width(); ++x)
            boxPass(alpha.bits() + x, alpha.height(), stride, radius, scratch);
    }
}

qreal devicePixelRatioOf(const QQuickItem* item)
{
    return item->window() ? item->window()->effectiveDevicePixelRatio() : 1.0;
}

QImage coloured(const QImage& alpha, const QColor& color)
{
    QImage image(alpha.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.drawImage(0, 0, alpha);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    return image;
}

} // namespace

QImage blurredRoundedRectangle(QSize size, qreal cornerRadius, qreal blur, qreal spread, int margin)
{
    QImage alpha(size + QSize(2 * margin, 2 * margin), QImage::Format_Alpha8);
    alpha.fill(0);
    if (size.isEmpty())
        return alpha;
    spread = std::clamp<qreal>(spread, 0, 1);
    blur = std::max<qreal>(blur, 0);
    const qreal solid = spread * blur;
    {
        QPainter painter(&alpha);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        const QRectF shape = QRectF(margin, margin, size.width(), size.height()).adjusted(-solid, -solid, solid, solid);
        const qreal radius = std::min({cornerRadius + solid, shape.width() / 2, shape.height() / 2});
        painter.drawRoundedRect(shape, radius, radius);
    }
    // The fall-off reaches about nothing three deviations out, at the blur's edge.
    blurAlpha(alpha, (blur - solid) / 3);
    return alpha;
}

PaintedShadow::PaintedShadow(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

#define VRL_PAINTED_SETTER(Class, setter, member, type, signal, after)                                                 \
    void Class::setter(type value)                                                                                     \
    {                                                                                                                  \
        if (member == value)                                                                                           \
            return;                                                                                                    \
        member = value;                                                                                                \
        after;                                                                                                         \
        Q_EMIT signal();                                                                                               \
    }

VRL_PAINTED_SETTER(PaintedShadow, setShapeMargin, m_shapeMargin, qreal, shapeChanged, shapeWasChanged())
VRL_PAINTED_SETTER(PaintedShadow, setCornerRadius, m_cornerRadius, qreal, shapeChanged, shapeWasChanged())
VRL_PAINTED_SETTER(PaintedShadow, setBlur, m_blur, qreal, shapeChanged, shapeWasChanged())
VRL_PAINTED_SETTER(PaintedShadow, setSpread, m_spread, qreal, shapeChanged, shapeWasChanged())
VRL_PAINTED_SETTER(PaintedShadow, setOffsetX, m_offsetX, qreal, shapeChanged, update())
VRL_PAINTED_SETTER(PaintedShadow, setOffsetY, m_offsetY, qreal, shapeChanged, update())
VRL_PAINTED_SETTER(PaintedShadow, setColor, m_color, const QColor&, colorChanged, update())

void PaintedShadow::shapeWasChanged()
{
    m_alpha = {};
    update();
}

void PaintedShadow::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        shapeWasChanged();
}

void PaintedShadow::paint(QPainter* painter)
{
    const qreal scale = devicePixelRatioOf(this);
    const QSizeF shapeSize(width() - 2 * m_shapeMargin, height() - 2 * m_shapeMargin);
    if (shapeSize.isEmpty() || m_color.alpha() == 0)
        return;
    if (m_alpha.isNull() || m_alphaScale != scale) {
        const int margin = static_cast<int>(std::ceil(m_shapeMargin * scale));
        m_alpha = blurredRoundedRectangle((shapeSize * scale).toSize(), m_cornerRadius * scale, m_blur * scale,
                                          m_spread, margin);
        m_alpha.setDevicePixelRatio(scale);
        m_alphaScale = scale;
    }
    QImage shadow = coloured(m_alpha, m_color);
    shadow.setDevicePixelRatio(scale);
    painter->drawImage(QPointF(m_offsetX, m_offsetY), shadow);
}

QImage rectangularGlowAlpha(QSize size, qreal ramp, qreal spread)
{
    QImage alpha(size, QImage::Format_Alpha8);
    alpha.fill(0);
    if (size.isEmpty())
        return alpha;
    // Sampled at pixel centres, as the shader is.
    const auto steps = [ramp](int count) {
        std::vector<qreal> values(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            const qreal distance = std::min(i + 0.5, count - i - 0.5);
            const qreal t = ramp > 0 ? std::clamp<qreal>(distance / ramp, 0, 1) : 1;
            values[static_cast<size_t>(i)] = t * t * (3 - 2 * t);
        }
        return values;
    };
    const std::vector<qreal> across = steps(size.width());
    const std::vector<qreal> down = steps(size.height());
    const qreal low = std::clamp<qreal>(spread, 0, 1) / 2;
    const qreal high = 1 - low;
    for (int y = 0; y < size.height(); ++y) {
        uchar* line = alpha.scanLine(y);
        for (int x = 0; x < size.width(); ++x) {
            const qreal value = across[static_cast<size_t>(x)] * down[static_cast<size_t>(y)];
            const qreal window = high > low ? std::clamp<qreal>((value - low) / (high - low), 0, 1) : (value >= low);
            line[x] = static_cast<uchar>(std::lround(window * window * 255));
        }
    }
    return alpha;
}

PaintedGlow::PaintedGlow(QQuickItem* parent) : QQuickPaintedItem(parent) {}

VRL_PAINTED_SETTER(PaintedGlow, setRamp, m_ramp, qreal, shapeChanged, update())
VRL_PAINTED_SETTER(PaintedGlow, setSpread, m_spread, qreal, shapeChanged, update())
VRL_PAINTED_SETTER(PaintedGlow, setColor, m_color, const QColor&, colorChanged, update())

void PaintedGlow::paint(QPainter* painter)
{
    const qreal scale = devicePixelRatioOf(this);
    const QSize deviceSize = (size() * scale).toSize();
    if (deviceSize.isEmpty() || m_color.alpha() == 0)
        return;
    QImage glow = coloured(rectangularGlowAlpha(deviceSize, m_ramp * scale, m_spread), m_color);
    glow.setDevicePixelRatio(scale);
    painter->drawImage(QPointF(0, 0), glow);
}

PaintedImage::PaintedImage(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void PaintedImage::setSource(const QUrl& source)
{
    if (m_source == source)
        return;
    m_source = source;
    m_picture = {};
    m_pictureSize = {};
    update();
    Q_EMIT sourceChanged();
}

VRL_PAINTED_SETTER(PaintedImage, setColor, m_color, const QColor&, colorChanged, m_picture = {}; update())
VRL_PAINTED_SETTER(PaintedImage, setTinted, m_tinted, bool, colorChanged, m_picture = {}; update())
VRL_PAINTED_SETTER(PaintedImage, setCornerRadius, m_cornerRadius, qreal, cornerRadiusChanged, m_picture = {}; update())

void PaintedImage::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        update();
}

namespace {

// Only a provider of images answers here: a pixmap must not be made off the GUI thread, where
// the scene graph may paint, and textures or late responses have no QImage to hand now.
QImage providedPicture(QQmlEngine* engine, const QUrl& url, QSize deviceSize)
{
    auto* provider = engine ? dynamic_cast<QQuickImageProvider*>(engine->imageProvider(url.host())) : nullptr;
    if (!provider || provider->imageType() != QQmlImageProviderBase::Image)
        return {};
    // The id as an Image item would ask for it.
    const QString id = url.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority).mid(1);
    QSize natural;
    QImage image = provider->requestImage(id, &natural, deviceSize);
    if (image.isNull())
        return {};
    const QSize fitted = image.size().scaled(deviceSize, Qt::KeepAspectRatio);
    if (fitted.isEmpty())
        return {};
    return image.size() == fitted ? image : image.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage filePicture(const QUrl& url, QSize deviceSize)
{
    const QString path = QQmlFile::urlToLocalFileOrQrc(url);
    if (path.isEmpty())
        return {};
    QImageReader reader(path);
    const QSize natural = reader.size();
    if (!natural.isValid() || natural.isEmpty())
        return {};
    const QSize fitted = natural.scaled(deviceSize, Qt::KeepAspectRatio);
    if (fitted.isEmpty())
        return {};
    if (reader.format() == "svg") {
        reader.setScaledSize(fitted);
        return reader.read();
    }
    return reader.read().scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

QImage PaintedImage::picture(QSize deviceSize)
{
    const QQmlContext* context = qmlContext(this);
    const QUrl url = context ? context->resolvedUrl(m_source) : m_source;
    QImage image = url.scheme() == QLatin1String("image") ? providedPicture(qmlEngine(this), url, deviceSize)
                                                          : filePicture(url, deviceSize);
    if (image.isNull())
        return {};
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (m_tinted) {
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), m_color);
    }
    if (m_cornerRadius > 0) {
        const qreal radius = m_cornerRadius * devicePixelRatioOf(this);
        QImage rounded(image.size(), QImage::Format_ARGB32_Premultiplied);
        rounded.fill(Qt::transparent);
        QPainter painter(&rounded);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QBrush(image));
        painter.drawRoundedRect(QRectF(rounded.rect()), radius, radius);
        image = rounded;
    }
    return image;
}

void PaintedImage::paint(QPainter* painter)
{
    const qreal scale = devicePixelRatioOf(this);
    const QSize deviceSize = (size() * scale).toSize();
    if (deviceSize.isEmpty())
        return;
    if (m_picture.isNull() || m_pictureSize != deviceSize) {
        m_picture = picture(deviceSize);
        m_pictureSize = deviceSize;
        const bool read = !m_picture.isNull();
        if (read != m_ready) {
            m_ready = read;
            Q_EMIT readyChanged();
        }
    }
    if (m_picture.isNull())
        return;
    QImage shown = m_picture;
    shown.setDevicePixelRatio(scale);
    const QSizeF logical = QSizeF(shown.size()) / scale;
    painter->drawImage(QPointF((width() - logical.width()) / 2, (height() - logical.height()) / 2), shown);
}

PaintedGradient::PaintedGradient(QQuickItem* parent) : QQuickPaintedItem(parent) {}

VRL_PAINTED_SETTER(PaintedGradient, setStartPoint, m_start, QPointF, gradientChanged, update())
VRL_PAINTED_SETTER(PaintedGradient, setEndPoint, m_end, QPointF, gradientChanged, update())
VRL_PAINTED_SETTER(PaintedGradient, setColors, m_colors, const QVariantList&, gradientChanged, update())

void PaintedGradient::paint(QPainter* painter)
{
    if (m_colors.isEmpty())
        return;
    QLinearGradient gradient(QPointF(m_start.x() * width(), m_start.y() * height()),
                             QPointF(m_end.x() * width(), m_end.y() * height()));
    const auto count = m_colors.size();
    for (qsizetype i = 0; i < count; ++i)
        gradient.setColorAt(count == 1 ? 0 : static_cast<qreal>(i) / static_cast<qreal>(count - 1),
                            m_colors.at(i).value<QColor>());
    painter->fillRect(QRectF(0, 0, width(), height()), gradient);
}

#undef VRL_PAINTED_SETTER

} // namespace VRLDesignKit
