#include "Platform/ScreenshotShortcut/screenshot_shortcut.h"

#include "Platform/ScreenshotShortcut/window_class_p.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <xcb/xcb.h>
// Xlib names a type Status; ours is BindingReading::Status.
#undef Status
#include <gio/gio.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTextStream>

#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

namespace Platform::ScreenshotShortcut {

namespace {

std::optional<std::uint32_t> keysymNamed(const QString& name)
{
    if (name.isEmpty())
        return std::nullopt;
    // A letter names its key, which is pressed unshifted: "S" is the s key.
    const QByteArray latin = (name.size() == 1 ? name.toLower() : name).toLatin1();
    const KeySym keysym = XStringToKeysym(latin.constData());
    if (keysym == NoSymbol)
        return std::nullopt;
    return std::uint32_t(keysym);
}

std::optional<std::uint32_t> modifierNamed(QString name)
{
    name = name.toLower();
    if (name == QLatin1String("shift"))
        return ModifierMask::shift;
    if (name == QLatin1String("ctrl") || name == QLatin1String("control") || name == QLatin1String("primary"))
        return ModifierMask::control;
    if (name == QLatin1String("alt") || name == QLatin1String("mod1"))
        return ModifierMask::alt;
    if (name == QLatin1String("super") || name == QLatin1String("meta") || name == QLatin1String("mod4"))
        return ModifierMask::super;
    return std::nullopt;
}

BindingReading invalid(const QString& text)
{
    BindingReading reading;
    reading.status = BindingReading::Status::invalidEntry;
    reading.entryText = text;
    return reading;
}

} // namespace

std::optional<KeyBinding> parseAccelerator(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^((?:<[A-Za-z0-9]+>)*)([^<>]+)$"));
    const auto match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    KeyBinding binding;
    static const QRegularExpression modifier(QStringLiteral("<([A-Za-z0-9]+)>"));
    for (auto it = modifier.globalMatch(match.captured(1)); it.hasNext();) {
        const auto mask = modifierNamed(it.next().captured(1));
        if (!mask)
            return std::nullopt;
        binding.modifiers |= *mask;
    }
    const auto keysym = keysymNamed(match.captured(2));
    if (!keysym)
        return std::nullopt;
    binding.keysym = *keysym;
    return binding;
}

std::optional<KeyBinding> parseKeySequence(const QString& text)
{
    const QStringList parts = text.trimmed().split(QLatin1Char('+'));
    if (parts.isEmpty() || parts.last().isEmpty())
        return std::nullopt;
    KeyBinding binding;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        const auto mask = modifierNamed(parts[i]);
        if (!mask)
            return std::nullopt;
        binding.modifiers |= *mask;
    }
    const auto keysym = keysymNamed(parts.last());
    if (!keysym)
        return std::nullopt;
    binding.keysym = *keysym;
    return binding;
}

BindingReading gnomeBindingFromValue(const QStringList& accelerators)
{
    const QString text = QLatin1Char('[') + accelerators.join(QStringLiteral(", ")) + QLatin1Char(']');
    BindingReading reading;
    reading.entryText = text;
    QStringList nonEmpty = accelerators;
    nonEmpty.removeAll(QString());
    if (nonEmpty.isEmpty()) {
        reading.status = BindingReading::Status::found;
        reading.enabled = false;
        return reading;
    }
    const auto binding = parseAccelerator(nonEmpty.first());
    if (!binding)
        return invalid(text);
    reading.status = BindingReading::Status::found;
    reading.enabled = true;
    reading.binding = *binding;
    return reading;
}

BindingReading readGnomeBinding()
{
    static const char* schemaId = "org.gnome.settings-daemon.plugins.media-keys";
    static const char* keyName = "area-screenshot-clip";
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source)
        return {};
    std::unique_ptr<GSettingsSchema, decltype(&g_settings_schema_unref)> schema(
        g_settings_schema_source_lookup(source, schemaId, TRUE), &g_settings_schema_unref);
    if (!schema)
        return {};
    if (!g_settings_schema_has_key(schema.get(), keyName)) {
        BindingReading reading;
        reading.status = BindingReading::Status::noEntry;
        return reading;
    }
    std::unique_ptr<GSettings, decltype(&g_object_unref)> settings(g_settings_new(schemaId), &g_object_unref);
    std::unique_ptr<GVariant, decltype(&g_variant_unref)> value(g_settings_get_value(settings.get(), keyName),
                                                                &g_variant_unref);
    QStringList accelerators;
    if (g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING_ARRAY)) {
        gsize count = 0;
        const gchar** strings = g_variant_get_strv(value.get(), &count);
        for (gsize i = 0; i < count; ++i)
            accelerators.append(QString::fromUtf8(strings[i]));
        g_free(strings);
    } else if (g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING)) {
        // Older desktops keep a single accelerator; "" switches it off.
        accelerators.append(QString::fromUtf8(g_variant_get_string(value.get(), nullptr)));
    } else {
        return invalid(QString());
    }
    return gnomeBindingFromValue(accelerators);
}

QString kdeShortcutFilePath()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty())
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/kglobalshortcutsrc");
}

