#include "VoiceStore/source_app_family.h"

#include <gtest/gtest.h>

namespace vorela::voices {
namespace {

TEST(SourceAppFamilyTest, LabelsIdentifiersByTheFirstMatchingFamily)
{
    struct Case
    {
        std::optional<QString> identifier;
        const char* family;
    };
    const Case cases[] = {
        {std::nullopt, "unknown"},
        {QString(), "other"},
        {QStringLiteral("com.google.Chrome"), "chrome"},
        {QStringLiteral("com.google.chrome.canary"), "other"},
        {QStringLiteral("com.microsoft.edgemac"), "edge"},
        {QStringLiteral("com.apple.Safari"), "safari"},
        {QStringLiteral("com.tinyspeck.slackmacgap"), "slack"},
        {QStringLiteral("com.microsoft.VSCode"), "vscode"},
        {QStringLiteral("dev.zed.Zed"), "zed"},
        {QStringLiteral("com.apple.Terminal"), "terminal"},
        {QStringLiteral("com.googlecode.iterm2"), "terminal"},
        {QStringLiteral("com.github.wez.wezterm"), "terminal"},
        {QStringLiteral("com.apple.Mail"), "email"},
        {QStringLiteral("com.microsoft.Outlook"), "email"},
        {QStringLiteral("com.jetbrains.intellij"), "jetbrains"},
        {QStringLiteral("com.jetbrains"), "other"},
        {QStringLiteral("com.apple.finder"), "apple_other"},
        {QStringLiteral("org.gnome.Terminal"), "other"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sourceAppFamily(c.identifier).toStdString(), c.family)
            << c.identifier.value_or(QStringLiteral("<none>")).toStdString();
    }
}

} // namespace
} // namespace vorela::voices
