// The person's command line: the actions for the running instance, what it hands over, and the
// clear refusal of a bad action.
#include "app/command_line.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

CommandLine parsed(const QStringList& arguments)
{
    return parseCommandLine(QStringList{QStringLiteral("vorela")} + arguments,
                            {QStringLiteral("1.0"), QStringLiteral("7")});
}

TEST(CommandLineTest, ActionsAreTakenOrRefusedWithAClearErrorAndStatusTwo)
{
    struct Case
    {
        QStringList arguments;
        std::optional<CommandAction> action;
        std::optional<int> exitStatus;
        const char* error; // a part of standard error
    };
    const Case cases[] = {
        {{QStringLiteral("--action"), QStringLiteral("read")}, CommandAction::read, std::nullopt, ""},
        {{QStringLiteral("--action=screenshot")}, CommandAction::screenshot, std::nullopt, ""},
        {{QStringLiteral("--action"), QStringLiteral("dictate-toggle")},
         CommandAction::dictateToggle,
         std::nullopt,
         ""},
        {{QStringLiteral("--action"), QStringLiteral("pause-toggle")}, CommandAction::pauseToggle, std::nullopt, ""},
        {{}, std::nullopt, std::nullopt, ""},
        {{QStringLiteral("--action"), QStringLiteral("Read")},
         std::nullopt,
         2,
         "vorela: unknown action 'Read': use read, screenshot, dictate-toggle or pause-toggle."},
        {{QStringLiteral("--action"), QString()}, std::nullopt, 2, "unknown action ''"},
        {{QStringLiteral("--action")}, std::nullopt, 2, "Missing value after '--action'"},
        {{QStringLiteral("--action"), QStringLiteral("read"), QStringLiteral("--action"), QStringLiteral("read")},
         std::nullopt,
         2,
         "one --action at a time"},
        {{QStringLiteral("--action"), QStringLiteral("read"), QStringLiteral("vorela://auth")},
         std::nullopt,
         2,
         "--action goes alone"},
    };
    for (const Case& c : cases) {
        const CommandLine line = parsed(c.arguments);
        const std::string shown = c.arguments.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(line.exitStatus, c.exitStatus) << shown;
        if (!c.exitStatus) {
            EXPECT_EQ(line.action, c.action) << shown;
        }
        EXPECT_TRUE(line.errors.contains(QString::fromUtf8(c.error))) << shown << ": " << line.errors.toStdString();
        if (c.exitStatus) {
            EXPECT_TRUE(line.errors.endsWith(QStringLiteral("Try 'vorela --help' for the options.\n"))) << shown;
        }
    }
}

TEST(CommandLineTest, HelpNamesTheActions)
{
    const CommandLine line = parsed({QStringLiteral("--help")});
    EXPECT_EQ(line.exitStatus, 0);
    EXPECT_TRUE(line.output.contains(QStringLiteral("--action <name>")));
    for (const char* name : {"read", "screenshot", "dictate-toggle", "pause-toggle"})
        EXPECT_TRUE(line.output.contains(QString::fromLatin1(name))) << name;
    // The shortcuts work on every desktop, not in X11 applications alone.
    EXPECT_FALSE(line.output.contains(QStringLiteral("X11"))) << line.output.toStdString();
    EXPECT_TRUE(line.output.contains(QStringLiteral("sway and GNOME"))) << line.output.toStdString();
    // Each of the three things it does, the rewrite of a selection too, and how it is reached.
    for (const char* does : {"reads text aloud", "dictate", "grammar polish", "chevron"})
        EXPECT_TRUE(line.output.contains(QString::fromLatin1(does))) << does;
}

TEST(CommandLineTest, AnActionIsHandedOverAndKnownAgainButLinksAreNot)
{
    for (const CommandAction action :
         {CommandAction::read, CommandAction::screenshot, CommandAction::dictateToggle, CommandAction::pauseToggle})
        EXPECT_EQ(handedOverAction(actionHandOver(action)), action);
    EXPECT_EQ(actionHandOver(CommandAction::dictateToggle),
              (QStringList{QStringLiteral("--action"), QStringLiteral("dictate-toggle")}));
    EXPECT_FALSE(handedOverAction({QStringLiteral("vorela://auth?x=1")}));
    EXPECT_FALSE(handedOverAction({QStringLiteral("--action"), QStringLiteral("quit")}));
    EXPECT_FALSE(handedOverAction({QStringLiteral("--action"), QStringLiteral("read"), QStringLiteral("extra")}));
    EXPECT_FALSE(handedOverAction({}));
}

// A fresh start of the program (after onboarding) runs as this launch did: its options again, in
// the form the updater reads them, and none of its links (handled once already).
TEST(CommandLineTest, TheRunOptionsAreKeptWithoutTheLinks)
{
    struct Case
    {
        QStringList arguments;
        QStringList runOptions;
    };
    const QString feed = QStringLiteral("http://127.0.0.1:8099/feed.json");
    const std::vector<Case> cases{
        {{QStringLiteral("--disable-auto-update"), QStringLiteral("vorela://auth?x=1")},
         {QStringLiteral("--disable-auto-update")}},
        {{QStringLiteral("--update-feed-url=") + feed}, {QStringLiteral("--update-feed-url"), feed}},
        {{QStringLiteral("vorela://auth?x=1"), QStringLiteral("--update-feed-url"), feed,
          QStringLiteral("--disable-auto-update")},
         {QStringLiteral("--disable-auto-update"), QStringLiteral("--update-feed-url"), feed}},
        {{QStringLiteral("vorela://auth?x=1")}, {}},
    };
    for (const Case& c : cases) {
        const CommandLine line = parsed(c.arguments);
        EXPECT_FALSE(line.exitStatus) << c.arguments.join(u' ').toStdString();
        EXPECT_EQ(line.runOptions, c.runOptions) << c.arguments.join(u' ').toStdString();
    }
}

} // namespace
} // namespace vorela
