#include "Platform/Workspace/desktop_application_launcher.h"

#include "Foundation/private_files.h"

#include <gio/gdesktopappinfo.h>

namespace Platform {

std::optional<QString> launchFirstInstalledDesktopApplication(const QStringList& desktopIds)
{
    for (const QString& id : desktopIds) {
        // Ids are names of entries, never paths.
        if (id.isEmpty() || id.contains(QLatin1Char('/')))
            continue;
        const QByteArray desktopId = id.toUtf8();
        GDesktopAppInfo* info = g_desktop_app_info_new(desktopId.constData());
        if (!info)
            continue;
        GError* error = nullptr;
        const fdn::files::SessionUmaskScope sessionUmask;
        const bool launched = g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error);
        if (error)
            g_error_free(error);
        g_object_unref(info);
        if (launched)
            return id;
    }
    return std::nullopt;
}

std::optional<QString> firstInstalledDesktopApplication(const QStringList& desktopIds)
{
    for (const QString& id : desktopIds) {
        if (id.isEmpty() || id.contains(QLatin1Char('/')))
            continue;
        const QByteArray desktopId = id.toUtf8();
        if (GDesktopAppInfo* info = g_desktop_app_info_new(desktopId.constData())) {
            g_object_unref(info);
            return id;
        }
    }
    return std::nullopt;
}

std::optional<QString> openFolderInFileManager(const QUrl& folder)
{
    if (!folder.isLocalFile())
        return std::nullopt;
    GAppInfo* handler = g_app_info_get_default_for_type("inode/directory", FALSE);
    if (!handler)
        return std::nullopt;
    std::optional<QString> opened;
    const char* categories = G_IS_DESKTOP_APP_INFO(handler)
        ? g_desktop_app_info_get_categories(G_DESKTOP_APP_INFO(handler))
        : nullptr;
    const QStringList kinds = QString::fromUtf8(categories ? categories : "").split(QLatin1Char(';'));
    if (kinds.contains(QStringLiteral("FileManager"))) {
        const QByteArray uri = folder.toString(QUrl::FullyEncoded).toUtf8();
        GList uris{const_cast<char*>(uri.constData()), nullptr, nullptr};
        GError* error = nullptr;
        const fdn::files::SessionUmaskScope sessionUmask;
        if (g_app_info_launch_uris(handler, &uris, nullptr, &error)) {
            const char* id = g_app_info_get_id(handler);
            opened = QString::fromUtf8(id ? id : "");
        }
        if (error)
            g_error_free(error);
    }
    g_object_unref(handler);
    return opened;
}

} // namespace Platform
