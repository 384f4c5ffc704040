#pragma once
// The text styles on the QML side: `VRLTextStyle.size3Regular` is an object with `font`,
// `monospacedFont`, `lineSpacing`, `size` and `lineHeight`; VRLText applies one.

#include <QQmlEngine>
#include <QQmlPropertyMap>
#include <QtQml/qqmlregistration.h>

namespace VRLDesignKit {

class QmlTextStyles : public QQmlPropertyMap
{
    Q_OBJECT
    QML_NAMED_ELEMENT(VRLTextStyle)
    QML_SINGLETON

public:
    explicit QmlTextStyles(QObject* parent = nullptr);
    static QmlTextStyles* create(QQmlEngine* engine, QJSEngine* scriptEngine);

protected:
    QVariant updateValue(const QString& key, const QVariant& input) override;
};

} // namespace VRLDesignKit
