#pragma once

// Test double of the browser: keeps the pages it was asked to open and answers as told; a test
// can act as the user in the browser through `onOpen`.

#include "Platform/Browser/web_browser.h"

#include <functional>
#include <vector>

namespace Platform {

class FakeWebBrowser final : public WebBrowser
{
public:
    bool answer = true;
    std::function<void(const QUrl&)> onOpen;
    std::vector<QUrl> opened;

    bool open(const QUrl& url) override
    {
        opened.push_back(url);
        if (answer && onOpen)
            onOpen(url);
        return answer;
    }
};

} // namespace Platform
