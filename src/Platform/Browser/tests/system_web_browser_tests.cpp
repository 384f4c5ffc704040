#include "Platform/Browser/system_web_browser.h"

#include <gtest/gtest.h>

namespace {

// The unit tests run without a GUI application object, so no browser can ever start here.
TEST(SystemWebBrowserTest, RefusesWithoutAGuiApplication)
{
    Platform::SystemWebBrowser browser;
    EXPECT_FALSE(browser.open(QUrl(QStringLiteral("https://127.0.0.1:9/authenticate"))));
}

} // namespace
