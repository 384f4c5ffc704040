#pragma once

// One product-analytics property value: a scalar, or an object of scalars.

#include <QString>

#include <map>
#include <variant>

namespace vorela {

class AnalyticsValue
{
public:
    // Text, 64-bit integer, double or boolean; equal when case and payload are (NaN never is).
    class Scalar
    {
    public:
        using Storage = std::variant<QString, qint64, double, bool>;

        Scalar() : m_storage(QString()) {}
        Scalar(QString text) : m_storage(std::move(text)) {}
        Scalar(const char* text) : m_storage(QString::fromUtf8(text)) {}
        template<typename I>
        requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>) Scalar(I number)
            : m_storage(qint64(number))
        {
        }
        Scalar(double number) : m_storage(number) {}
        Scalar(bool flag) : m_storage(flag) {}

        const Storage& storage() const { return m_storage; }
        const QString* string() const { return std::get_if<QString>(&m_storage); }
        const qint64* integer() const { return std::get_if<qint64>(&m_storage); }
        const double* floating() const { return std::get_if<double>(&m_storage); }
        const bool* boolean() const { return std::get_if<bool>(&m_storage); }

        friend bool operator==(const Scalar& a, const Scalar& b) { return a.m_storage == b.m_storage; }

    private:
        Storage m_storage;
    };

    using Object = std::map<QString, Scalar>;
    using Storage = std::variant<QString, qint64, double, bool, Object>;

    AnalyticsValue() : m_storage(QString()) {}
    AnalyticsValue(QString text) : m_storage(std::move(text)) {}
    AnalyticsValue(const char* text) : m_storage(QString::fromUtf8(text)) {}
    template<typename I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>) AnalyticsValue(I number)
        : m_storage(qint64(number))
    {
    }
    AnalyticsValue(double number) : m_storage(number) {}
    AnalyticsValue(bool flag) : m_storage(flag) {}
    AnalyticsValue(Object object) : m_storage(std::move(object)) {}

    const Storage& storage() const { return m_storage; }
    const Object* object() const { return std::get_if<Object>(&m_storage); }

    friend bool operator==(const AnalyticsValue& a, const AnalyticsValue& b) { return a.m_storage == b.m_storage; }

private:
    Storage m_storage;
};

using AnalyticsScalars = std::map<QString, AnalyticsValue::Scalar>;

} // namespace vorela
