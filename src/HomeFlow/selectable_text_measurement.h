#pragma once
// Heights of the rows' read-only session text, measured with the layout the text view uses
// (plain text, the one font, wrapped at word boundaries or anywhere, no margins), so a row knows
// its height before its text view exists. Two process-wide caches keep the results; they may be
// read and written from any thread, and never hold their lock while text is laid out.

#include <QFont>
#include <QHash>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <cstddef>
#include <mutex>

namespace HomeFlow {

// A cache that empties itself completely when a store finds it full: no ageing, no eviction
// order, the cheapest bound on memory for heights that are cheap to measure again.
template<typename Key>
class TextMeasurementCache final
{
public:
    explicit TextMeasurementCache(qsizetype capacity) : m_capacity(capacity) {}

    std::optional<double> cachedValue(const Key& key) const
    {
        const std::lock_guard lock(m_mutex);
        const auto found = m_storage.constFind(key);
        if (found == m_storage.constEnd())
            return std::nullopt;
        return *found;
    }

    void store(double height, const Key& key)
    {
        const std::lock_guard lock(m_mutex);
        if (!m_storage.isEmpty() && m_storage.size() >= m_capacity)
            m_storage.clear();
        m_storage.insert(key, height);
    }

    qsizetype count() const
    {
        const std::lock_guard lock(m_mutex);
        return m_storage.size();
    }
    qsizetype capacity() const { return m_capacity; }
    void clear()
    {
        const std::lock_guard lock(m_mutex);
        m_storage.clear();
    }

private:
    mutable std::mutex m_mutex;
    QHash<Key, double> m_storage;
    const qsizetype m_capacity;
};

struct TextHeightKey
{
    QString text;
    double width = 0;
    QFont font;
    bool operator==(const TextHeightKey& other) const
    {
        return width == other.width && text == other.text && font == other.font;
    }
};
size_t qHash(const TextHeightKey& key, size_t seed = 0) noexcept;

struct FontKey
{
    QFont font;
    bool operator==(const FontKey& other) const { return font == other.font; }
};
size_t qHash(const FontKey& key, size_t seed = 0) noexcept;

namespace SelectableTextMeasurement {

inline constexpr qsizetype heightCacheCapacity = 512;
inline constexpr qsizetype lineHeightCacheCapacity = 64;

// Uncached: lays the text out at `width`; an empty text is 0. Not rounded.
double measureTextHeight(const QString& text, const QFont& font, double width);
// Through the height cache, rounded up to a whole point.
double measuredHeight(const QString& text, const QFont& font, double width);
// The laid-out height of "A", through the line-height cache; not rounded.
double lineHeight(const QFont& font);
// The first `limit` user-perceived characters (grapheme clusters): a cut never splits an emoji
// sequence, a flag or a base from its combining marks. The whole text when it has no more.
QString leadingCharacters(const QString& text, qsizetype limit);

TextMeasurementCache<TextHeightKey>& heightCache();
TextMeasurementCache<FontKey>& lineHeightCache();

} // namespace SelectableTextMeasurement

// The measurements for the page's QML: `HomeTextMeasure.measuredHeight(text, font, width)`.
class HomeTextMeasure final : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // -1 when the width offers no layout (absent, not positive, NaN or unbounded).
    Q_INVOKABLE double measuredHeight(const QString& text, const QFont& font, double width) const;
    Q_INVOKABLE double lineHeight(const QFont& font) const;
    Q_INVOKABLE QString leadingCharacters(const QString& text, int limit) const;
};

// Copies outside text as text/plain only (the text edit's own copy adds rich text).
class HomeClipboard final : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    Q_INVOKABLE static void setText(const QString& text);
};

} // namespace HomeFlow
