// The name of one catalogue voice list and the key of the store's lists.
#pragma once

#include "Foundation/json.h"

#include <QString>

#include <optional>

namespace vms {

class VMSScope
{
public:
    enum class Kind { custom, defaultScope, onboarding, recommended };

    static VMSScope custom(QString rawValue) { return VMSScope(Kind::custom, std::move(rawValue)); }
    static VMSScope defaultScope();
    static VMSScope onboarding();
    static VMSScope recommended();
    // Never fails: any text without a named case is `custom`.
    static VMSScope fromRawValue(const QString& rawValue);

    Kind kind() const { return m_kind; }
    const QString& rawValue() const { return m_rawValue; }
    const QString& id() const { return m_rawValue; }

    // By raw value only: `custom` with "reader-app" equals `defaultScope`.
    bool operator==(const VMSScope& other) const { return m_rawValue == other.m_rawValue; }

private:
    VMSScope(Kind kind, QString rawValue) : m_kind(kind), m_rawValue(std::move(rawValue)) {}
    Kind m_kind;
    QString m_rawValue;
};

inline size_t qHash(const VMSScope& scope, size_t seed = 0)
{
    return qHash(scope.rawValue(), seed);
}

} // namespace vms

template<>
struct fdn::JsonCoding<vms::VMSScope>
{
    static QJsonValue encode(const vms::VMSScope& v, const JsonEncoder&) { return v.rawValue(); }
    static vms::VMSScope decode(const QJsonValue& v, const JsonDecoder& d)
    {
        return vms::VMSScope::fromRawValue(JsonCoding<QString>::decode(v, d));
    }
};
