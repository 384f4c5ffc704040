#include "VRLDesignKit/legacy_colors.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace VRLDesignKit {
namespace {

struct Row
{
    const char16_t* name;
    std::uint32_t rgb;
};

constexpr std::array<Row, oldTokenCount> legacy = {{
    {u"glass0", 0xFEFFFF},       {u"glass0p", 0xE2EBF3},     {u"glass1", 0xFCFEFE},       {u"glass1p", 0xDDE4EA},
    {u"glass200", 0xF1F4F9},     {u"glass250", 0xF1F4F9},    {u"glass200p", 0xD4DDED},    {u"glass202", 0xF1F4FA},
    {u"glass300", 0xE4EAF1},     {u"glass300p", 0xC9CED4},   {u"glass300L", 0xE4EAF1},    {u"glass350", 0xAFB9C8},
    {u"glass375", 0xAFB9C8},     {u"glass400", 0x8791A0},    {u"glass475", 0x54545C},     {u"glass500", 0x587393},
    {u"glass600", 0x373737},     {u"glass600p", 0x646464},   {u"glass700", 0x1E1E1E},     {u"glass700p", 0x383838},
    {u"glass750", 0x1E1E1E},     {u"glass800", 0x111112},    {u"glass800p", 0x2F2F32},    {u"glass900", 0x050A0F},
    {u"glass901", 0x000000},     {u"glass901p", 0x37373C},   {u"glass902", 0x000001},     {u"electric200", 0xEEEEFF},
    {u"electric200p", 0xCED1FF}, {u"electric250", 0x91CDFF}, {u"electric250p", 0x73A0C8}, {u"electric300", 0x5F9BF0},
    {u"electric300p", 0x4B78BE}, {u"electric350", 0x6B78FC}, {u"electric350p", 0x6870CC}, {u"electric400", 0x2137FC},
    {u"electric400p", 0x1A2BC5}, {u"electric500", 0x283750}, {u"electric500p", 0x556478}, {u"red200", 0xFFE8E8},
    {u"red300", 0xFF463C},       {u"red400", 0xFA0F19},      {u"red500", 0x5F2323},       {u"yellow200", 0xFFEED3},
    {u"yellow300", 0xFFD70A},    {u"yellow400", 0xFF9500},   {u"yellow500", 0x5A4015},    {u"green200", 0xD9FBDD},
    {u"green300", 0x30D158},     {u"green300p", 0x28A546},   {u"green400", 0x0FA51E},     {u"green400p", 0x0C8418},
    {u"green500", 0x1E5028},     {u"hglt200", 0xE7E5FF},     {u"hglt300", 0xB4BEFF},      {u"hglt400", 0x3A72E0},
    {u"hglt500", 0x374B64},      {u"dsbl200", 0xE4E7EC},     {u"dsbl300", 0xB3BDCA},      {u"dsbl400", 0x828282},
    {u"dsbl500", 0x414146},      {u"white8", 0xFFFFFF},      {u"white24", 0xFFFFFF},      {u"white40", 0xFFFFFF},
    {u"white48", 0xFFFFFF},      {u"white80", 0xFFFFFF},     {u"white100", 0xFFFFFF},     {u"black30", 0x000000},
    {u"black100", 0x000000},     {u"darkBg88", 0x252525},    {u"darkBg100", 0x252525},    {u"gray100", 0x1E1E1F},
    {u"glass100", 0xF8FAFC},     {u"electric100", 0xF5F6FF}, {u"electric600", 0x021194},  {u"electric700", 0x020C65},
    {u"green100", 0xF6FEF7},     {u"yellow100", 0xFFFBF5},
}};

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// The leading run of hexadecimal digits, after an optional 0x or 0X; an overflow saturates.
std::optional<std::uint64_t> scanHex(QStringView text)
{
    qsizetype i = 0;
    if (text.size() >= 3 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X') && hexDigit(text[2]) >= 0)
        i = 2;
    std::uint64_t value = 0;
    bool any = false;
    for (; i < text.size(); ++i) {
        const int digit = hexDigit(text[i]);
        if (digit < 0)
            break;
        any = true;
        if (value > (std::numeric_limits<std::uint64_t>::max() >> 4))
            value = std::numeric_limits<std::uint64_t>::max();
        else
            value = (value << 4) | std::uint64_t(digit);
    }
    if (!any)
        return std::nullopt;
    return value;
}

double channel(std::uint64_t packed, int shift)
{
    return double((packed >> shift) & 0xFF) / 255.0;
}

} // namespace

QColor oldTokenColor(OldToken token)
{
    return colorFromHex(legacy[static_cast<std::size_t>(token)].rgb, 1.0);
}

QString oldTokenName(OldToken token)
{
    return QString::fromUtf16(legacy[static_cast<std::size_t>(token)].name);
}

std::optional<OldToken> oldTokenFromName(QStringView name)
{
    for (std::size_t i = 0; i < legacy.size(); ++i) {
        if (name == QStringView(legacy[i].name))
            return static_cast<OldToken>(i);
    }
    return std::nullopt;
}

QColor colorFromHex(std::uint64_t packed, double alpha)
{
    QColor color = QColor::fromRgbF(float(channel(packed, 16)), float(channel(packed, 8)), float(channel(packed, 0)));
    // A NaN or out-of-range alpha would be refused by QColor: keep it inside 0...1.
    color.setAlphaF(std::isfinite(alpha) ? float(std::clamp(alpha, 0.0, 1.0)) : 1.0f);
    return color;
}

QColor colorFromHexText(QStringView text)
{
    QStringView body = text.trimmed();
    if (body.startsWith(u'#'))
        body = body.mid(1);
    const std::optional<std::uint64_t> number = scanHex(body);
    if (!number)
        return QColor(0, 0, 0);
    if (body.size() == 8)
        return colorFromHex(*number, channel(*number, 24));
    if (body.size() == 6)
        return colorFromHex(*number, 1.0);
    return QColor(0, 0, 0);
}

} // namespace VRLDesignKit
