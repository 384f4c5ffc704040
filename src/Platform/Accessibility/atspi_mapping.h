// The one table between AT-SPI2 and the accessibility module's names: roles (from the AT-SPI
// role, its states and its xml-roles), D-Bus errors to status codes, and text offsets.
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace Platform::Accessibility::Atspi {

// AT-SPI2 role numbers used by the table (atspi-constants.h).
namespace Role {
constexpr std::uint32_t checkBox = 7;
constexpr std::uint32_t comboBox = 11;
constexpr std::uint32_t dialog = 16;
constexpr std::uint32_t filler = 20;
constexpr std::uint32_t frame = 23;
constexpr std::uint32_t glassPane = 24;
constexpr std::uint32_t image = 27;
constexpr std::uint32_t internalFrame = 28;
constexpr std::uint32_t label = 29;
constexpr std::uint32_t layeredPane = 30;
constexpr std::uint32_t list = 31;
constexpr std::uint32_t listItem = 32;
constexpr std::uint32_t menu = 33;
constexpr std::uint32_t menuBar = 34;
constexpr std::uint32_t menuItem = 35;
constexpr std::uint32_t optionPane = 36;
constexpr std::uint32_t pageTab = 37;
constexpr std::uint32_t pageTabList = 38;
constexpr std::uint32_t panel = 39;
constexpr std::uint32_t passwordText = 40;
constexpr std::uint32_t popupMenu = 41;
constexpr std::uint32_t progressBar = 42;
constexpr std::uint32_t pushButton = 43;
constexpr std::uint32_t radioButton = 44;
constexpr std::uint32_t rootPane = 46;
constexpr std::uint32_t scrollBar = 48;
constexpr std::uint32_t scrollPane = 49;
constexpr std::uint32_t slider = 51;
constexpr std::uint32_t spinButton = 52;
constexpr std::uint32_t splitPane = 53;
constexpr std::uint32_t table = 55;
constexpr std::uint32_t tableCell = 56;
constexpr std::uint32_t terminal = 60;
constexpr std::uint32_t text = 61;
constexpr std::uint32_t toggleButton = 62;
constexpr std::uint32_t toolBar = 63;
constexpr std::uint32_t tree = 65;
constexpr std::uint32_t unknownRole = 67;
constexpr std::uint32_t viewport = 68;
constexpr std::uint32_t window = 69;
constexpr std::uint32_t paragraph = 73;
constexpr std::uint32_t application = 75;
constexpr std::uint32_t embedded = 78;
constexpr std::uint32_t entry = 79;
constexpr std::uint32_t documentFrame = 82;
constexpr std::uint32_t heading = 83;
constexpr std::uint32_t section = 85;
constexpr std::uint32_t redundantObject = 86;
constexpr std::uint32_t link = 88;
constexpr std::uint32_t tableRow = 90;
constexpr std::uint32_t treeItem = 91;
constexpr std::uint32_t documentText = 94;
constexpr std::uint32_t documentWeb = 95;
constexpr std::uint32_t listBox = 98;
constexpr std::uint32_t grouping = 99;
constexpr std::uint32_t staticText = 116;
} // namespace Role

// AT-SPI2 state bits (bit n of the 64-bit set GetState answers as two words).
namespace State {
constexpr int editable = 7;
constexpr int enabled = 8;
constexpr int focused = 12;
constexpr int multiLine = 17;
constexpr int selected = 23;
constexpr int singleLine = 26;
} // namespace State

struct StateSet
{
    std::uint64_t bits = 0;
    bool has(int state) const { return state >= 0 && state < 64 && (bits >> state) & 1u; }
};

struct MappedRole
{
    QString role;
    QString subrole; // empty: none
};

// `xmlRoles` is the "xml-roles" object attribute (space separated), empty when absent; `tag` the
// "tag" one. A list item's marker ("• ", "1. ", tag "::marker") is a static text shown before the
// item's words but none of the editable text: it is `listMarkerRole`.
MappedRole mapRole(std::uint32_t atspiRole, StateSet states, QStringView xmlRoles, QStringView tag = {});

// The status code of a D-Bus error name; an empty name is success.
std::int32_t statusForError(QStringView errorName);

// Object paths that stand for "no element".
bool isNullPath(QStringView path);

// How a toolkit counts text offsets.
enum class OffsetUnit { utf16, codePoint };
OffsetUnit offsetUnitForToolkit(QStringView toolkitName);

// Offset conversions within `text`; offsets past the end clamp to it. A UTF-16 offset inside a
// surrogate pair counts the whole pair as not yet reached.
qint64 codePointsToUtf16(QStringView text, qint64 codePoints);
qint64 utf16ToCodePoints(QStringView text, qint64 utf16);
// The UTF-16 offset one character on from `offset` (back when not `forward`): a surrogate pair is
// one step.
qint64 steppedOffset(QStringView text, qint64 offset, bool forward);

} // namespace Platform::Accessibility::Atspi
