#pragma once
// The QML side of the small views: `VRLShadow.shadow2` (two layers of
// { opacity, radius, x, y }), the skeleton's model and the popover and sheet helpers.

#include "VRLDesignKit/button_style.h"
#include "VRLDesignKit/view_options.h"

#include <QObject>
#include <QQmlEngine>
#include <QSizeF>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace VRLDesignKit {

class QmlShadows : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(VRLShadow)
    QML_SINGLETON
    Q_PROPERTY(QVariantList shadow1 READ shadow1 CONSTANT)
    Q_PROPERTY(QVariantList shadow2 READ shadow2 CONSTANT)
    Q_PROPERTY(QVariantList shadow3 READ shadow3 CONSTANT)
    Q_PROPERTY(QVariantList shadow4 READ shadow4 CONSTANT)

public:
    using QObject::QObject;
    static QVariantList layers(Shadow shadow);
    QVariantList shadow1() const { return layers(Shadow::shadow1); }
    QVariantList shadow2() const { return layers(Shadow::shadow2); }
    QVariantList shadow3() const { return layers(Shadow::shadow3); }
    QVariantList shadow4() const { return layers(Shadow::shadow4); }
};

class QmlSkeletonModel : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(VRLSkeletonModel)
    // undefined (or not a number): as many bars as fit
    Q_PROPERTY(QVariant lines READ lines WRITE setLines NOTIFY changed)
    Q_PROPERTY(int fallbackLines READ fallbackLines WRITE setFallbackLines NOTIFY changed)
    Q_PROPERTY(double barHeight READ barHeight WRITE setBarHeight NOTIFY changed)
    Q_PROPERTY(double barSpacing READ barSpacing WRITE setBarSpacing NOTIFY changed)
    Q_PROPERTY(double offeredHeight READ offeredHeight WRITE setOfferedHeight NOTIFY barCountChanged)
    Q_PROPERTY(int barCount READ barCount NOTIFY barCountChanged)
    Q_PROPERTY(double idealHeight READ idealHeight NOTIFY changed)

public:
    using QObject::QObject;

    QVariant lines() const { return m_lines; }
    void setLines(const QVariant& lines);
    int fallbackLines() const { return layout().fallbackLines(); }
    void setFallbackLines(int lines);
    double barHeight() const { return m_barHeight; }
    void setBarHeight(double height);
    double barSpacing() const { return m_barSpacing; }
    void setBarSpacing(double spacing);
    double offeredHeight() const { return m_offeredHeight; }
    void setOfferedHeight(double height);
    int barCount() const { return layout().barCount(m_offeredHeight); }
    double idealHeight() const { return layout().idealHeight(); }

    Q_INVOKABLE static double widthRatio(int index, int count) { return SkeletonLayout::widthRatio(index, count); }
    Q_INVOKABLE static double opacity(bool reduceMotion, bool pulse)
    {
        return SkeletonLayout::opacity(reduceMotion, pulse);
    }

Q_SIGNALS:
    void changed();
    // Apart from changed(): the height offered follows the ideal height, which must not follow it.
    void barCountChanged();

private:
    SkeletonLayout layout() const;

    QVariant m_lines;
    int m_fallbackLines = 2;
    double m_barHeight = 14;
    double m_barSpacing = 6;
    double m_offeredHeight = 0;
};

class QmlViewOptions : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(VRLViewOptions)
    QML_SINGLETON

public:
    using QObject::QObject;
    // popoverSize and popoverIdealSize as { width, height }, either axis optional.
    Q_INVOKABLE static QSizeF popoverContentSize(const QVariant& fixed, const QVariant& ideal, QSizeF fallback);
};

} // namespace VRLDesignKit

namespace VRLDesignKit {

// The look of VRLButton for its variation and state.
class QmlButtonStyle : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(VRLButtonStyleModel)
    // "primary", "secondary", "tertiary" or "custom"; anything else is primary.
    Q_PROPERTY(QString variation MEMBER m_variation NOTIFY changed)
    Q_PROPERTY(bool borderless MEMBER m_borderless NOTIFY changed)
    // For "custom": backgroundEnabled, backgroundPressed, backgroundDisabled, foregroundEnabled,
    // foregroundPressed, foregroundDisabled, backgroundCornerRadius, borderWidth, defaultTextStyle.
    Q_PROPERTY(QVariantMap custom MEMBER m_custom NOTIFY changed)
    Q_PROPERTY(bool enabled MEMBER m_enabled NOTIFY changed)
    Q_PROPERTY(bool pressed MEMBER m_pressed NOTIFY changed)
    Q_PROPERTY(QColor background READ background NOTIFY changed)
    Q_PROPERTY(QColor foreground READ foreground NOTIFY changed)
    Q_PROPERTY(double clipRadius READ clipRadius NOTIFY changed)
    Q_PROPERTY(bool clipped READ clipped NOTIFY changed)
    Q_PROPERTY(double borderWidth READ borderWidth NOTIFY changed)
    Q_PROPERTY(double borderRadius READ borderRadius NOTIFY changed)
    Q_PROPERTY(QString textStyle READ textStyle NOTIFY changed)

public:
    using QObject::QObject;

    QColor background() const { return look().background; }
    QColor foreground() const { return look().foreground; }
    bool clipped() const { return look().clipRadius.has_value(); }
    double clipRadius() const { return look().clipRadius.value_or(0); }
    double borderWidth() const;
    double borderRadius() const;
    QString textStyle() const { return look().textStyle; }

Q_SIGNALS:
    void changed();

private:
    ButtonLook look() const;

    QString m_variation = QStringLiteral("primary");
    bool m_borderless = false;
    QVariantMap m_custom;
    bool m_enabled = true;
    bool m_pressed = false;
};

} // namespace VRLDesignKit
