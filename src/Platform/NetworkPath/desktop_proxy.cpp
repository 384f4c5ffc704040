#include "Platform/NetworkPath/network_path.h"

#include "Foundation/thread_pool.h"

#include <gio/gio.h>

#include <atomic>

namespace NetworkPath {

namespace {

// The desktop's settings backend (dconf) starts a worker thread with the process's first settings
// object and keeps it; GLib ends the process when that thread cannot start.
std::atomic<bool> settingsWorkerStarted{false};

GSettings* openSchema(const char* id)
{
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source)
        return nullptr;
    // Asking for a schema that is not installed aborts the process: look it up first.
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, id, TRUE);
    if (!schema)
        return nullptr;
    GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
    g_settings_schema_unref(schema);
    return settings;
}

QString stringOf(GSettings* settings, const char* key)
{
    gchar* value = g_settings_get_string(settings, key);
    QString text = QString::fromUtf8(value);
    g_free(value);
    return text;
}

void readHost(const char* id, QString& host, int& port)
{
    GSettings* settings = openSchema(id);
    if (!settings)
        return;
    host = stringOf(settings, "host");
    port = g_settings_get_int(settings, "port");
    g_object_unref(settings);
}

} // namespace

std::optional<DesktopProxySettings> readDesktopProxySettings()
{
    // Out of processes the proxy is left unread rather than the process ended.
    if (!settingsWorkerStarted.load() && !fdn::threadCanStart())
        return std::nullopt;
    GSettings* settings = openSchema("org.gnome.system.proxy");
    if (!settings)
        return std::nullopt;
    settingsWorkerStarted.store(true);
    DesktopProxySettings proxy;
    proxy.mode = stringOf(settings, "mode");
    proxy.autoConfigURL = stringOf(settings, "autoconfig-url");
    g_object_unref(settings);
    readHost("org.gnome.system.proxy.http", proxy.httpHost, proxy.httpPort);
    readHost("org.gnome.system.proxy.https", proxy.httpsHost, proxy.httpsPort);
    readHost("org.gnome.system.proxy.socks", proxy.socksHost, proxy.socksPort);
    return proxy;
}

} // namespace NetworkPath
