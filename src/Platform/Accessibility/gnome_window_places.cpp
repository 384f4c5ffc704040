#include "Platform/Accessibility/gnome_window_places.h"

#include "Platform/Accessibility/wayland_window_place.h"
#include "Platform/DesktopSession/desktop_session.h"

#include "Foundation/clock.h"
#include "Foundation/thread_pool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>

#include <gio/gio.h>

#include <algorithm>
#include <iterator>

namespace Platform::Accessibility {

namespace {

Q_LOGGING_CATEGORY(lcGnomePlaces, "vorela.accessibility.gnomeplaces")

constexpr char shellSchema[] = "org.gnome.shell";

// The extension's files as this build ships them.
const char* const extensionFiles[] = {"metadata.json", "extension.js"};

// Whether the file holds `content` now; `wrote` is set when it had to be written.
bool writeIfDifferent(const QString& path, const QByteArray& content, bool& wrote)
{
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == content)
        return true;
    wrote = true;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit()) {
        qCWarning(lcGnomePlaces) << "Cannot write the GNOME Shell extension file" << path << file.errorString();
        return false;
    }
    return true;
}

QString extensionFolder(const QString& dataFolder)
{
    return dataFolder + QStringLiteral("/gnome-shell/extensions/") + QLatin1String(gnomeWindowPlacesUuid);
}

QByteArray shippedFile(const char* name)
{
    QFile shipped(QStringLiteral(":/vorela/gnome-shell/") + QLatin1String(name));
    return shipped.open(QIODevice::ReadOnly) ? shipped.readAll() : QByteArray();
}

// Whether a folder of the system's data (XDG_DATA_DIRS) holds this build's extension: the one the
// package installed, which goes when the package is removed.
bool packageHasIt()
{
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty())
        dirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString& dir : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const QString folder = extensionFolder(dir);
        const bool same = std::all_of(std::begin(extensionFiles), std::end(extensionFiles), [&](const char* name) {
            QFile installed(folder + QLatin1Char('/') + QLatin1String(name));
            return installed.open(QIODevice::ReadOnly) && installed.readAll() == shippedFile(name);
        });
        if (same)
            return true;
    }
    return false;
}

// The copy an earlier start wrote for the user would hide the package's from GNOME Shell and stay
// after the package goes: its files go (a folder that is a link, or holds more, stays).
void removeUsersCopy(const QString& dataHome)
{
    const QString folder = extensionFolder(dataHome);
    const QFileInfo info(folder);
    if (!info.isDir() || info.isSymLink())
        return;
    for (const char* name : extensionFiles)
        QFile::remove(folder + QLatin1Char('/') + QLatin1String(name));
    if (QDir().rmdir(folder))
        qCInfo(lcGnomePlaces) << "The GNOME Shell extension is the package's: its copy in" << folder << "is removed";
}

bool installFiles(const QString& dataHome, bool packaged, bool& wrote)
{
    if (packaged) {
        removeUsersCopy(dataHome);
        return true;
    }
    const QString folder = extensionFolder(dataHome);
    if (!QDir().mkpath(folder)) {
        qCWarning(lcGnomePlaces) << "Cannot make the GNOME Shell extension folder" << folder;
        return false;
    }
    for (const char* name : extensionFiles) {
        const QByteArray content = shippedFile(name);
        if (content.isEmpty() || !writeIfDifferent(folder + QLatin1Char('/') + QLatin1String(name), content, wrote))
            return false;
    }
    return true;
}

bool listed(gchar** list)
{
    for (gchar** item = list; item && *item; ++item) {
        if (qstrcmp(*item, gnomeWindowPlacesUuid) == 0)
            return true;
    }
    return false;
}

// Adds the extension to the shell's enabled ones, unless the user disabled it there; `wrote` is
// set when it was added.
std::optional<GnomeWindowPlacesSetUp> enable(bool& wrote)
{
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, shellSchema, TRUE) : nullptr;
    if (!schema) {
        qCInfo(lcGnomePlaces) << "No GNOME Shell settings here: window places stay unknown";
        return GnomeWindowPlacesSetUp::unavailable;
    }
    const bool knowsDisabled = g_settings_schema_has_key(schema, "disabled-extensions");
    GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
    g_settings_schema_unref(schema);
    std::optional<GnomeWindowPlacesSetUp> outcome;
    gchar** disabled = knowsDisabled ? g_settings_get_strv(settings, "disabled-extensions") : nullptr;
    gchar** enabled = g_settings_get_strv(settings, "enabled-extensions");
    if (listed(disabled)) {
        outcome = GnomeWindowPlacesSetUp::turnedOff;
    } else if (!listed(enabled)) {
        GStrvBuilder* builder = g_strv_builder_new();
        g_strv_builder_addv(builder, const_cast<const char**>(enabled));
        g_strv_builder_add(builder, gnomeWindowPlacesUuid);
        gchar** more = g_strv_builder_end(builder);
        g_strv_builder_unref(builder);
        if (!g_settings_set_strv(settings, "enabled-extensions", more)) {
            qCWarning(lcGnomePlaces) << "Cannot enable the GNOME Shell extension" << gnomeWindowPlacesUuid;
            outcome = GnomeWindowPlacesSetUp::unavailable;
        }
        wrote = true;
        g_strfreev(more);
        g_settings_sync();
    }
    g_strfreev(enabled);
    g_strfreev(disabled);
    g_object_unref(settings);
    return outcome;
}

} // namespace

bool onGnomeWayland()
{
    static const bool gnome = DesktopSession::sessionKind() == DesktopSession::SessionKind::wayland
        && qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':')).contains(QLatin1String("GNOME"));
    return gnome;
}

QCoro::Task<GnomeWindowPlacesSetUp> setUpGnomeWindowPlaces(QString dataHome, std::chrono::milliseconds timeout)
{
    if (!onGnomeWayland())
        co_return GnomeWindowPlacesSetUp::unavailable;
    // The settings backend starts a worker thread with its first settings object, and GLib ends
    // the process when that thread cannot start: out of processes the set-up waits for a later start.
    if (!fdn::threadCanStart()) {
        qCWarning(lcGnomePlaces) << "GNOME Shell's window places are set up at a later start: no thread can start";
        co_return GnomeWindowPlacesSetUp::unavailable;
    }
    bool wrote = false;
    const bool packaged = packageHasIt();
    if (!installFiles(dataHome, packaged, wrote))
        co_return GnomeWindowPlacesSetUp::unavailable;
    bool enabledNow = false;
    if (const std::optional<GnomeWindowPlacesSetUp> refused = enable(enabledNow))
        co_return *refused;
    wrote = wrote || enabledNow;
    // An extension the shell found at its start (the package's) runs as soon as the shell reads
    // the new setting, a moment after it is written: asked until then, within `timeout`.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool answers = co_await gnomeShellTellsWindowPlaces(timeout);
    while (!answers && enabledNow && packaged && std::chrono::steady_clock::now() < deadline) {
        co_await fdn::defaultClock().sleep(std::chrono::milliseconds(100));
        answers = co_await gnomeShellTellsWindowPlaces(timeout);
    }
    if (answers) {
        qCInfo(lcGnomePlaces) << "GNOME Shell tells window places";
        co_return GnomeWindowPlacesSetUp::answering;
    }
    qCInfo(lcGnomePlaces) << "GNOME Shell loads the window places extension at the next login";
    co_return wrote ? GnomeWindowPlacesSetUp::installedForNextLogin : GnomeWindowPlacesSetUp::atNextLogin;
}

} // namespace Platform::Accessibility
