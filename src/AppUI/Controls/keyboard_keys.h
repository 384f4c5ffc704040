#pragma once
// Key caps: the key ids, the record a cap draws from, the mapping of a shortcut's display
// strings to caps and the rows of the drawn keyboard. QML reads them through `KeyboardKeys`.

#include <QList>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <span>

namespace AppUI {

// clang-format off
enum class KeyboardKeyID {
    grave, num1, num2, num3, num4, num5, num6, num7, num8, num9, num0, minus, equal, deleteKey, tab,
    q, w, e, r, t, y, u, i, o, p, bracketLeft, bracketRight, backslash, capsLock,
    a, s, d, f, g, h, j, k, l, semicolon, quote, returnKey, shiftLeft,
    z, x, c, v, b, n, m, comma, period, slash, shiftRight,
    fn, controlLeft, optionLeft, commandLeft, space, commandRight, optionRight, controlRight,
    arrowLeft, arrowUp, arrowDown, arrowRight,
};
// clang-format on

// All 65 ids in declaration order.
std::span<const KeyboardKeyID> allKeyboardKeyIDs();
QString rawValue(KeyboardKeyID id);
std::optional<KeyboardKeyID> keyboardKeyIDFromRawValue(const QString& raw);

enum class KeyLayoutStyle { centered, modifierWithSymbol, dualLabel };
enum class KeyboardKeyStyle { solid, keycap };

struct KeyboardKeyData
{
    KeyboardKeyID keyID = KeyboardKeyID::a;
    std::optional<QString> topLabel;
    std::optional<QString> symbol;
    std::optional<QString> bottomLabel;
    double widthUnits = 1;
    double heightUnits = 1;
    KeyLayoutStyle layoutStyle = KeyLayoutStyle::centered;

    bool operator==(const KeyboardKeyData&) const = default;
};

// The cap a shortcut's display string shows as ("⌘", "⌥ →", "Space", any other text).
KeyboardKeyData keyDataForDisplayString(const QString& key);

// The five rows of the drawn keyboard, built once.
const QList<QList<KeyboardKeyData>>& keyboardLayoutRows();

// A cap's frame side: a key wider than one unit spans the gaps it covers.
double keyCapExtent(double keySize, double gap, double units);

// { keyID, topLabel, symbol, bottomLabel, widthUnits, heightUnits, layoutStyle } with absent
// texts as empty strings and the style as its case name.
QVariantMap toVariant(const KeyboardKeyData& data);

class QmlKeyboardKeys : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(KeyboardKeys)
    QML_SINGLETON
    Q_PROPERTY(QVariantList rows READ rows CONSTANT)

public:
    using QObject::QObject;

    QVariantList rows() const;
    Q_INVOKABLE QVariantMap keyData(const QString& key) const { return toVariant(keyDataForDisplayString(key)); }
    Q_INVOKABLE double extent(double keySize, double gap, double units) const
    {
        return keyCapExtent(keySize, gap, units);
    }
};

} // namespace AppUI
