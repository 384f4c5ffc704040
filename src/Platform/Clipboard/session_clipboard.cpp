#include "Platform/Clipboard/session_clipboard.h"

#include "Platform/Clipboard/own_copies_clipboard.h"
#include "Platform/Clipboard/wayland_clipboard.h"
#include "Platform/Clipboard/x11_clipboard.h"
#include "Platform/Clipboard/x11_primary_selection.h"
#include "Platform/DesktopSession/desktop_session.h"

#include <QStringList>

namespace Platform::Clipboard {

namespace {

bool onWayland()
{
    return Platform::DesktopSession::sessionKind() == Platform::DesktopSession::SessionKind::wayland;
}

// The compositor bridges its Xwayland's clipboard to its Wayland clients both ways, and an X
// client may take it without the keyboard focus a Wayland client needs (GNOME offers no data
// control): the user's item can be read and given back, and a paste finds ours.
bool xwaylandServes()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY");
}

// GNOME's compositor reads each new item for itself (no paste of it) to keep it past its owner,
// an X client's too.
CompositorKeeps compositorKeeps()
{
    const QStringList desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'));
    return desktops.contains(QLatin1String("GNOME")) ? CompositorKeeps::items : CompositorKeeps::nothing;
}

} // namespace

std::shared_ptr<Clipboard> makeSessionClipboard(fdn::ShutdownSequence* shutdown)
{
    if (!onWayland())
        return X11Clipboard::create(shutdown, compositorKeeps());
    if (isDataControlOffered())
        return std::make_shared<WaylandClipboard>();
    if (xwaylandServes())
        return X11Clipboard::create(shutdown, compositorKeeps());
    return std::make_shared<OwnCopiesClipboard>(compositorKeeps());
}

std::shared_ptr<Clipboard> copyRouteClipboard(std::shared_ptr<Clipboard> session)
{
    if (!onWayland() || isDataControlOffered())
        return session;
    return std::make_shared<OwnCopiesClipboard>(compositorKeeps());
}

std::shared_ptr<PrimarySelection> makeSessionPrimarySelection()
{
    if (!onWayland())
        return std::make_shared<X11PrimarySelection>();
    if (isDataControlOffered())
        return std::make_shared<WaylandPrimarySelection>();
    return nullptr;
}

} // namespace Platform::Clipboard
