#include "source_app_family.h"

#include <QStringList>

#include <utility>
#include <vector>

namespace vorela::voices {

namespace {

struct FamilyRule
{
    enum class Test { equals, startsWith } test;
    QStringList identifiers;
    QString label;
};

// Order matters: the exact identifiers come before the prefixes that would also match them.
const std::vector<FamilyRule>& familyRules()
{
    using Test = FamilyRule::Test;
    static const std::vector<FamilyRule> rules{
        {Test::equals, {QStringLiteral("com.google.chrome")}, QStringLiteral("chrome")},
        {Test::equals, {QStringLiteral("com.microsoft.edgemac")}, QStringLiteral("edge")},
        {Test::equals, {QStringLiteral("com.apple.safari")}, QStringLiteral("safari")},
        {Test::equals, {QStringLiteral("com.tinyspeck.slackmacgap")}, QStringLiteral("slack")},
        {Test::equals, {QStringLiteral("com.microsoft.vscode")}, QStringLiteral("vscode")},
        {Test::equals, {QStringLiteral("dev.zed.zed")}, QStringLiteral("zed")},
        {Test::equals,
         {QStringLiteral("com.apple.terminal"), QStringLiteral("com.googlecode.iterm2"),
          QStringLiteral("com.github.wez.wezterm")},
         QStringLiteral("terminal")},
        {Test::equals,
         {QStringLiteral("com.apple.mail"), QStringLiteral("com.microsoft.outlook")},
         QStringLiteral("email")},
        {Test::startsWith, {QStringLiteral("com.jetbrains.")}, QStringLiteral("jetbrains")},
        {Test::startsWith, {QStringLiteral("com.apple.")}, QStringLiteral("apple_other")},
    };
    return rules;
}

} // namespace

QString sourceAppFamily(const std::optional<QString>& bundleIdentifier)
{
    if (!bundleIdentifier)
        return QStringLiteral("unknown");
    const QString identifier = bundleIdentifier->toLower();
    for (const FamilyRule& rule : familyRules()) {
        for (const QString& candidate : rule.identifiers) {
            const bool matches = rule.test == FamilyRule::Test::equals ? identifier == candidate
                                                                       : identifier.startsWith(candidate);
            if (matches)
                return rule.label;
        }
    }
    return QStringLiteral("other");
}

} // namespace vorela::voices
