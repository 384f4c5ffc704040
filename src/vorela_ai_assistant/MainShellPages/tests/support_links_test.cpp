// Only our links leave the program: the help centre, mails to the support address, and files
// inside the support-bundle folder.
#include "MainShellPages/support_links.h"

#include "Platform/Browser/fake_web_browser.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vorela {
namespace {

TEST(SupportMailLink, TheSubjectIsEncodedAsAQueryAllows)
{
    const auto link = supportMailLink(QStringLiteral("Hilfe für Vorela — 日本 a-b_c.d~e?f/g"));
    ASSERT_TRUE(link.has_value());
    const QString text = link->toString(QUrl::FullyEncoded);
    EXPECT_TRUE(text.startsWith(QStringLiteral("mailto:support@vorela.com?subject=")));
    EXPECT_EQ(text.mid(text.indexOf(QLatin1Char('=')) + 1),
              QStringLiteral("Hilfe%20f%C3%BCr%20Vorela%20%E2%80%94%20%E6%97%A5%E6%9C%AC%20a-b_c.d~e?f/g"));
    EXPECT_TRUE(isSupportMailLink(*link));
}

TEST(SupportMailLink, OnlyTheSupportAddressCounts)
{
    EXPECT_TRUE(isSupportMailLink(QUrl(QStringLiteral("mailto:Support@Vorela.com?subject=x&body=y"))));
    EXPECT_FALSE(isSupportMailLink(QUrl(QStringLiteral("mailto:someone@example.com"))));
    EXPECT_FALSE(isSupportMailLink(QUrl(QStringLiteral("mailto:support@vorela.com,someone@example.com"))));
    EXPECT_FALSE(isSupportMailLink(QUrl(QStringLiteral("https://vorela.com/support"))));
    EXPECT_FALSE(isSupportMailLink(QUrl(QStringLiteral("file:///etc/passwd"))));
}

struct DesktopLinksTest : ::testing::Test
{
    DesktopLinksTest()
    {
        QDir(root.path()).mkpath(QStringLiteral("SupportBundles"));
        folder = root.filePath(QStringLiteral("SupportBundles"));
    }
    QString touch(const QString& path)
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return QFileInfo(path).canonicalFilePath();
    }
    DesktopSupportLinks links()
    {
        return DesktopSupportLinks(
            browser, QUrl(QStringLiteral("https://help.vorela.com/")), folder,
            [this](const QUrl& url) {
            mails.push_back(url);
            return true;
            },
            [this](const QStringList& uris, const std::function<void(bool)>& done) {
            revealed.push_back(uris);
            done(true);
        });
    }

    QTemporaryDir root;
    QString folder;
    std::shared_ptr<Platform::FakeWebBrowser> browser = std::make_shared<Platform::FakeWebBrowser>();
    std::vector<QUrl> mails;
    std::vector<QStringList> revealed;
};

TEST_F(DesktopLinksTest, TheHelpCentreAndOurMailOpenNothingElse)
{
    auto opener = links();
    opener.openHelpCenter();
    EXPECT_EQ(browser->opened, (std::vector<QUrl>{QUrl(QStringLiteral("https://help.vorela.com/"))}));
    EXPECT_FALSE(opener.openSupportMail(QUrl(QStringLiteral("mailto:attacker@example.com"))));
    EXPECT_FALSE(opener.openSupportMail(QUrl(QStringLiteral("https://example.com"))));
    EXPECT_TRUE(mails.empty());
    EXPECT_TRUE(opener.openSupportMail(QUrl(QStringLiteral("mailto:support@vorela.com?subject=Hi"))));
    EXPECT_EQ(mails.size(), 1u);
}

TEST_F(DesktopLinksTest, OnlyBundlesInsideTheFolderAreRevealed)
{
    const QString inside = touch(folder + QStringLiteral("/report-1.zip"));
    const QString outside = touch(root.filePath(QStringLiteral("secret.txt")));
    QFile::link(outside, folder + QStringLiteral("/link.zip"));
    auto opener = links();
    EXPECT_TRUE(
        opener.revealBundles({QUrl::fromLocalFile(inside), QUrl::fromLocalFile(outside),
                              QUrl::fromLocalFile(folder + QStringLiteral("/../secret.txt")),
                              QUrl::fromLocalFile(folder + QStringLiteral("/link.zip")),
                              QUrl(QStringLiteral("https://example.com/report-1.zip")), QUrl::fromLocalFile(inside)}));
    ASSERT_EQ(revealed.size(), 1u);
    EXPECT_EQ(revealed[0], QStringList{QUrl::fromLocalFile(inside).toString(QUrl::FullyEncoded)});

    EXPECT_FALSE(opener.revealBundles({QUrl::fromLocalFile(outside), QUrl::fromLocalFile(folder)}));
    EXPECT_EQ(revealed.size(), 1u);
}

} // namespace
} // namespace vorela
