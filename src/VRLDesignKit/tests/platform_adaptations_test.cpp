#include "VRLDesignKit/platform_adaptations.h"

#include "Foundation/testing/run.h"
#include "Platform/Accessibility/accessibility_status_watcher.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace VRLDesignKit;

namespace {

TEST(PlatformAdaptationsTest, TheScreenReaderFlagFollowsTheWatcherAndSignalsOnlyChanges)
{
    auto watcher = std::make_shared<Platform::Accessibility::FakeAccessibilityStatusWatcher>();
    watcher->setEnabled(true);
    QmlPlatform platform(watcher);
    EXPECT_TRUE(platform.isVoiceOverRunning());
    QSignalSpy changed(&platform, &QmlPlatform::isVoiceOverRunningChanged);

    watcher->setEnabled(false);
    fdn::testing::runUntilIdle();
    EXPECT_FALSE(platform.isVoiceOverRunning());
    EXPECT_EQ(changed.count(), 1);

    // A notification without a change of the answer signals nothing.
    watcher->notify();
    fdn::testing::runUntilIdle();
    EXPECT_EQ(changed.count(), 1);

    watcher->setEnabled(true);
    fdn::testing::runUntilIdle();
    EXPECT_TRUE(platform.isVoiceOverRunning());
    EXPECT_EQ(changed.count(), 2);
}

TEST(PlatformAdaptationsTest, SymbolNamesAreOneTableAndUnknownNamesDrawNothing)
{
    struct Case
    {
        const char* name;
        const char16_t* glyph;
    };
    const Case cases[] = {
        {"chevron.right", u"\u203A"},
        {"checkmark", u"\u2713"},
        {"house", u"\u2302"},
        {"plus", u"+"},
        {"arrow.up", u"\u2191"},
        {"arrow.left", u"\u2190"},
        {"doc.on.doc", u"\u2750"},
        {"power", u"\u233D"},
        {"", u""},
        {"nope", u""},
        {"../house", u""},
        {"toString", u""},
        {"House", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(symbolGlyph(QString::fromLatin1(c.name)), QString::fromUtf16(c.glyph));
    }
}

} // namespace
