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

} // namespace Platform
