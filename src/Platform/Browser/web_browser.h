#pragma once

// The user's default web browser: asked to show a page. Whether the page then loads is the
// browser's business; the answer only says whether the desktop accepted the request.

#include <QUrl>

namespace Platform {

class WebBrowser
{
public:
    virtual ~WebBrowser() = default;
    // On the main thread. The URL may carry one-time values: never log it.
    virtual bool open(const QUrl& url) = 0;
};

} // namespace Platform
