#include "Analytics/analytics_session_values.h"

#include <QUuid>

namespace vorela {

const QString VendorIdentity::defaultsKey = QStringLiteral("com.vorela.analytics.vendorId");

QString analyticsEventName(const QString& snakeCase)
{
    QString name = snakeCase;
    name.replace(QLatin1Char('_'), QLatin1Char(' '));
    bool wordStart = true;
    for (QChar& c : name) {
        if (c.isSpace()) {
            wordStart = true;
            continue;
        }
        c = wordStart ? c.toUpper() : c.toLower();
        wordStart = false;
    }
    return name;
}

QString analyticsEventName(AppAnalyticsEvent event)
{
    return analyticsEventName(fdn::rawValue(event));
}

VendorIdentity VendorIdentity::loadOrCreate(fdn::UserDefaults& defaults)
{
    if (const std::optional<QString> stored = defaults.string(defaultsKey))
        return VendorIdentity{*stored, false};
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    defaults.set(defaultsKey, id);
    return VendorIdentity{id, true};
}

} // namespace vorela
