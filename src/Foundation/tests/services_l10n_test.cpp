#include "Foundation/l10n.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace fdn {
namespace {

class L10nTest : public ::testing::Test
{
protected:
    void SetUp() override { l10n::resetForTesting(); }
    void TearDown() override { l10n::resetForTesting(); }
};

TEST_F(L10nTest, LooksUpPerModuleAndFallsBackToTheKey)
{
    l10n::registerStrings(QStringLiteral("Home"), {{QStringLiteral("title"), QStringLiteral("Home")}});
    EXPECT_EQ(l10n::string(QStringLiteral("Home"), QStringLiteral("title")), QStringLiteral("Home"));
    EXPECT_EQ(l10n::string(QStringLiteral("Other"), QStringLiteral("title")), QStringLiteral("title"));
    EXPECT_EQ(l10n::string(QStringLiteral("Home"), QStringLiteral("missing.key")), QStringLiteral("missing.key"));
}

TEST_F(L10nTest, FillsPlaceholders)
{
    const struct
    {
        const char* pattern;
        QStringList args;
        const char* expected;
    } cases[] = {
        {"%@ words in %d min", {"120", "3"}, "120 words in 3 min"},
        {"%2$@ before %1$@", {"a", "b"}, "b before a"},
        {"100%% sure, %lld left", {"7"}, "100% sure, 7 left"},
        {"%.1f×", {"1.5"}, "1.5×"},
        {"%@ and %@", {"only"}, "only and %@"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(l10n::fillPlaceholders(QString::fromUtf8(c.pattern), c.args), QString::fromUtf8(c.expected))
            << c.pattern;
}

TEST_F(L10nTest, LoadsAJsonTableAndRejectsMalformedOnes)
{
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("good.json"));
    const QString bad = dir.filePath(QStringLiteral("bad.json"));
    for (const auto& [path, text] : {std::pair{good, QByteArray(R"({"greeting": "Hello, %@"})")},
                                     std::pair{bad, QByteArray(R"({"greeting": 3})")}}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    EXPECT_TRUE(l10n::loadStrings(QStringLiteral("M"), good));
    EXPECT_EQ(l10n::format(QStringLiteral("M"), QStringLiteral("greeting"), {QStringLiteral("Ada")}),
              QStringLiteral("Hello, Ada"));
    EXPECT_FALSE(l10n::loadStrings(QStringLiteral("N"), bad));
    EXPECT_FALSE(l10n::loadStrings(QStringLiteral("N"), dir.filePath(QStringLiteral("absent.json"))));
}

} // namespace
} // namespace fdn
