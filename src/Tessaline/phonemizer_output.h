// What the phonemizer front hands to synthesis: the phoneme string of one text, its words, and per
// word a half-open range into the phoneme string and into the text. Also a value holder that
// serializes every read and write.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>
#include <vector>

namespace Tessaline {

// Half-open [lowerBound, upperBound).
struct IntRange
{
    qint64 lowerBound = 0;
    qint64 upperBound = 0;
    qint64 count() const { return upperBound - lowerBound; }
    friend bool operator==(const IntRange&, const IntRange&) = default;
};

struct PhonemizerOutput
{
    QString phonemes;
    std::vector<IntRange> phonemeBoundaries;
    QStringList words;
    std::vector<IntRange> wordBoundaries;

    friend bool operator==(const PhonemizerOutput&, const PhonemizerOutput&) = default;

    // One JSON object: "phonemes", "phonemeWordBoundaries", "words", "wordBoundaries", in this
    // order; each range as [lowerBound, upperBound].
    QByteArray toJson() const;
    // Nothing when a member is missing, has the wrong type, or a range runs backwards; members
    // with other names are ignored.
    static std::optional<PhonemizerOutput> fromJson(const QByteArray& json);
};

// Every read copies and every write replaces under the holder's own lock, so a reader never sees a
// half-written value. A read followed by a write is not atomic as a pair.
template<typename T>
class ThreadSafeProperty
{
public:
    explicit ThreadSafeProperty(T initial) : m_value(std::move(initial)) {}

    T value() const
    {
        std::lock_guard lock(m_lock);
        return m_value;
    }
    void setValue(T value)
    {
        std::lock_guard lock(m_lock);
        m_value = std::move(value);
    }

private:
    mutable std::mutex m_lock;
    T m_value;
};

} // namespace Tessaline
