// The desktop's own "copy a screenshot of an area to the clipboard" shortcut: reading its binding
// (GNOME's media-keys setting, KDE's global shortcut file), pressing it, and telling whether the
// desktop's screenshot tool is on screen.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

namespace Platform::ScreenshotShortcut {

// X modifier masks.
namespace ModifierMask {
constexpr std::uint32_t shift = 1u << 0;
constexpr std::uint32_t control = 1u << 2;
constexpr std::uint32_t alt = 1u << 3;
constexpr std::uint32_t super = 1u << 6;
} // namespace ModifierMask

struct KeyBinding
{
    // The X key symbol of the key.
    std::uint32_t keysym = 0;
    std::uint32_t modifiers = 0;

    bool operator==(const KeyBinding&) const = default;
};

// What a desktop's settings say about its area-screenshot-to-clipboard shortcut.
struct BindingReading
{
    enum class Status {
        // The desktop's settings could not be read at all (no schema, no file).
        unreadable,
        // They hold no such entry.
        noEntry,
        // The entry is there but names no key we understand.
        invalidEntry,
        found,
    };
    Status status = Status::unreadable;
    // With `found`: false when the user switched the shortcut off.
    bool enabled = false;
    KeyBinding binding;
    // The entry as the desktop wrote it, for logs.
    QString entryText;
};

// "<Primary><Shift>Print", "<Ctrl><Alt>s": GNOME's accelerator text.
std::optional<KeyBinding> parseAccelerator(const QString& text);
// "Meta+Shift+Print": KDE's key sequence text.
std::optional<KeyBinding> parseKeySequence(const QString& text);

// GNOME: org.gnome.settings-daemon.plugins.media-keys area-screenshot-clip, where the schema has
// it. An empty list is a switched-off shortcut.
BindingReading readGnomeBinding();
// Interprets the setting's value (a list of accelerators); for tests and the reader above.
BindingReading gnomeBindingFromValue(const QStringList& accelerators);
// KDE: Spectacle's region shortcut in kglobalshortcutsrc ("none" = switched off).
BindingReading readKdeBinding(const QString& configPath);
// The KDE file under XDG_CONFIG_HOME (or ~/.config).
QString kdeShortcutFilePath();

// The desktop's screenshot tool: the process that shows it and the class of its window.
struct ScreenshotTool
{
    QString desktop;
    QStringList processNames;
    QStringList windowClasses;
    // Where the user changes the binding; empty when not known.
    QString keyboardSettingsCommand;
};

enum class Desktop { gnome, kde, other };
Desktop currentDesktop();
// The tool of a desktop; none for a desktop without a known area-screenshot binding.
std::optional<ScreenshotTool> screenshotToolOf(Desktop desktop);
// The binding of the current desktop's shortcut: GNOME's or KDE's reader, else unreadable.
BindingReading readCurrentBinding();

// Whether a process with one of these names (its command name, as in /proc/<pid>/comm) runs in
// this desktop session: its environment can be read (so it is neither another user's nor another
// sandbox's) and names no display other than `display` (ours; empty: any).
bool isProcessRunning(const QStringList& names, const QString& procRoot = QStringLiteral("/proc"),
                      const QByteArray& display = qgetenv("DISPLAY"));
// Whether a mapped top-level window of one of these classes (WM_CLASS, either part) is on screen.
bool isWindowVisible(const QStringList& classes);

} // namespace Platform::ScreenshotShortcut
