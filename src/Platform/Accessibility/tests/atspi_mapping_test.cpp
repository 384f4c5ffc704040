#include "Platform/Accessibility/accessibility_bus.h"
#include "Platform/Accessibility/atspi_mapping.h"

#include <gtest/gtest.h>

namespace Platform::Accessibility::Atspi {
namespace {

StateSet states(std::initializer_list<int> bits)
{
    StateSet set;
    for (const int bit : bits)
        set.bits |= std::uint64_t(1) << bit;
    return set;
}

struct RoleCase
{
    std::uint32_t atspiRole;
    StateSet states;
    const char* xmlRoles;
    const char* role;
    const char* subrole;
};

TEST(AtspiMapping, mapsRolesFromRoleStatesAndXmlRoles)
{
    const RoleCase cases[] = {
        {Role::passwordText, {}, "", "AXTextField", "AXSecureTextField"},
        {Role::documentWeb, {}, "", "AXWebArea", ""},
        {Role::entry, states({State::editable}), "searchbox", "AXTextField", "AXSearchField"},
        {Role::entry, states({State::editable}), "textbox", "AXTextField", ""},
        // Qt line edits: editable, neither single- nor multi-line.
        {Role::text, states({State::editable}), "", "AXTextField", ""},
        {Role::text, states({State::editable, State::multiLine}), "", "AXTextArea", ""},
        {Role::entry, states({State::multiLine}), "searchbox", "AXTextArea", ""},
        {Role::text, {}, "", "AXStaticText", ""},
        // A browser's contenteditable block is a section (or panel) with a line state; its
        // paragraphs are editable too but carry none and stay groups.
        {Role::section, states({State::editable, State::multiLine}), "", "AXTextArea", ""},
        {Role::panel, states({State::editable, State::singleLine}), "", "AXTextField", ""},
        {Role::paragraph, states({State::editable}), "", "AXGroup", ""},
        {Role::section, states({State::multiLine}), "", "AXGroup", ""},
        {Role::pushButton, {}, "", "AXButton", ""},
        {Role::terminal, {}, "", "AXTextArea", "AXTerminal"},
        {Role::frame, {}, "", "AXWindow", "AXStandardWindow"},
        {Role::application, {}, "", "AXApplication", ""},
        {9999, {}, "", "AXUnknown", ""},
    };
    for (const RoleCase& c : cases) {
        const MappedRole mapped = mapRole(c.atspiRole, c.states, QString::fromLatin1(c.xmlRoles));
        EXPECT_EQ(mapped.role.toStdString(), c.role) << c.atspiRole << " " << c.xmlRoles;
        EXPECT_EQ(mapped.subrole.toStdString(), c.subrole) << c.atspiRole << " " << c.xmlRoles;
    }
    // A list item's marker is a static text told by its tag.
    EXPECT_EQ(mapRole(Role::staticText, {}, {}, u"::marker").role, QStringLiteral("AXListMarker"));
    EXPECT_EQ(mapRole(Role::staticText, {}, {}, u"span").role, QStringLiteral("AXStaticText"));
}

TEST(AtspiMapping, mapsBusErrorsToStatusCodes)
{
    const std::pair<const char*, std::int32_t> cases[] = {
        {"", Status::success},
        {"org.freedesktop.DBus.Error.NoReply", Status::cannotComplete},
        {"org.freedesktop.DBus.Error.Timeout", Status::cannotComplete},
        {"org.freedesktop.DBus.Error.ServiceUnknown", Status::invalidElement},
        {"org.freedesktop.DBus.Error.UnknownObject", Status::invalidElement},
        {"org.freedesktop.DBus.Error.UnknownMethod", Status::attributeUnsupported},
        {"org.freedesktop.DBus.Error.UnknownInterface", Status::attributeUnsupported},
        {"org.freedesktop.DBus.Error.UnknownProperty", Status::attributeUnsupported},
        {"org.freedesktop.DBus.Error.Disconnected", Status::apiDisabled},
        {"org.freedesktop.DBus.Error.AccessDenied", Status::failure},
        {"org.gtk.GDBus.UnmappedGError.Quark._g_2dio_2derror_2dquark.Code0", Status::failure},
    };
    for (const auto& [name, status] : cases)
        EXPECT_EQ(statusForError(QString::fromLatin1(name)), status) << name;
}

TEST(AtspiMapping, dropsTheNullReference)
{
    EXPECT_TRUE(isNullPath(u"/org/a11y/atspi/null"));
    EXPECT_TRUE(isNullPath(u""));
    EXPECT_FALSE(isNullPath(u"/org/a11y/atspi/accessible/1"));
}

TEST(AtspiMapping, choosesTheOffsetUnitByToolkit)
{
    EXPECT_EQ(offsetUnitForToolkit(u"Qt"), OffsetUnit::utf16);
    EXPECT_EQ(offsetUnitForToolkit(u"GTK"), OffsetUnit::codePoint);
    EXPECT_EQ(offsetUnitForToolkit(u"Chromium"), OffsetUnit::codePoint);
    EXPECT_EQ(offsetUnitForToolkit(u"Gecko"), OffsetUnit::codePoint);
}

TEST(AtspiMapping, convertsOffsetsAcrossSurrogatePairs)
{
    // "a😀b": code points a, U+1F600, b; UTF-16 units a, high, low, b.
    const QString text = QStringLiteral("a") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("b");
    ASSERT_EQ(text.size(), 4);
    const std::pair<qint64, qint64> pointsToUnits[] = {{0, 0}, {1, 1}, {2, 3}, {3, 4}, {9, 4}};
    for (const auto& [points, units] : pointsToUnits)
        EXPECT_EQ(codePointsToUtf16(text, points), units) << points;
    // Inside the pair counts as before it.
    const std::pair<qint64, qint64> unitsToPoints[] = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 3}, {9, 3}};
    for (const auto& [units, points] : unitsToPoints)
        EXPECT_EQ(utf16ToCodePoints(text, units), points) << units;
}

} // namespace
} // namespace Platform::Accessibility::Atspi
