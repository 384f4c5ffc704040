#include "AppUI/Controls/keyboard_keys.h"

#include <array>

namespace AppUI {

namespace {

using enum KeyboardKeyID;

// clang-format off
constexpr std::array<KeyboardKeyID, 65> allIDs = {
    grave, num1, num2, num3, num4, num5, num6, num7, num8, num9, num0, minus, equal, deleteKey, tab,
    q, w, e, r, t, y, u, i, o, p, bracketLeft, bracketRight, backslash, capsLock,
    a, s, d, f, g, h, j, k, l, semicolon, quote, returnKey, shiftLeft,
    z, x, c, v, b, n, m, comma, period, slash, shiftRight,
    fn, controlLeft, optionLeft, commandLeft, space, commandRight, optionRight, controlRight,
    arrowLeft, arrowUp, arrowDown, arrowRight,
};

constexpr std::array<const char16_t*, 65> rawNames = {
    u"grave", u"num1", u"num2", u"num3", u"num4", u"num5", u"num6", u"num7", u"num8", u"num9", u"num0",
    u"minus", u"equal", u"delete", u"tab", u"q", u"w", u"e", u"r", u"t", u"y", u"u", u"i", u"o", u"p",
    u"bracketLeft", u"bracketRight", u"backslash", u"capsLock", u"a", u"s", u"d", u"f", u"g", u"h", u"j",
    u"k", u"l", u"semicolon", u"quote", u"returnKey", u"shiftLeft", u"z", u"x", u"c", u"v", u"b", u"n",
    u"m", u"comma", u"period", u"slash", u"shiftRight", u"fn", u"controlLeft", u"optionLeft",
    u"commandLeft", u"space", u"commandRight", u"optionRight", u"controlRight", u"arrowLeft", u"arrowUp",
    u"arrowDown", u"arrowRight",
};
// clang-format on

struct ShortcutCap
{
    const char16_t* key;
    KeyboardKeyID id;
    const char16_t* bottomLabel;
    double widthUnits;
    KeyLayoutStyle style;
};

// First match wins; anything else is an ordinary one-unit key showing its own text.
constexpr std::array<ShortcutCap, 10> shortcutCaps = {{
    {u"fn", fn, u"globe", 1.0, KeyLayoutStyle::modifierWithSymbol},
    {u"⌥", optionLeft, u"option", 1.0, KeyLayoutStyle::modifierWithSymbol},
    {u"⌘", commandLeft, u"command", 1.2, KeyLayoutStyle::modifierWithSymbol},
    {u"⌃", controlLeft, u"control", 1.2, KeyLayoutStyle::modifierWithSymbol},
    {u"⇧", shiftLeft, u"shift", 1.2, KeyLayoutStyle::modifierWithSymbol},
    {u"⌥ →", optionRight, u"option", 1.5, KeyLayoutStyle::modifierWithSymbol},
    {u"⌘ →", commandRight, u"command", 1.5, KeyLayoutStyle::modifierWithSymbol},
    {u"⌃ →", controlRight, u"control", 1.5, KeyLayoutStyle::modifierWithSymbol},
    {u"⇧ →", shiftRight, u"shift", 1.5, KeyLayoutStyle::modifierWithSymbol},
    {u"Space", space, nullptr, 2.0, KeyLayoutStyle::centered},
}};

std::optional<QString> text(const char16_t* s)
{
    if (!s)
        return std::nullopt;
    return QString::fromUtf16(s);
}

KeyboardKeyData dual(KeyboardKeyID id, const char16_t* top, const char16_t* bottom)
{
    return {id, text(top), std::nullopt, text(bottom), 1, 1, KeyLayoutStyle::dualLabel};
}

KeyboardKeyData modifier(KeyboardKeyID id, const char16_t* symbol, const char16_t* bottom, double width)
{
    return {id, std::nullopt, text(symbol), text(bottom), width, 1, KeyLayoutStyle::modifierWithSymbol};
}

KeyboardKeyData letter(KeyboardKeyID id, double height = 1)
{
    return {id, std::nullopt, rawValue(id).toUpper(), std::nullopt, 1, height, KeyLayoutStyle::centered};
}

KeyboardKeyData glyph(KeyboardKeyID id, const char16_t* symbol, double height = 1)
{
    return {id, std::nullopt, text(symbol), std::nullopt, 1, height, KeyLayoutStyle::centered};
}

QList<QList<KeyboardKeyData>> buildRows()
{
    QList<QList<KeyboardKeyData>> rows;
    rows.append({dual(grave, u"~", u"`"), dual(num1, u"!", u"1"), dual(num2, u"@", u"2"), dual(num3, u"#", u"3"),
                 dual(num4, u"$", u"4"), dual(num5, u"%", u"5"), dual(num6, u"^", u"6"), dual(num7, u"&", u"7"),
                 dual(num8, u"*", u"8"), dual(num9, u"(", u"9"), dual(num0, u")", u"0"), dual(minus, u"_", u"-"),
                 dual(equal, u"+", u"="), modifier(deleteKey, u"⌫", u"delete", 1.5)});
    QList<KeyboardKeyData> row2{modifier(tab, u"⇥", u"tab", 1.5)};
    for (KeyboardKeyID id : {q, w, e, r, t, y, u, i, o, p})
        row2.append(letter(id));
    row2 += {dual(bracketLeft, u"{", u"["), dual(bracketRight, u"}", u"]"), dual(backslash, u"|", u"\\")};
    rows.append(row2);
    QList<KeyboardKeyData> row3{modifier(capsLock, nullptr, u"caps lock", 1.8)};
    for (KeyboardKeyID id : {a, s, d, f, g, h, j, k, l})
        row3.append(letter(id));
    row3 += {dual(semicolon, u":", u";"), dual(quote, u"\"", u"'"), modifier(returnKey, u"↩", u"return", 1.8)};
    rows.append(row3);
    QList<KeyboardKeyData> row4{modifier(shiftLeft, u"⇧", u"shift", 2.35)};
    for (KeyboardKeyID id : {z, x, c, v, b, n, m})
        row4.append(letter(id));
    row4 += {dual(comma, u"<", u","), dual(period, u">", u"."), dual(slash, u"?", u"/"),
             modifier(shiftRight, u"⇧", u"shift", 2.35)};
    rows.append(row4);
    rows.append({modifier(fn, u"fn", u"globe", 1),
                 modifier(controlLeft, u"⌃", u"control", 1),
                 modifier(optionLeft, u"⌥", u"option", 1.25),
                 modifier(commandLeft, u"⌘", u"command", 1.25),
                 {space, std::nullopt, std::nullopt, std::nullopt, 5.3, 1, KeyLayoutStyle::centered},
                 modifier(commandRight, u"⌘", u"command", 1.25),
                 modifier(optionRight, u"⌥", u"option", 1.25),
                 glyph(arrowLeft, u"◂"),
                 glyph(arrowUp, u"▴", 0.48),
                 glyph(arrowDown, u"▾", 0.48),
                 glyph(arrowRight, u"▸")});
    return rows;
}

QString styleName(KeyLayoutStyle style)
{
    switch (style) {
    case KeyLayoutStyle::centered:
        return QStringLiteral("centered");
    case KeyLayoutStyle::modifierWithSymbol:
        return QStringLiteral("modifierWithSymbol");
    case KeyLayoutStyle::dualLabel:
        return QStringLiteral("dualLabel");
    }
    return {};
}

} // namespace

std::span<const KeyboardKeyID> allKeyboardKeyIDs()
{
    return allIDs;
}

QString rawValue(KeyboardKeyID id)
{
    return QString::fromUtf16(rawNames[static_cast<std::size_t>(id)]);
}

std::optional<KeyboardKeyID> keyboardKeyIDFromRawValue(const QString& raw)
{
    for (std::size_t index = 0; index < rawNames.size(); ++index)
        if (raw == QStringView(rawNames[index]))
            return allIDs[index];
    return std::nullopt;
}

KeyboardKeyData keyDataForDisplayString(const QString& key)
{
    for (const ShortcutCap& cap : shortcutCaps)
        if (key == QStringView(cap.key))
            return {cap.id, std::nullopt, key, text(cap.bottomLabel), cap.widthUnits, 1, cap.style};
    return {KeyboardKeyID::a, std::nullopt, key, std::nullopt, 1, 1, KeyLayoutStyle::centered};
}

const QList<QList<KeyboardKeyData>>& keyboardLayoutRows()
{
    static const QList<QList<KeyboardKeyData>> rows = buildRows();
    return rows;
}

double keyCapExtent(double keySize, double gap, double units)
{
    return keySize * units + gap * (units - 1);
}

QVariantMap toVariant(const KeyboardKeyData& data)
{
    return {
        {QStringLiteral("keyID"), rawValue(data.keyID)},
        {QStringLiteral("topLabel"), data.topLabel.value_or(QString())},
        {QStringLiteral("symbol"), data.symbol.value_or(QString())},
        {QStringLiteral("bottomLabel"), data.bottomLabel.value_or(QString())},
        {QStringLiteral("widthUnits"), data.widthUnits},
        {QStringLiteral("heightUnits"), data.heightUnits},
        {QStringLiteral("layoutStyle"), styleName(data.layoutStyle)},
    };
}

QVariantList QmlKeyboardKeys::rows() const
{
    QVariantList rows;
    for (const auto& row : keyboardLayoutRows()) {
        QVariantList keys;
        for (const KeyboardKeyData& key : row)
            keys.append(toVariant(key));
        rows.append(QVariant(keys));
    }
    return rows;
}

} // namespace AppUI
