#pragma once
// The QML side of the colours and the appearance: `VRLColor.textPrimary`, ... re-evaluated on
// every appearance change, and `VRLAppearance` itself.

#include "VRLDesignKit/appearance.h"

#include <QColor>
#include <QQmlEngine>
#include <QQmlPropertyMap>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace VRLDesignKit {

class QmlColors : public QQmlPropertyMap
{
    Q_OBJECT
    QML_NAMED_ELEMENT(VRLColor)
    QML_SINGLETON

public:
    explicit QmlColors(Appearance& appearance, QObject* parent = nullptr);
    static QmlColors* create(QQmlEngine* engine, QJSEngine* scriptEngine);

    // The colour of that name, undefined for a name the kit does not hold.
    Q_INVOKABLE QVariant fromRawName(const QString& name) const;
    // "#RRGGBB" or "AARRGGBB" (opaque black for anything else).
    Q_INVOKABLE static QColor fromHex(const QString& text);

protected:
    QVariant updateValue(const QString& key, const QVariant& input) override;

private:
    void refresh();

    Appearance& m_appearance;
};

struct QmlAppearance
{
    Q_GADGET
    QML_FOREIGN(VRLDesignKit::Appearance)
    QML_NAMED_ELEMENT(VRLAppearance)
    QML_SINGLETON

public:
    static Appearance* create(QQmlEngine* engine, QJSEngine* scriptEngine);
};

} // namespace VRLDesignKit
