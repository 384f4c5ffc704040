// A capture of the whole screen through the desktop portal's Screenshot interface, for the Wayland
// tests that check what shows where (KDE's and sway's portals take it without a dialog).
#pragma once

#include "Platform/Portal/portal_request.h"

#include <QDBusConnection>
#include <QFile>
#include <QImage>
#include <QLockFile>
#include <QUrl>

#include <chrono>

namespace Platform::Portal::testing {

// sway's portal backend writes every picture to /tmp/out.png: sway desktops side by side on one
// machine share that file, and one run read another's half-written or removed picture. Each
// picture is taken, read and removed under this lock there.
struct SwayPictureFile
{
    QLockFile lock{QStringLiteral("/tmp/vorela-wlr-out-png.lock")};
    bool held = qgetenv("XDG_CURRENT_DESKTOP") != "sway" || lock.tryLock(45000);
};

// A null image when the portal refused or did not answer. QStringLiteral stays out of the
// coroutine's body: g++ 12 rejects its array there.
inline QCoro::Task<QImage> screenshot()
{
    const QString interface = QString::fromLatin1("org.freedesktop.portal.Screenshot");
    const QString method = QString::fromLatin1("Screenshot");
    QVariantMap options;
    options.insert(QString::fromLatin1("interactive"), false);
    QVariantList arguments;
    arguments << QString() << options;
    const SwayPictureFile pictureFile;
    if (!pictureFile.held)
        co_return QImage();
    const Response response = co_await request(QDBusConnection::sessionBus(), interface, method, arguments, 1,
                                               std::chrono::milliseconds(15000));
    if (!response.succeeded())
        co_return QImage();
    const QString file = QUrl(response.results.value(QString::fromLatin1("uri")).toString()).toLocalFile();
    QImage image(file);
    QFile::remove(file);
    co_return image;
}

} // namespace Platform::Portal::testing
