#include "ShortcutsKit/fn_key_suppressor.h"

#include "Foundation/paths.h"
#include "Foundation/testing/log_capture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ShortcutsKit {
namespace {

// The system side: one stored value, its writes (each one announced) and the hot key's switches.
struct FakeSystem
{
    std::optional<qint64> fnUsageType;
    std::vector<qint64> writes;
    std::vector<bool> hotKeyEnabledCalls;

    FnKeySuppressorPlatform platform()
    {
        return {[this] { return fnUsageType; },
                [this](qint64 value) {
            fnUsageType = value;
            writes.push_back(value);
                },
                [this](bool enabled) { hotKeyEnabledCalls.push_back(enabled); }};
    }
};

class FnKeySuppressorTest : public ::testing::Test
{
protected:
    FnKeySuppressorTest()
    {
        fdn::UserDefaults::resetForTesting();
        defaults = fdn::UserDefaults::suite(QStringLiteral("fn-key-suppressor-test"));
    }
    ~FnKeySuppressorTest() override { fdn::UserDefaults::resetForTesting(); }

    std::unique_ptr<FnKeySuppressor> make() { return make(system.platform()); }
    std::unique_ptr<FnKeySuppressor> make(FnKeySuppressorPlatform platform)
    {
        auto handler = std::make_shared<fdn::testing::CapturingLogHandler>(captured);
        return std::make_unique<FnKeySuppressor>(fdn::Logger(QStringLiteral("ShortcutsKit.ShortcutsService"), handler),
                                                 QStringLiteral("ab12cd34"), *defaults, std::move(platform));
    }
    std::optional<QJsonValue> saved() const { return defaults->object(FnKeySuppressor::savedFnUsageTypeKey); }
    bool mark() const { return defaults->boolValue(FnKeySuppressor::fnHotKeyDisabledKey); }

    QTemporaryDir root;
    fdn::paths::ScopedRootOverride useRoot{root.path()};
    std::shared_ptr<fdn::UserDefaults> defaults;
    std::shared_ptr<fdn::testing::CapturedLogLines> captured = std::make_shared<fdn::testing::CapturedLogLines>();
    FakeSystem system;
};

TEST_F(FnKeySuppressorTest, OnAndOffBackUpAndRestoreTheUserValue)
{
    struct Case
    {
        std::optional<qint64> userValue;
        qint64 backup;
    };
    for (const Case& c : {Case{1, 1}, Case{std::nullopt, 2}}) {
        system = FakeSystem{c.userValue, {}, {}};
        auto suppressor = make();
        suppressor->setFnKeyConsumption(true);
        EXPECT_EQ(saved(), QJsonValue(c.backup));
        EXPECT_EQ(system.fnUsageType, 0);
        EXPECT_TRUE(mark());
        EXPECT_TRUE(suppressor->isFnHotKeyDisabled());

        suppressor->setFnKeyConsumption(false);
        EXPECT_EQ(system.writes, (std::vector<qint64>{0, c.backup}));
        EXPECT_EQ(saved(), std::nullopt);
        EXPECT_FALSE(mark());
        EXPECT_EQ(system.hotKeyEnabledCalls, (std::vector<bool>{false, true}));
    }
}

TEST_F(FnKeySuppressorTest, RepeatedSwitchesKeepTheFirstBackup)
{
    system.fnUsageType = 3;
    auto suppressor = make();
    suppressor->setFnKeyConsumption(true);
    suppressor->setFnKeyConsumption(true);
    EXPECT_EQ(saved(), QJsonValue(3));
    EXPECT_EQ(system.writes, (std::vector<qint64>{0}));

    suppressor->setFnKeyConsumption(false);
    suppressor->setFnKeyConsumption(false);
    EXPECT_EQ(system.writes, (std::vector<qint64>{0, 3}));
    EXPECT_EQ(system.fnUsageType, 3);
}

TEST_F(FnKeySuppressorTest, ConsumptionIsLoggedWithTheValueAfterTheChange)
{
    system.fnUsageType = 1;
    auto suppressor = make();
    suppressor->setFnKeyConsumption(true);
    suppressor->setFnKeyConsumption(false);
    const QStringList lines = captured->lines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].contains(
        QStringLiteral("[ab12cd34] Fn key (Right Ctrl) consumption enabled (system fn key action now=0(Do Nothing))")))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains(QStringLiteral(
        "[ab12cd34] Fn key (Right Ctrl) consumption disabled (system fn key action now=1(Change Input Source))")))
        << lines[1].toStdString();
}

TEST_F(FnKeySuppressorTest, NextStartAfterACrashWhileOnRestores)
{
    system.fnUsageType = 1;
    make()->setFnKeyConsumption(true); // the process "exits" without restoring
    system.hotKeyEnabledCalls.clear();
    captured->texts.clear();

    auto next = make();
    EXPECT_EQ(system.fnUsageType, 1);
    EXPECT_EQ(saved(), std::nullopt);
    EXPECT_FALSE(mark());
    EXPECT_EQ(system.hotKeyEnabledCalls, (std::vector<bool>{true}));
    const QStringList lines = captured->lines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].contains(
        QStringLiteral("[ab12cd34] Restored the Fn key (Right Ctrl) hotkeys from previous unclean shutdown")));
    EXPECT_TRUE(lines[1].contains(
        QStringLiteral("[ab12cd34] Restored the system fn key action=1 from previous unclean shutdown")));
}

