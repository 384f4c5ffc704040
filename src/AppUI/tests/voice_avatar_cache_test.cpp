#include "AppUI/voice_avatar_cache.h"
#include "AppUI/window_fade_in.h"
#include "VoiceKit/testing/test_voices.h"

#include "Foundation/oneshot.h"
#include "Foundation/testing/run.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QWindow>
#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace AppUI {
namespace {

using fdn::testing::runUntilIdle;

// Each download waits until the test finishes it.
struct ScriptedDownloads
{
    VoiceAvatarCache::Downloader downloader()
    {
        return [this](QUrl url) -> QCoro::Task<std::optional<QIcon>> {
            fdn::OneShot<std::optional<QIcon>> result;
            pending.emplace_back(url, result);
            std::optional<std::optional<QIcon>> icon = co_await result.wait();
            co_return icon ? *icon : std::nullopt;
        };
    }
    void finish(std::size_t index, bool succeed)
    {
        pending.at(index).second.resolve(succeed ? std::optional<QIcon>(circularAvatarIcon(picture())) : std::nullopt);
        runUntilIdle();
    }
    static QImage picture()
    {
        QImage image(32, 32, QImage::Format_ARGB32);
        image.fill(Qt::red);
        return image;
    }

    std::vector<std::pair<QUrl, fdn::OneShot<std::optional<QIcon>>>> pending;
};

const QUrl first(QStringLiteral("https://cdn.example/ann-1.png"));
const QUrl second(QStringLiteral("https://cdn.example/ann-2.png"));
const QString ann = QStringLiteral("ann");

TEST(VoiceAvatarCache, TwoRequestsWhileDownloadingShareOneDownloadAndBothCallbacksRunInOrder)
{
    ScriptedDownloads downloads;
    VoiceAvatarCache cache(downloads.downloader());
    std::vector<int> calls;
    cache.loadAvatar(ann, first, [&calls] { calls.push_back(1); });
    cache.loadAvatar(ann, first, [&calls] { calls.push_back(2); });
    runUntilIdle();
    ASSERT_EQ(downloads.pending.size(), 1u);
    EXPECT_TRUE(cache.isDownloading(ann));

    downloads.finish(0, true);
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
    EXPECT_TRUE(cache.avatar(ann));
    EXPECT_EQ(cache.revision(), 1);

    cache.loadAvatar(ann, first, [&calls] { calls.push_back(3); });
    runUntilIdle();
    EXPECT_EQ(calls.size(), 2u) << "a cached voice calls nothing back";
    EXPECT_EQ(downloads.pending.size(), 1u);
}

TEST(VoiceAvatarCache, ANewURLDiscardsTheOldDownloadAndItsCallbacks)
{
    ScriptedDownloads downloads;
    VoiceAvatarCache cache(downloads.downloader());
    std::vector<QString> calls;
    cache.loadAvatar(ann, first, [&calls] { calls.push_back(QStringLiteral("old")); });
    cache.loadAvatar(ann, second, [&calls] { calls.push_back(QStringLiteral("new")); });
    runUntilIdle();
    ASSERT_EQ(downloads.pending.size(), 2u);
    EXPECT_EQ(downloads.pending[1].first, second);

    downloads.finish(0, true);
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(cache.avatar(ann));
    EXPECT_EQ(cache.revision(), 0);
    downloads.finish(1, true);
    EXPECT_EQ(calls, std::vector<QString>{QStringLiteral("new")});
    EXPECT_TRUE(cache.avatar(ann));
}

TEST(VoiceAvatarCache, AFailedDownloadCallsBackCachesNothingAndTheNextRequestTriesAgain)
{
    ScriptedDownloads downloads;
    VoiceAvatarCache cache(downloads.downloader());
    int calls = 0;
    cache.loadAvatar(ann, first, [&calls] { ++calls; });
    runUntilIdle();
    downloads.finish(0, false);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(cache.revision(), 1);
    EXPECT_FALSE(cache.avatar(ann));
    EXPECT_FALSE(cache.isDownloading(ann));

    cache.loadAvatar(ann, first);
    runUntilIdle();
    EXPECT_EQ(downloads.pending.size(), 2u);
    downloads.finish(1, true);
}

std::shared_ptr<const voicekit::VoiceRepresentable> avatarVoice(const QString& id, std::optional<QUrl> avatar)
{
    return std::make_shared<voicekit::testing::TestVoice>(voicekit::testing::TestVoiceValues{
        .id = id,
        .provider = QStringLiteral("vorela"),
        .locale = vms::Locale(QStringLiteral("en_US")),
        .avatar = std::move(avatar),
    });
}

TEST(VoiceAvatarCache, PrefetchLoadsThe64PointAvatarOfEveryVoiceThatHasOne)
{
    ScriptedDownloads downloads;
    VoiceAvatarCache cache(downloads.downloader());
    cache.prefetch({avatarVoice(ann, first), avatarVoice(QStringLiteral("bo"), std::nullopt)});
    runUntilIdle();
    ASSERT_EQ(downloads.pending.size(), 1u);
    EXPECT_EQ(downloads.pending[0].first.query(), QStringLiteral("w=64"));
    EXPECT_FALSE(cache.isDownloading(QStringLiteral("bo")));
    downloads.finish(0, true);
    EXPECT_TRUE(cache.avatar(ann));
}

TEST(VoiceAvatarCache, AvatarsAndThePlaceholderAreRoundAtAnySize)
{
    const QIcon icon = circularAvatarIcon(ScriptedDownloads::picture());
    for (int size : {VoiceAvatarCache::avatarSize, 3 * VoiceAvatarCache::avatarSize}) {
        const QImage drawn = icon.pixmap(QSize(size, size)).toImage();
        EXPECT_EQ(drawn.pixelColor(0, 0).alpha(), 0) << size;
        EXPECT_EQ(drawn.pixelColor(size / 2, size / 2), QColor(Qt::red)) << size;
    }
    VoiceAvatarCache cache(ScriptedDownloads().downloader());
    const QImage placeholder = cache.placeholder().pixmap(QSize(16, 16)).toImage();
    EXPECT_EQ(placeholder.pixelColor(0, 0).alpha(), 0);
    EXPECT_NEAR(placeholder.pixelColor(8, 8).alphaF(), 0.3, 0.02);
}

TEST(WindowFadeIn, ATransparentWindowEndsOpaqueAfterTheFade)
{
    QWindow window;
    window.resize(40, 40);
    window.setOpacity(0.0);
    window.show();
    QElapsedTimer timer;
    timer.start();
    fadeInWindow(&window);
    while (window.opacity() < 1.0 && timer.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_DOUBLE_EQ(window.opacity(), 1.0);
    EXPECT_GE(timer.elapsed(), windowFadeInMilliseconds - 20);
}

} // namespace
} // namespace AppUI
