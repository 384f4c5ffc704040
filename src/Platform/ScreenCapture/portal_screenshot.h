// The whole desktop through the desktop's Screenshot portal, for a Wayland session where no
// client may read the screen itself: asked without a dialog where the desktop allows it, the
// picture read from the file the portal wrote.
#pragma once

#include <QDBusConnection>
#include <QImage>
#include <QStringList>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

namespace Platform::ScreenCapture {

enum class PortalShotStatus {
    captured,
    // The user (or the desktop on their behalf) said no in the portal's dialog.
    cancelled,
    // No Screenshot portal, a refusal or an error from it, or no answer in time.
    refused,
    // The portal answered with no file we could read as a picture.
    unreadable,
};

struct PortalShot
{
    PortalShotStatus status = PortalShotStatus::refused;
    // The virtual desktop in device pixels, Format_RGB32 as the X11 grab gives it.
    QImage image;
};

struct PortalShotOptions
{
    // The portal may first show a dialog (GNOME for an unknown app): the user's time to answer.
    std::chrono::milliseconds timeout{30000};
    // The folders a portal writes its answers into for us; the file it wrote is removed after
    // reading when it lies inside one of them, or when it was written during this request (KDE
    // saves each shot in the user's pictures: nobody asked for those files). Empty: the
    // temporary folder and the session's runtime folder. The documents mount is never touched:
    // a file there is the user's.
    QStringList scratchFolders;
};

QCoro::Task<PortalShot> takePortalScreenshot(QDBusConnection bus, PortalShotOptions options = {});

// The file a successful reply's results name in their "uri": a local file's absolute path, or
// nothing.
std::optional<QString> portalShotFile(const QVariantMap& results);

// The same on the calling thread, its events run until the answer (any thread).
PortalShot takePortalScreenshotNow(QDBusConnection bus, PortalShotOptions options = {});

} // namespace Platform::ScreenCapture
