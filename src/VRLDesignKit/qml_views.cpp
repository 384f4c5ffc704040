#include "VRLDesignKit/qml_views.h"

#include "VRLDesignKit/application_accessible.h"

#include <QVariantMap>

#include <cmath>

namespace VRLDesignKit {

namespace {

// Every program that shows the kit's views gets what Qt 6.4 leaves out of its accessibility.
void installAccessibilityAtStart()
{
    installAccessibility();
}
Q_CONSTRUCTOR_FUNCTION(installAccessibilityAtStart)

std::optional<double> number(const QVariantMap& map, const QString& key)
{
    const QVariant value = map.value(key);
    bool ok = false;
    const double d = value.toDouble(&ok);
    if (!value.isValid() || value.isNull() || !ok || !std::isfinite(d))
        return std::nullopt;
    return d;
}

std::optional<OptionalSize> optionalSize(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    const QVariantMap map = value.toMap();
    return OptionalSize{number(map, QStringLiteral("width")), number(map, QStringLiteral("height"))};
}

} // namespace

QVariantList QmlShadows::layers(Shadow shadow)
{
    QVariantList result;
    for (const ShadowLayer& layer : shadowLayers(shadow)) {
        result.append(QVariantMap{{QStringLiteral("opacity"), layer.opacity},
                                  {QStringLiteral("radius"), layer.radius},
                                  {QStringLiteral("x"), layer.x},
                                  {QStringLiteral("y"), layer.y}});
    }
    return result;
}

void QmlSkeletonModel::setLines(const QVariant& lines)
{
    m_lines = lines;
    Q_EMIT changed();
    Q_EMIT barCountChanged();
}

void QmlSkeletonModel::setFallbackLines(int lines)
{
    m_fallbackLines = lines;
    Q_EMIT changed();
    Q_EMIT barCountChanged();
}

void QmlSkeletonModel::setBarHeight(double height)
{
    m_barHeight = height;
    Q_EMIT changed();
    Q_EMIT barCountChanged();
}

void QmlSkeletonModel::setBarSpacing(double spacing)
{
    m_barSpacing = spacing;
    Q_EMIT changed();
    Q_EMIT barCountChanged();
}

void QmlSkeletonModel::setOfferedHeight(double height)
{
    if (height == m_offeredHeight)
        return;
    m_offeredHeight = height;
    Q_EMIT barCountChanged();
}

SkeletonLayout QmlSkeletonModel::layout() const
{
    std::optional<int> lines;
    bool ok = false;
    const double requested = m_lines.toDouble(&ok);
    if (m_lines.isValid() && !m_lines.isNull() && ok && std::isfinite(requested))
        lines = int(std::clamp(requested, -1.0, 10000.0));
    return SkeletonLayout(lines, m_fallbackLines, m_barHeight, m_barSpacing);
}

QSizeF QmlViewOptions::popoverContentSize(const QVariant& fixed, const QVariant& ideal, QSizeF fallback)
{
    return VRLDesignKit::popoverContentSize(optionalSize(fixed), optionalSize(ideal), fallback);
}

} // namespace VRLDesignKit

namespace VRLDesignKit {

ButtonLook QmlButtonStyle::look() const
{
    ButtonVariation variation;
    if (m_variation == u"secondary") {
        variation.kind = ButtonVariation::Kind::secondary;
        variation.borderless = m_borderless;
    } else if (m_variation == u"tertiary") {
        variation.kind = ButtonVariation::Kind::tertiary;
    } else if (m_variation == u"custom") {
        variation.kind = ButtonVariation::Kind::custom;
        auto color = [this](const char* key) { return m_custom.value(QString::fromLatin1(key)).value<QColor>(); };
        auto number = [this](const char* key) {
            bool ok = false;
            const double d = m_custom.value(QString::fromLatin1(key)).toDouble(&ok);
            return ok && std::isfinite(d) ? d : 0.0;
        };
        CustomButtonLook& c = variation.custom;
        c.backgroundEnabled = color("backgroundEnabled");
        c.backgroundPressed = color("backgroundPressed");
        c.backgroundDisabled = color("backgroundDisabled");
        c.foregroundEnabled = color("foregroundEnabled");
        c.foregroundPressed = color("foregroundPressed");
        c.foregroundDisabled = color("foregroundDisabled");
        c.backgroundCornerRadius = number("backgroundCornerRadius");
        c.borderWidth = number("borderWidth");
        const QString style = m_custom.value(QStringLiteral("defaultTextStyle")).toString();
        if (!style.isEmpty())
            c.defaultTextStyle = style;
    }
    return buttonLook(variation, m_enabled, m_pressed);
}

double QmlButtonStyle::borderWidth() const
{
    const std::optional<ButtonBorder> border = look().border;
    return border ? border->width : 0;
}

double QmlButtonStyle::borderRadius() const
{
    const std::optional<ButtonBorder> border = look().border;
    return border ? border->radius : 0;
}

} // namespace VRLDesignKit
