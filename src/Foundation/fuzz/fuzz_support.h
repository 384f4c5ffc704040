// What every fuzz target shares: how a broken promise stops the run, and how the input's bytes
// become text.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>

namespace fdn::fuzz {

// libFuzzer keeps the input that reached an abort as the run's artifact.
[[noreturn]] inline void fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

[[noreturn]] inline void fail(const char* what, const char* text)
{
    std::fprintf(stderr, "%s: %s\n", what, text);
    std::abort();
}

[[noreturn]] inline void fail(const char* what, const QByteArray& text)
{
    std::fprintf(stderr, "%s: %s\n", what, text.constData());
    std::abort();
}

[[noreturn]] inline void fail(const char* what, const QString& text)
{
    std::fprintf(stderr, "%s: %s\n", what, text.toUtf8().constData());
    std::abort();
}

// Raw bytes shown percent-encoded, so that NULs and control bytes stay readable.
[[noreturn]] inline void failWithBytes(const char* what, const QByteArray& input)
{
    fail(what, input.toPercentEncoding());
}

// UTF-8, or UTF-16LE after an FF FE mark, so that unpaired surrogates come in too.
inline QString decodeText(const uint8_t* data, size_t size)
{
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
        QString text((static_cast<qsizetype>(size) - 2) / 2, Qt::Uninitialized);
        for (qsizetype i = 0; i < text.size(); ++i)
            text[i] = QChar(char16_t(data[2 + 2 * i] | (data[3 + 2 * i] << 8)));
        return text;
    }
    return QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// Whether every string and key in `value` is valid UTF-16: a lone surrogate is written as '?',
// so only such values can be expected to read back unchanged.
inline bool wellFormed(const QJsonValue& value)
{
    if (value.isString())
        return value.toString().isValidUtf16();
    if (value.isArray()) {
        for (const QJsonValue& item : value.toArray())
            if (!wellFormed(item))
                return false;
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            if (!it.key().isValidUtf16() || !wellFormed(it.value()))
                return false;
    }
    return true;
}

// " +12 ", "12": the whole number the text is, when it is one that fits in 64 bits. As
// QByteArray's number conversions read it, the text ends at a NUL.
inline std::optional<qint64> plainNumber(const QByteArray& text)
{
    const qsizetype nul = text.indexOf('\0');
    QByteArray digits = (nul < 0 ? text : text.left(nul)).trimmed();
    if (digits.startsWith('+'))
        digits.remove(0, 1);
    if (digits.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        if (value > (std::numeric_limits<qint64>::max() - (c - '0')) / 10)
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace fdn::fuzz
