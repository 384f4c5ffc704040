#pragma once

// The store's optional reporting port; the source text is always "VMS".

#include <QString>
#include <QVariantMap>

#include <optional>

namespace vms {

class VMSStoreLogging
{
public:
    virtual ~VMSStoreLogging() = default;
    virtual void info(const QString& message, const QVariantMap& metadata, const std::optional<QString>& detail,
                      const QString& source) = 0;
    virtual void error(const QString& message, const QVariantMap& metadata, const std::optional<QString>& detail,
                       const QString& source) = 0;
};

} // namespace vms
