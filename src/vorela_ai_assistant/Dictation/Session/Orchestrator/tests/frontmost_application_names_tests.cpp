// Which application a dictation is recorded as going to, and the name Home shows for it.
#include "Dictation/Session/Orchestrator/frontmost_application_names.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

std::optional<QString> installedEntries(const QString& applicationId)
{
    if (applicationId == QStringLiteral("chromium"))
        return QStringLiteral("Chromium");
    if (applicationId == QStringLiteral("blank-entry"))
        return QStringLiteral(" ");
    return std::nullopt;
}

TEST(FrontmostApplicationNames, TheWindowManagersApplicationNamedByItsDesktopEntryElseItsId)
{
    struct Case
    {
        const char* name;
        std::optional<FrontmostCandidate> windowManager;
        std::optional<FrontmostCandidate> focus;
        std::optional<qint32> pid;
        std::optional<QString> applicationName;
    };
    const FrontmostCandidate chromium{41, QStringLiteral("chromium")};
    const FrontmostCandidate textView{42, QStringLiteral("Vorela_gtk_text_view_target")};
    const Case cases[] = {
        {"an installed application", chromium, std::nullopt, 41, QStringLiteral("Chromium")},
        {"the window manager wins over a stale focus", chromium, textView, 41, QStringLiteral("Chromium")},
        {"no entry: the id (a window class)", textView, std::nullopt, 42,
         QStringLiteral("Vorela_gtk_text_view_target")},
        {"a blank entry name: the id", FrontmostCandidate{43, QStringLiteral("blank-entry")}, std::nullopt, 43,
         QStringLiteral("blank-entry")},
        {"no window manager answer: the focus", std::nullopt, chromium, 41, QStringLiteral("Chromium")},
        {"a window without a process: the focus", FrontmostCandidate{0, QStringLiteral("x")}, textView, 42,
         QStringLiteral("Vorela_gtk_text_view_target")},
        {"an application without an id has no name", FrontmostCandidate{44, std::nullopt}, std::nullopt, 44,
         std::nullopt},
        {"nothing frontmost", std::nullopt, FrontmostCandidate{0, std::nullopt}, std::nullopt, std::nullopt},
    };
    FrontmostApplicationNames names(&installedEntries);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<FrontmostApplicationInfo> info = names.info(c.windowManager, c.focus);
        ASSERT_EQ(info.has_value(), c.pid.has_value());
        if (!info)
            continue;
        EXPECT_EQ(info->processIdentifier, *c.pid);
        EXPECT_EQ(info->name, c.applicationName);
    }
}

TEST(FrontmostApplicationNames, LooksEachDesktopEntryUpOnce)
{
    int lookups = 0;
    FrontmostApplicationNames names([&](const QString& id) -> std::optional<QString> {
        ++lookups;
        return id == QStringLiteral("chromium") ? std::optional<QString>(QStringLiteral("Chromium")) : std::nullopt;
    });
    for (int i = 0; i < 3; ++i) {
        names.info(FrontmostCandidate{41, QStringLiteral("chromium")}, std::nullopt);
        names.info(FrontmostCandidate{42, QStringLiteral("no-entry")}, std::nullopt);
    }
    EXPECT_EQ(lookups, 2);
}

} // namespace
} // namespace vorela
