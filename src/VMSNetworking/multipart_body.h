#pragma once

// multipart/form-data bodies: text parts, file parts and nested values whose field names carry
// the nesting path in square brackets, like previews[0][greeting].

#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <concepts>
#include <optional>
#include <stdexcept>
#include <variant>

namespace VMSNetworking {

class MultipartBodyContext;

// A value that writes itself into a body: a free function `encodeMultipart(const T&,
// MultipartBodyContext&)` found by argument-dependent lookup; it may throw.
template<typename T>
concept MultipartBodyRepresentable = requires(const T& value, MultipartBodyContext& context)
{
    encodeMultipart(value, context);
};

class MultipartBodyContextError : public std::logic_error
{
public:
    enum class Case { postSnapshotModification };
    explicit MultipartBodyContextError(Case c) : std::logic_error("part written to a closed multipart body"), m_case(c)
    {
    }
    Case errorCase() const { return m_case; }
    friend bool operator==(const MultipartBodyContextError& a, const MultipartBodyContextError& b)
    {
        return a.m_case == b.m_case;
    }

private:
    Case m_case;
};

class MultipartBodyContext
{
public:
    MultipartBodyContext(QString boundary, QString separator);

    const QString& boundary() const { return m_boundary; }
    const QString& separator() const { return m_separator; }
    const QByteArray& body() const { return m_body; }
    bool isOpen() const { return m_isOpen; }
    const QStringList& nestingLevel() const { return m_nestingLevel; }

    // Values, names and file names are written unchanged: nothing is escaped.
    void append(const QString& value, const QString& name);
    void append(const QStringList& values, const QString& name);

    template<MultipartBodyRepresentable T>
    void append(const T& value, const QString& name)
    {
        m_nestingLevel.append(name);
        encodeMultipart(value, *this);
        m_nestingLevel.removeLast();
    }

    template<MultipartBodyRepresentable T, typename List>
    requires requires(const List& list)
    {
        {
            *list.begin()
            } -> std::convertible_to<const T&>;
    }
    void appendEach(const List& values, const QString& name)
    {
        m_nestingLevel.append(name);
        qsizetype index = 0;
        for (const T& value : values) {
            m_nestingLevel.append(QString::number(index++));
            encodeMultipart(value, *this);
            m_nestingLevel.removeLast();
        }
        m_nestingLevel.removeLast();
    }

    QString fieldName(const QString& name) const;
    void appendFile(const QByteArray& data, const QString& name, const QString& fileName, const QString& contentType);

    // Closes the body the first time; later calls return the same bytes.
    QByteArray snapshot();

private:
    void checkOpen() const;

    QString m_boundary;
    QString m_separator;
    QByteArray m_body;
    bool m_isOpen = true;
    QStringList m_nestingLevel;
};

// The image drawn at `target` (cut to whole pixels); an invalid image comes back unchanged.
QImage resized(const QImage& image, QSizeF target);
// JPEG bytes at the compression factor (0 to 1), or nothing when the image cannot be encoded.
std::optional<QByteArray> jpegData(const QImage& image, double compressionFactor);

// The avatar part: scaled down to fit `maxAvatarSize` (never enlarged), JPEG at 0.9, named
// "avatarFile"/"avatar.jpg"; an image that does not encode is left out.
void appendAvatar(MultipartBodyContext& context, const QImage& avatar, QSizeF maxAvatarSize);

// Request form parts that already carry their full field names, written in their order; an
// avatar part is scaled and encoded here.
template<typename Parts>
void appendFormParts(MultipartBodyContext& context, const Parts& parts)
{
    for (const auto& part : parts) {
        if (const auto* text = std::get_if<QString>(&part.value)) {
            context.append(*text, part.name);
        } else if (const auto* file = std::get_if<1>(&part.value)) {
            context.appendFile(file->data, part.name, file->fileName, file->contentType);
        } else {
            const auto& avatar = std::get<2>(part.value);
            appendAvatar(context, avatar.image, avatar.maxSize);
        }
    }
}

} // namespace VMSNetworking
