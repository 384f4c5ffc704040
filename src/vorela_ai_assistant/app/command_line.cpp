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

} // namespace

CommandLine parseCommandLine(const QStringList& arguments, const ProgramVersion& programVersion)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Vorela is a voice assistant for your desktop: it reads text aloud (the selection, the\n"
                       "focused field or the text of a screenshot) and types what you dictate into any text field,\n"
                       "with a Home timeline of your past sessions. It runs in the background from the tray; its\n"
                       "shortcuts work in X11 applications once you are signed in and the desktop's accessibility\n"
                       "is on."));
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
    parser.addPositionalArgument(QStringLiteral("link"),
                                 QStringLiteral("A vorela:// link to open (the desktop passes sign-in links)."),
                                 QStringLiteral("[link...]"));

    CommandLine result;
    if (!parser.parse(arguments)) {
        result.exitStatus = usageStatus;
        result.errors = QStringLiteral("vorela: ") + parser.errorText()
            + QStringLiteral("\nTry 'vorela --help' for the options.\n");
        return result;
    }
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
    return result;
}

} // namespace vorela