BindingReading readKdeBinding(const QString& configPath)
{
    QFile file(configPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    // Spectacle's group is named after its desktop file; older releases left out the prefix.
    const QStringList groups = {QStringLiteral("[org.kde.spectacle.desktop]"), QStringLiteral("[spectacle.desktop]")};
    const QString keyPrefix = QStringLiteral("RectangularRegionScreenShot=");
    QTextStream stream(&file);
    bool inGroup = false;
    while (!stream.atEnd()) {
        const QString line = stream.readLine().trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = groups.contains(line);
            continue;
        }
        if (!inGroup || !line.startsWith(keyPrefix))
            continue;
        const QString value = line.mid(keyPrefix.size());
        // "active,default,description"; alternatives of the active field are tab-separated.
        const QString active = value.section(QLatin1Char(','), 0, 0).section(QLatin1Char('\t'), 0, 0).trimmed();
        BindingReading reading;
        reading.entryText = value;
        if (active.isEmpty() || active.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0) {
            reading.status = BindingReading::Status::found;
            reading.enabled = false;
            return reading;
        }
        const auto binding = parseKeySequence(active);
        if (!binding)
            return invalid(value);
        reading.status = BindingReading::Status::found;
        reading.enabled = true;
        reading.binding = *binding;
        return reading;
    }
    BindingReading reading;
    reading.status = BindingReading::Status::noEntry;
    return reading;
}

Desktop currentDesktop()
{
    const QStringList desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'));
    for (const QString& desktop : desktops) {
        if (desktop.compare(QLatin1String("GNOME"), Qt::CaseInsensitive) == 0)
            return Desktop::gnome;
        if (desktop.compare(QLatin1String("KDE"), Qt::CaseInsensitive) == 0)
            return Desktop::kde;
    }
    return Desktop::other;
}

std::optional<ScreenshotTool> screenshotToolOf(Desktop desktop)
{
    switch (desktop) {
    case Desktop::gnome:
        // The area selection is drawn by the shell itself, which always runs.
        return ScreenshotTool{QStringLiteral("GNOME"),
                              {QStringLiteral("gnome-shell")},
                              {},
                              QStringLiteral("gnome-control-center keyboard")};
    case Desktop::kde:
        return ScreenshotTool{QStringLiteral("KDE"),
                              {QStringLiteral("spectacle")},
                              {QStringLiteral("spectacle")},
                              QStringLiteral("systemsettings kcm_keys")};
    case Desktop::other:
        break;
    }
    return std::nullopt;
}

BindingReading readCurrentBinding()
{
    switch (currentDesktop()) {
    case Desktop::gnome:
        return readGnomeBinding();
    case Desktop::kde:
        return readKdeBinding(kdeShortcutFilePath());
    case Desktop::other:
        break;
    }
    return {};
}

namespace {

// ":7.0" and ":7" are one display: the screen number is dropped.
QByteArray displayWithoutScreen(QByteArray display)
{
    const qsizetype colon = display.lastIndexOf(':');
    const qsizetype dot = display.indexOf('.', colon + 1);
    if (colon >= 0 && dot > colon)
        display.truncate(dot);
    return display;
}

// A tool another user, another sandbox or another display runs is not the one our shortcut
// started: the first two keep their environment from us.
bool isOfThisSession(const QString& environPath, const QByteArray& display)
{
    QFile file(environPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    if (display.isEmpty())
        return true;
    for (const QByteArray& entry : file.readAll().split('\0')) {
        if (entry.startsWith("DISPLAY="))
            return displayWithoutScreen(entry.mid(8)) == displayWithoutScreen(display);
    }
    return true;
}

} // namespace

bool isProcessRunning(const QStringList& names, const QString& procRoot, const QByteArray& display)
{
    const QDir proc(procRoot);
    for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        entry.toInt(&numeric);
        if (!numeric)
            continue;
        QFile comm(proc.filePath(entry + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        if (names.contains(QString::fromLocal8Bit(comm.readAll()).trimmed())
            && isOfThisSession(proc.filePath(entry + QStringLiteral("/environ")), display))
            return true;
    }
    return false;
}

namespace {

// Both parts of WM_CLASS; none when the window has gone or has no class.
std::optional<std::pair<QString, QString>> windowClassOf(xcb_connection_t* connection, xcb_window_t window)
{
    const auto cookie = xcb_get_property(connection, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, cookie, nullptr), &std::free);
    if (!reply || reply->format != 8)
        return std::nullopt;
    const int length = xcb_get_property_value_length(reply.get());
    const QByteArray value(static_cast<const char*>(xcb_get_property_value(reply.get())), length);
    return windowClassParts(value);
}

// The children of a window; empty when it has gone meanwhile.
std::vector<xcb_window_t> childrenOf(xcb_connection_t* connection, xcb_window_t window)
{
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> reply(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr), &std::free);
    if (!reply)
        return {};
    const xcb_window_t* children = xcb_query_tree_children(reply.get());
    return std::vector<xcb_window_t>(children, children + xcb_query_tree_children_length(reply.get()));
}

bool isViewable(xcb_connection_t* connection, xcb_window_t window)
{
    std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> reply(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr),
        &std::free);
    return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
}

} // namespace

bool isWindowVisible(const QStringList& classes)
{
    if (classes.isEmpty())
        return false;
    // xcb, not Xlib: a window that vanishes between two requests is an error reply here, where
    // Xlib's default handler would end the process.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    bool found = false;
    for (const xcb_window_t top : childrenOf(connection, screen->root)) {
        if (!isViewable(connection, top))
            continue;
        // Window managers wrap clients in frames: look one level down too.
        std::vector<xcb_window_t> candidates{top};
        const auto inner = childrenOf(connection, top);
        candidates.insert(candidates.end(), inner.begin(), inner.end());
        for (const xcb_window_t window : candidates) {
            const auto windowClass = windowClassOf(connection, window);
            if (windowClass && (classes.contains(windowClass->first) || classes.contains(windowClass->second))) {
                found = true;
                break;
            }
        }
        if (found)
            break;
    }
    xcb_disconnect(connection);
    return found;
}

} // namespace Platform::ScreenshotShortcut
