// Renders a value as "<private>" (or as a short digest) instead of its content.
#pragma once

#include "LoggingSupport/logging_configuration.h"

#include <QString>

#include <functional>
#include <type_traits>
#include <utility>

namespace LoggingSupport {

// "sha256:" and the first 16 hexadecimal digits of the SHA-256 of the UTF-8 text.
QString shortDigest(const QString& text);

template<typename T>
class Redacted
{
public:
    enum class Kind { raw, hashed };

    Redacted(T value, std::function<QString(const T&)> renderer)
        : m_value(std::move(value))
        , m_renderer(std::move(renderer))
        , m_kind(Kind::raw)
    {
    }

    // For values with a textual description: numbers and text.
    explicit Redacted(T value) requires(std::is_arithmetic_v<T> || std::is_convertible_v<const T&, QString>)
        : Redacted(std::move(value), [](const T& v) {
            if constexpr (std::is_arithmetic_v<T>)
                return QString::number(v);
            else
                return QString(v);
        })
    {
    }

    static Redacted hashing(const QString& text) requires std::is_same_v<T, QString>
    {
        Redacted result(text, [](const QString& v) { return shortDigest(v); });
        result.m_kind = Kind::hashed;
        return result;
    }

    const T& value() const { return m_value; }
    Kind kind() const { return m_kind; }

    QString description() const
    {
        if (m_kind == Kind::raw && LoggingConfiguration::isScrubbingEnabled())
            return QStringLiteral("<private>");
        return m_renderer(m_value);
    }
    QString unredacted() const { return m_renderer(m_value); }
    operator QString() const { return description(); }

private:
    T m_value;
    std::function<QString(const T&)> m_renderer;
    Kind m_kind;
};

} // namespace LoggingSupport
