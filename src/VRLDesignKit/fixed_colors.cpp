#include "VRLDesignKit/fixed_colors.h"

#include "VRLDesignKit/token.h"

#include <QMutex>

#include <array>

namespace VRLDesignKit {
namespace {

constexpr std::array<FixedColor, 49> fixedTable = {{
    {u"glass0", 30, 30, 30, 1, true},
    {u"glass0p", 56, 56, 56, 1, true},
    {u"glass1", 0, 0, 0, 1, true},
    {u"glass1p", 55, 55, 60, 1, true},
    {u"glass200", 17, 17, 18, 1, true},
    {u"glass250", 30, 30, 30, 1, true},
    {u"glass200p", 47, 47, 50, 1, true},
    {u"glass202", 0, 0, 1, 1, true},
    {u"glass300", 55, 55, 55, 1, true},
    {u"glass300p", 100, 100, 100, 1, true},
    {u"glass375", 84, 84, 92, 1, true},
    {u"glass400", 135, 145, 160, 1, true},
    {u"glass500", 175, 185, 200, 1, true},
    {u"glass600", 228, 234, 241, 1, true},
    {u"glass700", 254, 255, 255, 1, true},
    {u"glass700p", 226, 235, 243, 1, true},
    {u"glass800", 241, 244, 249, 1, true},
    {u"glass900", 5, 10, 15, 0.7, true},
    {u"electric200", 40, 55, 80, 1, true},
    {u"electric200p", 85, 100, 120, 1, true},
    {u"electric300", 95, 155, 240, 1, true},
    {u"electric350", 145, 205, 255, 1, true},
    {u"electric350p", 115, 160, 200, 1, true},
    {u"electric400", 95, 155, 240, 1, true},
    {u"electric400p", 75, 120, 190, 1, true},
    {u"red200", 95, 35, 35, 1, true},
    {u"red400", 255, 70, 60, 1, true},
    {u"yellow200", 90, 64, 21, 1, true},
    {u"yellow400", 255, 215, 10, 1, true},
    {u"green200", 30, 80, 40, 1, true},
    {u"green400", 48, 209, 88, 1, true},
    {u"green400p", 40, 165, 70, 1, false},
    {u"hglt200", 55, 75, 100, 1, true},
    {u"hglt300", 58, 114, 224, 1, true},
    {u"hglt400Mac", 58, 114, 224, 1, true},
    {u"hglt500Mac", 55, 75, 100, 1, true},
    {u"dsbl200", 65, 65, 70, 1, true},
    {u"dsbl300", 130, 130, 130, 1, true},
    {u"white8", 255, 255, 255, 0.08, true},
    {u"white24", 255, 255, 255, 0.24, true},
    {u"white40", 255, 255, 255, 0.4, true},
    {u"white48", 255, 255, 255, 0.48, true},
    {u"white80", 255, 255, 255, 0.8, true},
    {u"white100", 255, 255, 255, 1, true},
    {u"black30", 0, 0, 0, 0.3, true},
    {u"black100", 0, 0, 0, 1, true},
    {u"darkBg88", 37, 37, 37, 0.88, true},
    {u"darkBg100", 37, 37, 37, 1, true},
    {u"glass300L", 30, 30, 31, 1, false},
}};

constexpr std::array<FixedColor, 31> deprecatedTable = {{
    {u"glass0", 254, 255, 255, 1, false},      {u"glass100", 248, 250, 252, 1, true},
    {u"glass200", 241, 244, 249, 1, false},    {u"glass300", 228, 234, 241, 1, false},
    {u"glass350", 175, 185, 200, 1, true},     {u"glass400", 135, 145, 160, 1, false},
    {u"glass500", 88, 115, 147, 1, false},     {u"glass600", 55, 55, 55, 1, true},
    {u"glass700", 30, 30, 30, 1, false},       {u"glass800", 17, 17, 18, 1, true},
    {u"glass900", 5, 10, 15, 0.7, false},      {u"electric100", 245, 246, 255, 1, true},
    {u"electric200", 238, 238, 255, 1, false}, {u"electric250", 145, 205, 255, 1, true},
    {u"electric300", 95, 155, 240, 1, true},   {u"electric350", 107, 120, 252, 1, false},
    {u"electric400", 33, 55, 252, 1, false},   {u"electric500", 40, 55, 80, 1, true},
    {u"electric600", 2, 17, 148, 1, true},     {u"electric700", 2, 12, 101, 1, true},
    {u"green100", 246, 254, 247, 1, true},     {u"green200", 217, 251, 221, 1, false},
    {u"green300", 48, 209, 88, 1, true},       {u"green400", 15, 165, 30, 1, false},
    {u"red300", 255, 70, 60, 1, true},         {u"yellow100", 255, 251, 245, 1, true},
    {u"yellow200", 255, 238, 211, 1, false},   {u"yellow300", 255, 215, 10, 1, true},
    {u"yellow400", 255, 149, 0, 1, false},     {u"hglt400", 58, 114, 224, 1, false},
    {u"dsbl500", 65, 65, 70, 1, false},
}};

const FixedColor* find(std::span<const FixedColor> table, QStringView name)
{
    for (const FixedColor& color : table) {
        if (name == QStringView(color.name))
            return &color;
    }
    return nullptr;
}

struct Glass300LSlot
{
    QMutex mutex;
    QColor color{30, 30, 31};
};

Glass300LSlot& glass300LSlot()
{
    static Glass300LSlot slot;
    return slot;
}

bool isDarkByBestMatch(QStringView appearanceName)
{
    for (QStringView dark :
         {QStringView(AppearanceName::dark), QStringView(AppearanceName::vibrantDark),
          QStringView(AppearanceName::highContrastDark), QStringView(AppearanceName::highContrastVibrantDark)}) {
        if (appearanceName == dark)
            return true;
    }
    return false;
}

} // namespace

QColor colorOf(const FixedColor& color)
{
    QColor result = QColor::fromRgbF(float(color.red / 255.0), float(color.green / 255.0), float(color.blue / 255.0));
    result.setAlphaF(float(color.alpha));
    return result;
}

std::span<const FixedColor> fixedColors()
{
    return fixedTable;
}

const FixedColor* fixedColor(QStringView name)
{
    return find(fixedTable, name);
}

QColor glass300L()
{
    Glass300LSlot& slot = glass300LSlot();
    QMutexLocker lock(&slot.mutex);
    return slot.color;
}

void setGlass300L(const QColor& color)
{
    Glass300LSlot& slot = glass300LSlot();
    QMutexLocker lock(&slot.mutex);
    slot.color = color;
}

std::span<const FixedColor> deprecatedColors()
{
    return deprecatedTable;
}

std::optional<QColor> deprecatedColor(QStringView name)
{
    if (const FixedColor* color = find(deprecatedTable, name))
        return colorOf(*color);
    return std::nullopt;
}

QColor sidebarBackground(QStringView appearanceName)
{
    return isDarkByBestMatch(appearanceName) ? QColor(31, 31, 31) : QColor(247, 247, 247);
}

QColor contentBackground(QStringView appearanceName)
{
    return isDarkByBestMatch(appearanceName) ? QColor(30, 30, 31) : QColor(249, 249, 249);
}

} // namespace VRLDesignKit
