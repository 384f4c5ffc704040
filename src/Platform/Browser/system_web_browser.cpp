#include "Platform/Browser/system_web_browser.h"

#include "Foundation/actor.h"
#include "Foundation/private_files.h"

#include <QDesktopServices>
#include <QGuiApplication>

namespace Platform {

bool SystemWebBrowser::open(const QUrl& url)
{
    fdn::MainActor::assertIsolated();
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        return false;
    const fdn::files::SessionUmaskScope sessionUmask;
    return QDesktopServices::openUrl(url);
}

} // namespace Platform
