#include "Platform/Clipboard/x11_primary_selection.h"

namespace Platform::Clipboard {

X11PrimarySelection::X11PrimarySelection(const char* display, ClipboardLimits limits)
    : m_selection(display, limits, X11Selection::primary)
{
}

bool X11PrimarySelection::isConnected() const
{
    return m_selection.isConnected();
}

QCoro::Task<std::optional<SelectionText>> X11PrimarySelection::read(OwnerFilter wanted)
{
    co_return co_await m_selection.readText(std::move(wanted));
}

} // namespace Platform::Clipboard
