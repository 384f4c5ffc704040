#include "command_line.h"

#include <QCommandLineParser>

namespace vorela {

namespace {

constexpr int usageStatus = 2;

QString usage(const QCommandLineParser& parser)
{
    // Without an application object the parser cannot know the program's name.
    QString text = parser.helpText();
    text.replace(QStringLiteral("<executable_name>"), QStringLiteral("vorela"));
    return text;
}

const QString actionOption = QStringLiteral("--action");

struct ActionName
{
    CommandAction action;
    const char* name;
};
constexpr ActionName actionNames[] = {
    {CommandAction::read, "read"},
    {CommandAction::screenshot, "screenshot"},
    {CommandAction::dictateToggle, "dictate-toggle"},
    {CommandAction::pauseToggle, "pause-toggle"},
};

CommandLine usageError(const QString& message)
{
    CommandLine result;
    result.exitStatus = usageStatus;
    result.errors = QStringLiteral("vorela: ") + message + QStringLiteral("\nTry 'vorela --help' for the options.\n");
    return result;
}

} // namespace

QString commandActionName(CommandAction action)
{
    for (const ActionName& entry : actionNames) {
        if (entry.action == action)
            return QString::fromLatin1(entry.name);
    }
    return {};
}

std::optional<CommandAction> commandActionNamed(const QString& name)
{
    for (const ActionName& entry : actionNames) {
        if (name == QLatin1String(entry.name))
            return entry.action;
    }
    return std::nullopt;
}

QStringList actionHandOver(CommandAction action)
{
    return {actionOption, commandActionName(action)};
}

std::optional<CommandAction> handedOverAction(const QStringList& arguments)
{
    if (arguments.size() != 2 || arguments[0] != actionOption)
        return std::nullopt;
    return commandActionNamed(arguments[1]);
}

CommandLine parseCommandLine(const QStringList& arguments, const ProgramVersion& programVersion)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Vorela is a voice assistant for your desktop: it reads text aloud (the selection, the\n"
                       "focused field or the text of a screenshot), types what you dictate into any text field and\n"
                       "rewrites a passage you select in another application (grammar polish: press the chevron\n"
                       "beside the selection for the card, then Insert or Copy), with a Home timeline of your past\n"
                       "sessions. It runs in the background from the tray; its shortcuts work in every application\n"
                       "once you are signed in and the desktop's accessibility is on (on sway and GNOME, bind the\n"
                       "--action commands below to keys of the desktop's own)."));
    // addHelpOption would add --help-all, whose Qt options need an application object.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Shows this help and exits."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Shows the version and exits."));
    const QCommandLineOption noUpdates(QStringLiteral("disable-auto-update"),
                                       QStringLiteral("Starts without the updater: no update checks or downloads."));
    const QCommandLineOption feed(QStringLiteral("update-feed-url"),
                                  QStringLiteral("Checks this loopback update feed instead of the build's own."),
                                  QStringLiteral("url"));
    parser.addOption(help);
    parser.addOption(version);
    const QCommandLineOption desktopEntry(
        QStringLiteral("install-desktop-entry"),
        QStringLiteral("Adds Vorela to the desktop's applications (for a copy unpacked by hand) and exits."));
    parser.addOption(noUpdates);
    parser.addOption(feed);
    parser.addOption(desktopEntry);
    const QCommandLineOption action(
        QStringLiteral("action"),
        QStringLiteral("Asks the running Vorela to do what a shortcut does, for a desktop's own keyboard\n"
                       "shortcuts: read (read the selection aloud), screenshot (read the text of a screen area),\n"
                       "dictate-toggle (start or stop dictation) or pause-toggle (pause or resume the reading)."),
        QStringLiteral("name"));
    parser.addOption(action);
    parser.addPositionalArgument(QStringLiteral("link"),
                                 QStringLiteral("A vorela:// link to open (the desktop passes sign-in links)."),
                                 QStringLiteral("[link...]"));

    CommandLine result;
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    if (parser.isSet(help)) {
        result.exitStatus = 0;
        result.output = usage(parser);
        return result;
    }
    if (parser.isSet(version)) {
        result.exitStatus = 0;
        result.output = QStringLiteral("vorela ") + programVersion.version + QStringLiteral(" (build ")
            + programVersion.buildNumber + QStringLiteral(")\n");
        return result;
    }
    result.installDesktopEntry = parser.isSet(desktopEntry);
    result.links = parser.positionalArguments();
    if (parser.isSet(noUpdates))
        result.runOptions << QStringLiteral("--disable-auto-update");
    if (parser.isSet(feed))
        result.runOptions << QStringLiteral("--update-feed-url") << parser.value(feed);
    if (parser.isSet(action)) {
        const QStringList names = parser.values(action);
        result.action = commandActionNamed(names.last());
        if (!result.action)
            return usageError(
                QStringLiteral("unknown action '%1': use read, screenshot, dictate-toggle or pause-toggle.")
                    .arg(names.last()));
        if (names.size() > 1)
            return usageError(QStringLiteral("one --action at a time."));
        if (!result.links.isEmpty() || result.installDesktopEntry)
            return usageError(QStringLiteral("--action goes alone, without links or other requests."));
    }
    return result;
}

} // namespace vorela
