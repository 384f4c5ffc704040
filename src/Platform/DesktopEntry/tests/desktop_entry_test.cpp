#include "Platform/DesktopEntry/desktop_entry.h"

#include <gtest/gtest.h>

namespace {

TEST(DesktopEntry, ExecArgumentsAreQuotedByTheDesktopEntryRules)
{
    const struct
    {
        const char* argument;
        const char* quoted;
    } cases[] = {
        {"/usr/bin/vorela", "/usr/bin/vorela"},
        {"/a b/c", "\"/a b/c\""},
        {"a$b\"c", "\"a\\$b\\\"c\""},
        {"100%", "100%%"},
        {"", "\"\""},
        {"x`y\\z", "\"x\\`y\\\\z\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Platform::quoteDesktopExecArgument(QString::fromUtf8(c.argument)).toStdString(), c.quoted)
            << c.argument;
}

TEST(DesktopEntry, StringValuesEscapeBackslashAndControlCharacters)
{
    EXPECT_EQ(Platform::escapeDesktopEntryValue(QStringLiteral("Vorela")).toStdString(), "Vorela");
    EXPECT_EQ(Platform::escapeDesktopEntryValue(QStringLiteral("a\\b\nc\td\re")).toStdString(), "a\\\\b\\nc\\td\\re");
}

} // namespace