// This desktop has no fn-key setting: a crash while consuming leaves nothing to restore, and the
// marks an earlier build left (its fallback backup of 2) go without a word.
TEST_F(FnKeySuppressorTest, WithoutAnFnKeySettingAStartAfterACrashRestoresAndSaysNothing)
{
    for (const bool earlierBuildsMarks : {false, true}) {
        SCOPED_TRACE(earlierBuildsMarks ? "marks of an earlier build" : "this build's crash");
        if (earlierBuildsMarks) {
            defaults->set(FnKeySuppressor::savedFnUsageTypeKey, QJsonValue(2));
            defaults->set(FnKeySuppressor::fnHotKeyDisabledKey, true);
        } else {
            make(FnKeySuppressorPlatform::none())->setFnKeyConsumption(true); // exits without restoring
            EXPECT_EQ(saved(), std::nullopt) << "nothing was changed, so nothing is backed up";
        }
        captured->texts.clear();

        auto next = make(FnKeySuppressorPlatform::none());
        EXPECT_EQ(saved(), std::nullopt);
        EXPECT_FALSE(mark());
        for (const QString& line : captured->lines())
            EXPECT_FALSE(line.contains(QStringLiteral("Restored"))) << line.toStdString();
        next->setFnKeyConsumption(false);
    }
}

TEST_F(FnKeySuppressorTest, TeardownRestoresButLeavesTheMarkForTheNextStart)
{
    system.fnUsageType = 2;
    auto suppressor = make();
    suppressor->setFnKeyConsumption(true);
    suppressor->restoreForTeardown();
    EXPECT_EQ(system.fnUsageType, 2);
    EXPECT_EQ(saved(), std::nullopt);
    EXPECT_TRUE(mark());
    EXPECT_TRUE(suppressor->isFnHotKeyDisabled());
    EXPECT_EQ(system.hotKeyEnabledCalls, (std::vector<bool>{false, true}));

    captured->texts.clear();
    make();
    ASSERT_EQ(captured->lines().size(), 1);
    EXPECT_TRUE(captured->lines()[0].contains(
        QStringLiteral("Restored the Fn key (Right Ctrl) hotkeys from previous unclean shutdown")));
    EXPECT_FALSE(mark());
}

TEST_F(FnKeySuppressorTest, RestoreSwitchesOffAndPutsTheBackupBack)
{
    system.fnUsageType = 1;
    auto suppressor = make();
    suppressor->setFnKeyConsumption(true);
    suppressor->restore();
    EXPECT_EQ(system.fnUsageType, 1);
    EXPECT_FALSE(mark());
    EXPECT_FALSE(suppressor->isFnHotKeyDisabled());
    EXPECT_EQ(saved(), std::nullopt);
    // Nothing left to restore: nothing is written.
    suppressor->restore();
    EXPECT_EQ(system.writes.size(), 2u);
}

TEST_F(FnKeySuppressorTest, AMalformedBackupLeavesTheValueAlone)
{
    defaults->set(FnKeySuppressor::savedFnUsageTypeKey, QStringLiteral("two"));
    system.fnUsageType = 0;
    make();
    EXPECT_TRUE(system.writes.empty());
    // A non-integer backup stays for the switch-off path, which removes it without writing.
    auto suppressor = make();
    suppressor->setFnKeyConsumption(false);
    EXPECT_TRUE(system.writes.empty());
    EXPECT_EQ(saved(), std::nullopt);
}

TEST_F(FnKeySuppressorTest, WithoutASystemSettingOnlyTheMarkIsKept)
{
    auto handler = std::make_shared<fdn::testing::CapturingLogHandler>(captured);
    FnKeySuppressor suppressor(fdn::Logger(QStringLiteral("ShortcutsKit.ShortcutsService"), handler),
                               QStringLiteral("ab12cd34"), *defaults);
    EXPECT_EQ(suppressor.describeFnUsageType(), QStringLiteral("unknown"));
    suppressor.setFnKeyConsumption(true);
    EXPECT_EQ(saved(), std::nullopt) << "nothing was changed, so nothing is backed up";
    EXPECT_TRUE(mark());
    suppressor.setFnKeyConsumption(false);
    EXPECT_EQ(saved(), std::nullopt);
    EXPECT_FALSE(mark());
}

TEST(FnKeySuppressor, DescribesValues)
{
    EXPECT_EQ(FnKeySuppressor::describeFnUsageType(std::nullopt), QStringLiteral("unknown"));
    EXPECT_EQ(FnKeySuppressor::describeFnUsageType(2), QStringLiteral("2(Show Emoji & Symbols)"));
    EXPECT_EQ(FnKeySuppressor::describeFnUsageType(3), QStringLiteral("3(Start Dictation)"));
    EXPECT_EQ(FnKeySuppressor::describeFnUsageType(7), QStringLiteral("7(unknown)"));
}

} // namespace
} // namespace ShortcutsKit
