// The views' lookups: illustrations by plain name, the linked pages.
#include "OnboardingFlow/Views/onboarding_links.h"
#include "OnboardingFlow/Views/onboarding_media.h"

#include "Foundation/bundle.h"
#include "Platform/Browser/fake_web_browser.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace OnboardingFlow;

TEST(OnboardingMedia, IllustrationsAreFoundByPlainNameOnly)
{
    EXPECT_EQ(sceneUrl(QStringLiteral("onboarding_intro_1")),
              QUrl(QStringLiteral("qrc:/OnboardingFlow_OnboardingFlow/videos/onboarding_intro_1.qml")));
    EXPECT_FALSE(animationUrl(QStringLiteral("onboarding_survey_loupe")).isEmpty());
    EXPECT_EQ(animationCanvasSize(animationUrl(QStringLiteral("onboarding_survey_loupe"))), QSizeF(350, 350));
    for (const char* name : {"missing", "", "../videos/onboarding_intro_1", "videos/onboarding_intro_1", "a.b"})
        EXPECT_TRUE(sceneUrl(QString::fromLatin1(name)).isEmpty()) << name;
    for (int i = 1; i <= 5; ++i)
        EXPECT_FALSE(sceneUrl(QStringLiteral("onboarding_intro_%1").arg(i)).isEmpty()) << i;
}

TEST(OnboardingMedia, AnotherRootAndFilesThatAreNoAnimation)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("animations")));
    const auto write = [&](const char* name, const QByteArray& bytes) {
        QFile file(dir.filePath(QStringLiteral("animations/%1.json").arg(QString::fromLatin1(name))));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    write("good", R"({"w": 120, "h": 80, "layers": []})");
    write("truncated", R"({"w": 120, "h)");
    write("no_size", R"({"layers": []})");
    write("negative", R"({"w": -1, "h": 80})");
    const QString previous = mediaResourceRoot();
    setMediaResourceRootForTesting(dir.path());
    EXPECT_EQ(animationCanvasSize(animationUrl(QStringLiteral("good"))), QSizeF(120, 80));
    for (const char* name : {"truncated", "no_size", "negative"}) {
        const QUrl url = animationUrl(QString::fromLatin1(name));
        EXPECT_FALSE(url.isEmpty()) << name;
        EXPECT_TRUE(animationCanvasSize(url).isEmpty()) << name;
    }
    EXPECT_TRUE(sceneUrl(QStringLiteral("onboarding_intro_1")).isEmpty());
    setMediaResourceRootForTesting(previous);
}

TEST(OnboardingLinks, OnlyTheBuildKeysHttpsPagesOpen)
{
    auto browser = std::make_shared<Platform::FakeWebBrowser>();
    setOnboardingWebBrowser(browser);
    EXPECT_TRUE(openOnboardingLink(OnboardingLink::passwordReset));
    EXPECT_TRUE(openOnboardingLink(OnboardingLink::termsOfService));
    EXPECT_TRUE(openOnboardingLink(OnboardingLink::privacyPolicy));
    ASSERT_EQ(browser->opened.size(), 3u);
    EXPECT_EQ(browser->opened[0].path(), QStringLiteral("/password-reset"));
    EXPECT_EQ(browser->opened[1].path(), QStringLiteral("/terms"));
    EXPECT_EQ(browser->opened[2].path(), QStringLiteral("/privacy"));
    for (const QUrl& url : browser->opened)
        EXPECT_EQ(url.scheme(), QStringLiteral("https"));
    browser->answer = false;
    EXPECT_FALSE(openOnboardingLink(OnboardingLink::termsOfService));
    setOnboardingWebBrowser(nullptr);
    EXPECT_FALSE(openOnboardingLink(OnboardingLink::termsOfService));
}

TEST(OnboardingLinks, OnlyHttpsAddressesWithAHostArePages)
{
    EXPECT_EQ(httpsPageUrl(QStringLiteral("https://vorela.com/terms")),
              QUrl(QStringLiteral("https://vorela.com/terms")));
    for (const char* text : {"http://vorela.com/terms", "file:///etc/passwd", "javascript:alert(1)", "https:///terms",
                             "", "vorela.com/terms"})
        EXPECT_TRUE(httpsPageUrl(QString::fromLatin1(text)).isEmpty()) << text;
}

} // namespace
