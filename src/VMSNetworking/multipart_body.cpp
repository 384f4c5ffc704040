#include "VMSNetworking/multipart_body.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace VMSNetworking {

MultipartBodyContext::MultipartBodyContext(QString boundary, QString separator)
    : m_boundary(std::move(boundary))
    , m_separator(std::move(separator))
{
}

void MultipartBodyContext::checkOpen() const
{
    if (!m_isOpen)
        throw MultipartBodyContextError(MultipartBodyContextError::Case::postSnapshotModification);
}

QString MultipartBodyContext::fieldName(const QString& name) const
{
    if (m_nestingLevel.isEmpty())
        return name;
    QString result = m_nestingLevel.first();
    for (qsizetype i = 1; i < m_nestingLevel.size(); ++i)
        result += QLatin1Char('[') + m_nestingLevel[i] + QLatin1Char(']');
    result += QLatin1Char('[') + name + QLatin1Char(']');
    return result;
}

void MultipartBodyContext::append(const QString& value, const QString& name)
{
    checkOpen();
    const QByteArray separator = m_separator.toUtf8();
    m_body += "--" + m_boundary.toUtf8() + separator;
    m_body += "Content-Disposition: form-data; name=\"" + fieldName(name).toUtf8() + '"' + separator + separator;
    m_body += value.toUtf8() + separator;
}

void MultipartBodyContext::append(const QStringList& values, const QString& name)
{
    m_nestingLevel.append(name);
    for (qsizetype i = 0; i < values.size(); ++i)
        append(values[i], QString::number(i));
    m_nestingLevel.removeLast();
}

void MultipartBodyContext::appendFile(const QByteArray& data, const QString& name, const QString& fileName,
                                      const QString& contentType)
{
    checkOpen();
    const QByteArray separator = m_separator.toUtf8();
    m_body += "--" + m_boundary.toUtf8() + separator;
    m_body += "Content-Disposition: form-data; name=\"" + fieldName(name).toUtf8() + "\"; filename=\""
        + fileName.toUtf8() + '"' + separator;
    m_body += "Content-Type: " + contentType.toUtf8() + separator + separator;
    m_body += data + separator;
}

QByteArray MultipartBodyContext::snapshot()
{
    if (m_isOpen) {
        m_isOpen = false;
        m_body += "--" + m_boundary.toUtf8() + "--" + m_separator.toUtf8();
    }
    return m_body;
}

QImage resized(const QImage& image, QSizeF target)
{
    if (image.isNull())
        return image;
    const int width = static_cast<int>(target.width());
    const int height = static_cast<int>(target.height());
    if (width <= 0 || height <= 0)
        return image;
    QImage bitmap(width, height, QImage::Format_ARGB32_Premultiplied);
    if (bitmap.isNull())
        return image;
    bitmap.fill(Qt::transparent);
    QPainter painter(&bitmap);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QRectF(QPointF(0, 0), QSizeF(width, height)), image);
    painter.end();
    return bitmap;
}

std::optional<QByteArray> jpegData(const QImage& image, double compressionFactor)
{
    if (image.isNull())
        return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(static_cast<int>(std::lround(std::clamp(compressionFactor, 0.0, 1.0) * 100)));
    if (!writer.write(image))
        return std::nullopt;
    return bytes;
}

void appendAvatar(MultipartBodyContext& context, const QImage& avatar, QSizeF maxAvatarSize)
{
    if (avatar.isNull() || avatar.width() <= 0 || avatar.height() <= 0)
        return;
    const double scale = std::min(maxAvatarSize.width() / avatar.width(), maxAvatarSize.height() / avatar.height());
    const QImage image = scale < 1 ? resized(avatar, QSizeF(avatar.width() * scale, avatar.height() * scale)) : avatar;
    const auto jpeg = jpegData(image, 0.9);
    if (!jpeg)
        return;
    context.appendFile(*jpeg, QStringLiteral("avatarFile"), QStringLiteral("avatar.jpg"), QStringLiteral("image/jpeg"));
}

} // namespace VMSNetworking
