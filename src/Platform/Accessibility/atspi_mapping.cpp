#include "Platform/Accessibility/atspi_mapping.h"

#include "Platform/Accessibility/accessibility_bus.h"
#include "Platform/Accessibility/accessibility_roles.h"

#include <QStringList>

namespace Platform::Accessibility::Atspi {
namespace {

struct RoleRow
{
    std::uint32_t atspiRole;
    const char* role;
    const char* subrole;
};

// Roles whose mapping does not depend on states. Text roles are handled in mapRole.
constexpr RoleRow fixedRoles[] = {
    {Role::pushButton, "AXButton", ""},
    {Role::toggleButton, "AXCheckBox", "AXToggle"},
    {Role::checkBox, "AXCheckBox", ""},
    {Role::radioButton, "AXRadioButton", ""},
    {Role::comboBox, "AXComboBox", ""},
    {Role::dialog, "AXWindow", "AXDialog"},
    {Role::frame, "AXWindow", "AXStandardWindow"},
    {Role::window, "AXWindow", "AXStandardWindow"},
    {Role::image, "AXImage", ""},
    {Role::label, "AXStaticText", ""},
    {Role::staticText, "AXStaticText", ""},
    {Role::list, "AXList", ""},
    {Role::listBox, "AXList", ""},
    {Role::listItem, "AXGroup", ""},
    {Role::menu, "AXMenu", ""},
    {Role::popupMenu, "AXMenu", ""},
    {Role::menuBar, "AXMenuBar", ""},
    {Role::menuItem, "AXMenuItem", ""},
    {Role::pageTab, "AXRadioButton", "AXTabButton"},
    {Role::pageTabList, "AXTabGroup", ""},
    {Role::panel, "AXGroup", ""},
    {Role::grouping, "AXGroup", ""},
    {Role::section, "AXGroup", ""},
    {Role::paragraph, "AXGroup", ""},
    {Role::documentFrame, "AXGroup", ""},
    {Role::progressBar, "AXProgressIndicator", ""},
    {Role::scrollBar, "AXScrollBar", ""},
    {Role::scrollPane, "AXScrollArea", ""},
    {Role::slider, "AXSlider", ""},
    {Role::spinButton, "AXIncrementor", ""},
    {Role::table, "AXTable", ""},
    {Role::tableRow, "AXRow", ""},
    {Role::tableCell, "AXCell", ""},
    {Role::tree, "AXOutline", ""},
    {Role::treeItem, "AXRow", "AXOutlineRow"},
    {Role::toolBar, "AXToolbar", ""},
    {Role::application, "AXApplication", ""},
    {Role::documentWeb, "AXWebArea", ""},
    {Role::heading, "AXHeading", ""},
    {Role::link, "AXLink", ""},
    // A terminal reads as a text area; its subrole tells it apart (its copy chord differs).
    {Role::terminal, "AXTextArea", "AXTerminal"},
};

bool hasXmlRole(QStringView xmlRoles, QStringView wanted)
{
    for (const QStringView token : xmlRoles.split(u' ', Qt::SkipEmptyParts)) {
        if (token == wanted)
            return true;
    }
    return false;
}

MappedRole textRole(std::uint32_t atspiRole, StateSet states)
{
    if (atspiRole == Role::passwordText)
        return {QStringLiteral("AXTextField"), QStringLiteral("AXSecureTextField")};
    if (states.has(State::multiLine))
        return {QStringLiteral("AXTextArea"), {}};
    // Qt line edits carry no single-line state: editable and not multi-line is a field.
    if (atspiRole == Role::entry || states.has(State::editable) || states.has(State::singleLine))
        return {QStringLiteral("AXTextField"), {}};
    if (atspiRole == Role::documentText)
        return {QStringLiteral("AXTextArea"), {}};
    return {QStringLiteral("AXStaticText"), {}};
}

// A browser's editable block (contenteditable) is a container with a line state; the paragraphs
// inside it are editable too but carry no line state.
bool isEditableBlock(std::uint32_t atspiRole, StateSet states)
{
    const bool container = atspiRole == Role::section || atspiRole == Role::panel || atspiRole == Role::grouping
        || atspiRole == Role::paragraph;
    return container && states.has(State::editable) && (states.has(State::multiLine) || states.has(State::singleLine));
}

} // namespace

MappedRole mapRole(std::uint32_t atspiRole, StateSet states, QStringView xmlRoles, QStringView tag)
{
    if (atspiRole == Role::staticText && tag == u"::marker")
        return {listMarkerRole, {}};
    MappedRole mapped;
    if (atspiRole == Role::passwordText || atspiRole == Role::entry || atspiRole == Role::text
        || atspiRole == Role::documentText) {
        mapped = textRole(atspiRole, states);
    } else if (isEditableBlock(atspiRole, states)) {
        mapped = states.has(State::multiLine) ? MappedRole{QStringLiteral("AXTextArea"), {}}
                                              : MappedRole{QStringLiteral("AXTextField"), {}};
    } else {
        mapped = {QStringLiteral("AXUnknown"), {}};
        for (const RoleRow& row : fixedRoles) {
            if (row.atspiRole == atspiRole) {
                mapped = {QString::fromLatin1(row.role), QString::fromLatin1(row.subrole)};
                break;
            }
        }
    }
    if (mapped.subrole.isEmpty() && mapped.role == QLatin1String("AXTextField") && hasXmlRole(xmlRoles, u"searchbox"))
        mapped.subrole = QStringLiteral("AXSearchField");
    return mapped;
}

std::int32_t statusForError(QStringView errorName)
{
    if (errorName.isEmpty())
        return Status::success;
    static const QStringView prefix = u"org.freedesktop.DBus.Error.";
    if (!errorName.startsWith(prefix))
        return Status::failure;
    const QStringView name = errorName.mid(prefix.size());
    if (name == u"NoReply" || name == u"Timeout" || name == u"TimedOut")
        return Status::cannotComplete;
    if (name == u"ServiceUnknown" || name == u"NameHasNoOwner" || name == u"UnknownObject")
        return Status::invalidElement;
    if (name == u"UnknownMethod" || name == u"UnknownInterface" || name == u"UnknownProperty" || name == u"InvalidArgs"
        || name == u"NotSupported")
        return Status::attributeUnsupported;
    if (name == u"Disconnected" || name == u"NoServer" || name == u"NoNetwork")
        return Status::apiDisabled;
    return Status::failure;
}

bool isNullPath(QStringView path)
{
    return path.isEmpty() || path == u"/org/a11y/atspi/null";
}

OffsetUnit offsetUnitForToolkit(QStringView toolkitName)
{
    return toolkitName.startsWith(u"Qt", Qt::CaseInsensitive) ? OffsetUnit::utf16 : OffsetUnit::codePoint;
}

qint64 codePointsToUtf16(QStringView text, qint64 codePoints)
{
    qint64 units = 0;
    for (qint64 seen = 0; seen < codePoints && units < text.size(); ++seen) {
        const bool pair = QChar::isHighSurrogate(text[units].unicode()) && units + 1 < text.size()
            && QChar::isLowSurrogate(text[units + 1].unicode());
        units += pair ? 2 : 1;
    }
    return units;
}

qint64 utf16ToCodePoints(QStringView text, qint64 utf16)
{
    qint64 points = 0;
    qint64 units = 0;
    const qint64 end = std::min<qint64>(utf16, text.size());
    while (units < end) {
        const bool pair = QChar::isHighSurrogate(text[units].unicode()) && units + 1 < text.size()
            && QChar::isLowSurrogate(text[units + 1].unicode());
        const qint64 step = pair ? 2 : 1;
        if (units + step > end)
            break;
        units += step;
        ++points;
    }
    return points;
}

qint64 steppedOffset(QStringView text, qint64 offset, bool forward)
{
    if (forward) {
        const bool pair = offset + 1 < text.size() && QChar::isHighSurrogate(text[offset].unicode())
            && QChar::isLowSurrogate(text[offset + 1].unicode());
        return offset + (pair ? 2 : 1);
    }
    const bool pair = offset >= 2 && offset <= text.size() && QChar::isLowSurrogate(text[offset - 1].unicode())
        && QChar::isHighSurrogate(text[offset - 2].unicode());
    return offset - (pair ? 2 : 1);
}

} // namespace Platform::Accessibility::Atspi
