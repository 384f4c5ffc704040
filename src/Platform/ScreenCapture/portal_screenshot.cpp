#include "Platform/ScreenCapture/portal_screenshot.h"

#include "Platform/Portal/portal_request.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <fcntl.h>
#include <time.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform::ScreenCapture {

namespace {

QStringList defaultScratchFolders()
{
    QStringList folders{QDir::tempPath()};
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        folders.append(runtime);
    return folders;
}

bool inside(const QString& path, const QString& folder)
{
    const QString root = QFileInfo(folder).canonicalFilePath();
    return !root.isEmpty() && path.startsWith(root + QLatin1Char('/'));
}

// Only a regular file of ours that lies in a folder the portal writes its answers into, or that
// the portal wrote for this request: the documents mount maps the user's own files, and a user's
// picture that was there before we asked is never ours to remove.
void removeScratchFile(const QString& path, const QStringList& scratchFolders, const timespec& asked)
{
    const QFileInfo info(path);
    if (info.isSymLink())
        return;
    const QString canonical = info.canonicalFilePath();
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (canonical.isEmpty() || (!runtime.isEmpty() && inside(canonical, runtime + QStringLiteral("/doc"))))
        return;
    bool scratch = false;
    for (const QString& folder : scratchFolders)
        scratch = scratch || inside(canonical, folder);
    struct stat status
    {
    };
    const QByteArray local = QFile::encodeName(canonical);
    if (::lstat(local.constData(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::getuid())
        return;
    const bool writtenSinceAsked = status.st_mtim.tv_sec > asked.tv_sec
        || (status.st_mtim.tv_sec == asked.tv_sec && status.st_mtim.tv_nsec >= asked.tv_nsec);
    if (!scratch && !writtenSinceAsked)
        return;
    ::unlink(local.constData());
}

// Without a dialog where the desktop lets us; a window of ours is not needed for one.
QVariantList screenshotArguments()
{
    return {QString(), QVariantMap{{QStringLiteral("interactive"), false}, {QStringLiteral("modal"), false}}};
}

} // namespace

std::optional<QString> portalShotFile(const QVariantMap& results)
{
    const QUrl uri(results.value(QStringLiteral("uri")).toString());
    // "file:shot.png" is a local file too, of wherever we run: a portal names its file in full.
    if (!uri.isLocalFile() || !uri.toLocalFile().startsWith(QLatin1Char('/')))
        return std::nullopt;
    return uri.toLocalFile();
}

QCoro::Task<PortalShot> takePortalScreenshot(QDBusConnection bus, PortalShotOptions options)
{
    // The files' own clock: their times are set from it.
    timespec asked{};
    ::clock_gettime(CLOCK_REALTIME, &asked);
    Portal::Response response;
    try {
        response = co_await Portal::request(bus, QString::fromLatin1("org.freedesktop.portal.Screenshot"),
                                            QString::fromLatin1("Screenshot"), screenshotArguments(), 1,
                                            options.timeout);
    } catch (const Portal::PortalError&) {
        co_return PortalShot{PortalShotStatus::refused, {}};
    }
    if (response.code == Portal::Response::Code::cancelled)
        co_return PortalShot{PortalShotStatus::cancelled, {}};
    if (!response.succeeded())
        co_return PortalShot{PortalShotStatus::refused, {}};
    const std::optional<QString> named = portalShotFile(response.results);
    if (!named)
        co_return PortalShot{PortalShotStatus::unreadable, {}};
    const QString path = *named;
    QImage image;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        image.loadFromData(file.readAll());
    file.close();
    removeScratchFile(path, options.scratchFolders.isEmpty() ? defaultScratchFolders() : options.scratchFolders, asked);
    if (image.isNull())
        co_return PortalShot{PortalShotStatus::unreadable, {}};
    co_return PortalShot{PortalShotStatus::captured, image.convertToFormat(QImage::Format_RGB32)};
}

PortalShot takePortalScreenshotNow(QDBusConnection bus, PortalShotOptions options)
{
    return QCoro::waitFor(takePortalScreenshot(std::move(bus), std::move(options)));
}

} // namespace Platform::ScreenCapture
