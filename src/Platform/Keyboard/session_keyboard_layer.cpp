#include "Platform/DesktopSession/desktop_session.h"
#include "Platform/Keyboard/keyboard_layer.h"
#include "Platform/Keyboard/portal_keyboard_layer.h"

namespace Platform::Keyboard {

std::unique_ptr<KeyboardLayer> createSessionKeyboardLayer()
{
    if (DesktopSession::sessionKind() == DesktopSession::SessionKind::wayland)
        return createPortalKeyboardLayer();
    return createX11KeyboardLayer();
}

} // namespace Platform::Keyboard
