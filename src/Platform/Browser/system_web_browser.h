#pragma once

// The desktop's default browser through QDesktopServices (xdg-open or the desktop portal).

#include "Platform/Browser/web_browser.h"

namespace Platform {

class SystemWebBrowser final : public WebBrowser
{
public:
    // False without a GUI application object: the desktop services need one.
    bool open(const QUrl& url) override;
};

} // namespace Platform
