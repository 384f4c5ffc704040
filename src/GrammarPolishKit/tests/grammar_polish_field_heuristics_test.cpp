// Telling prose fields from others by their labels and classes, and where polish is never offered.
#include "GrammarPolishKit/grammar_polish_field_heuristics.h"

#include <gtest/gtest.h>

namespace {

using namespace GrammarPolishKit;
namespace Heuristics = GrammarPolishFieldHeuristics;

TEST(GrammarPolishFieldHeuristicsTest, LabelsAreMatchedLowerCasedBySubstring)
{
    struct Case
    {
        QString label;
        bool nonProse;
        bool prose;
        std::optional<QString> console;
    };
    const Case cases[] = {
        {"Search mail", true, false, std::nullopt},
        {"E-Mail address", true, false, std::nullopt},
        {"Message body", false, true, std::nullopt},
        {QString::fromUtf8("Contraseña"), true, false, std::nullopt},
        {QString::fromUtf8("ПАРОЛЬ"), true, false, std::nullopt},
        {QString::fromUtf8("パスワードを入力"), true, false, std::nullopt},
        {"Write a reply", false, true, std::nullopt},
        {"Developer Console", false, false, "console"},
        {"KONSOLE - console", false, false, "console"},
        {QString::fromUtf8("Консоль"), false, false, QString::fromUtf8("консоль")},
        {"Konsole", false, false, "konsole"},
        {"", false, false, std::nullopt},
        {"Untitled", false, false, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Heuristics::isNonProseLabel(c.label), c.nonProse) << c.label.toStdString();
        EXPECT_EQ(Heuristics::isProseLabel(c.label), c.prose) << c.label.toStdString();
        EXPECT_EQ(Heuristics::consoleMatch(c.label), c.console) << c.label.toStdString();
        EXPECT_EQ(Heuristics::isConsoleLabel(c.label), c.console.has_value()) << c.label.toStdString();
    }
    EXPECT_EQ(Heuristics::nonProseWords().size(), 41);
    EXPECT_EQ(Heuristics::proseWords().size(), 20);
}

TEST(GrammarPolishFieldHeuristicsTest, EditorClassesAreTrimmedThenLowerCased)
{
    struct Case
    {
        QString className;
        bool emptyEditor;
        bool placeholder;
        bool mentionsPlaceholder;
    };
    const Case cases[] = {
        {"  QL-Blank \n", true, false, false},
        {"ql-blank-x", false, false, false},
        {"ProseMirror-Placeholder", true, false, true},
        {"is-editor-empty", true, false, false},
        {" Placeholder ", false, true, true},
        {"my-placeholder-text", false, false, true},
        {"   ", false, false, false},
        {"", false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Heuristics::isEmptyEditorClass(c.className), c.emptyEditor) << c.className.toStdString();
        EXPECT_EQ(Heuristics::isPlaceholderClass(c.className), c.placeholder) << c.className.toStdString();
        EXPECT_EQ(Heuristics::mentionsPlaceholder(c.className), c.mentionsPlaceholder) << c.className.toStdString();
    }
}

TEST(GrammarPolishFieldHeuristicsTest, ValueEchoesPlaceholderTrimmingLineBreaksOnly)
{
    struct Case
    {
        QString value;
        std::optional<QString> placeholder;
        bool echoes;
    };
    const Case cases[] = {
        {"Type a message", "Type a message", true},
        {"Type a message\n", "Type a message", true},
        {QString::fromUtf8("\r\nType a message\xE2\x80\xA8"), "Type a message", true},
        {"Type a message ", "Type a message", false},
        {"Type a message", std::nullopt, false},
        {"", "", false},
        {"Hello", "Type a message", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Heuristics::valueEchoesPlaceholder(c.value, c.placeholder), c.echoes) << c.value.toStdString();
}

TEST(GrammarPolishHostExclusionsTest, TerminalsAreExcluded)
{
    struct Case
    {
        std::optional<QString> bundleId;
        bool excluded;
    };
    const Case cases[] = {
        {std::nullopt, false},
        {"org.gnome.Terminal", true},
        {"org.kde.konsole", true},
        {"xfce4-terminal", true},
        {"org.gnome.gedit", false},
        {"firefox", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GrammarPolishHostExclusions::isExcluded(c.bundleId), c.excluded)
            << c.bundleId.value_or("<none>").toStdString();
}

} // namespace
