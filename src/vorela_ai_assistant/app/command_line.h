#pragma once

// The command line a person types: --help, --version and the links to open. The internal modes
// (the capture tool, the trust probe, the clipboard keeper) are taken before this is asked.

#include <QString>
#include <QStringList>

#include <optional>

namespace vorela {

// What `--action` asks of the running instance: what its global shortcuts do.
enum class CommandAction { read, screenshot, dictateToggle, pauseToggle };

// "read", "screenshot", "dictate-toggle", "pause-toggle".
QString commandActionName(CommandAction action);
std::optional<CommandAction> commandActionNamed(const QString& name);
// What a later launch hands the running instance for `action`, and the action in a hand-over
// (nothing for links).
QStringList actionHandOver(CommandAction action);
std::optional<CommandAction> handedOverAction(const QStringList& arguments);

struct CommandLine
{
    // Set when the command line is answered without starting the application: 0 after help or
    // the version, 2 after an unknown option or a missing value.
    std::optional<int> exitStatus;
    QString output; // for standard output
    QString errors; // for standard error
    // What the application opens (links the desktop passed), in order.
    QStringList links;
    // "--install-desktop-entry": write the launcher entry and exit.
    bool installDesktopEntry = false;
    // "--action <name>": handed to the running instance; this launch starts nothing.
    std::optional<CommandAction> action;
    // The options that shape how this launch runs ("--disable-auto-update", "--update-feed-url"
    // and its address), as a fresh start of the same program is given them again.
    QStringList runOptions;
};

// What --version shows.
struct ProgramVersion
{
    QString version;
    QString buildNumber;
};

// `arguments` as QCoreApplication::arguments() gives them: the program first.
CommandLine parseCommandLine(const QStringList& arguments, const ProgramVersion& version);

} // namespace vorela
