#include "VRLDesignKit/qml_text_styles.h"

#include "VRLDesignKit/typography.h"

namespace VRLDesignKit {

QmlTextStyles::QmlTextStyles(QObject* parent) : QQmlPropertyMap(this, parent)
{
    QVariantHash values;
    for (const NamedTextStyle& named : textStyles()) {
        const TextStyle& style = named.style;
        QVariantMap entry;
        entry.insert(QStringLiteral("name"), QString::fromUtf16(named.name));
        entry.insert(QStringLiteral("font"), textFont(style, false));
        entry.insert(QStringLiteral("monospacedFont"), textFont(style, true));
        entry.insert(QStringLiteral("lineSpacing"), lineSpacing(style, referenceMetrics(style)));
        entry.insert(QStringLiteral("size"), style.size);
        entry.insert(QStringLiteral("lineHeight"), style.lineHeight);
        values.insert(QString::fromUtf16(named.name), entry);
    }
    insert(values);
}

QmlTextStyles* QmlTextStyles::create(QQmlEngine*, QJSEngine*)
{
    return new QmlTextStyles;
}

QVariant QmlTextStyles::updateValue(const QString& key, const QVariant&)
{
    return value(key);
}

} // namespace VRLDesignKit
