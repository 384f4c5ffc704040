#include "VRLDesignKit/qml_colors.h"

#include "VRLDesignKit/engine_appearance.h"
#include "VRLDesignKit/fixed_colors.h"
#include "VRLDesignKit/legacy_colors.h"
#include "VRLDesignKit/named_colors.h"

#include <QJSEngine>

namespace VRLDesignKit {

QmlColors::QmlColors(Appearance& appearance, QObject* parent) : QQmlPropertyMap(this, parent), m_appearance(appearance)
{
    refresh();
    connect(&appearance, &Appearance::changed, this, &QmlColors::refresh);
}

QmlColors* QmlColors::create(QQmlEngine* engine, QJSEngine*)
{
    return new QmlColors(engineAppearance(*engine));
}

QVariant QmlColors::fromRawName(const QString& name) const
{
    const std::optional<QColor> color = colorFromRawName(name, m_appearance.name());
    return color ? QVariant(*color) : QVariant();
}

QColor QmlColors::fromHex(const QString& text)
{
    return colorFromHexText(text);
}

// The colours are constants: QML never writes them.
QVariant QmlColors::updateValue(const QString& key, const QVariant&)
{
    return value(key);
}

void QmlColors::refresh()
{
    const QString appearance = m_appearance.name();
    QVariantHash values;
    forEachQmlColor(appearance,
                    [&values](QStringView name, const QColor& color) { values.insert(name.toString(), color); });
    QVariantMap deprecated;
    for (const FixedColor& color : deprecatedColors()) {
        if (color.qmlTwin)
            deprecated.insert(QString::fromUtf16(color.name), colorOf(color));
    }
    values.insert(QStringLiteral("deprecated"), deprecated);
    insert(values);
}

Appearance* QmlAppearance::create(QQmlEngine* engine, QJSEngine*)
{
    Appearance* appearance = &engineAppearance(*engine);
    QJSEngine::setObjectOwnership(appearance, QJSEngine::CppOwnership);
    return appearance;
}

} // namespace VRLDesignKit
