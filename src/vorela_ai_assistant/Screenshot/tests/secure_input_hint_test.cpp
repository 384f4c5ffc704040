#include "Screenshot/secure_input_hint.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

using namespace vorela;
using namespace vorela::screenshot;
using namespace vorela::screenshot::SecureInputTargetAssessor;
using AccessibilityKit::AXFocusSnapshot;
using AccessibilityKit::AXSecureFieldAssessment;
using AccessibilityKit::AXSecureInputAssessment;
using ShortcutsKit::ShortcutAction;
using ShortcutsKit::ShortcutEvent;

namespace {

constexpr std::int64_t option = 0x800;
constexpr std::int64_t shift = 0x200;

class Banners final : public BannerServiceType
{
public:
    void show(BannerContent, std::optional<QString>, BannerPlacement) override {}
    bool showIfIdle(BannerContent content, std::optional<QString> id, BannerPlacement,
                    std::function<void(BannerDismissReason)>) override
    {
        if (busy)
            return false;
        shown.push_back({std::move(content), id.value_or(QString())});
        return true;
    }
    bool busy = false;
    std::vector<std::pair<BannerContent, QString>> shown;
};

ShortcutEvent hold(std::int64_t modifiers, std::optional<std::uint64_t> rawFlags = std::nullopt,
                   ShortcutAction action = ShortcutAction::holdStarted(), const char* id = "modifier_opt")
{
    ShortcutsKit::ShortcutEventMetadata metadata;
    metadata.modifiers = int(modifiers);
    metadata.observedRawFlags = rawFlags;
    return ShortcutEvent(QUuid::createUuid(),
                         ShortcutsKit::ShortcutIdentifier{QString::fromLatin1(id), 0, int(modifiers), false}, action,
                         ShortcutsKit::ShortcutDeliverySource::eventTap, QDateTime::currentDateTimeUtc(), std::nullopt,
                         std::nullopt, metadata);
}

class SecureInputHintTest : public ::testing::Test
{
protected:
    SecureInputHintTest()
    {
        SecureInputHintCoordinator::Sources sources;
        sources.secureInputActiveSince = [this] { return episodeStart; };
        sources.isSecureInputLive = [this] { return live; };
        sources.holderProvider = [this] { return holder; };
        sources.qualifyingModifiers = [this]() -> QCoro::Task<QualifyingModifiers> {
            QualifyingModifiers copy = qualifying;
            co_return copy;
        };
        sources.now = [this] { return now; };
        coordinator = std::make_unique<SecureInputHintCoordinator>(banners, sources);
    }

    // One event at `secondsIntoEpisode`.
    void at(double secondsIntoEpisode, ShortcutEvent event = hold(option))
    {
        now = episodeStart->addMSecs(qint64(secondsIntoEpisode * 1000));
        fdn::testing::runTask(coordinator->handle(std::move(event)));
    }

    std::shared_ptr<Banners> banners = std::make_shared<Banners>();
    std::optional<QDateTime> episodeStart = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    bool live = true;
    std::optional<ShortcutsKit::SecureInputHolder> holder;
    QualifyingModifiers qualifying = {{option, 0x60, 0x60}};
    QDateTime now;
    std::unique_ptr<SecureInputHintCoordinator> coordinator;
};

} // namespace

TEST_F(SecureInputHintTest, TheSecondQualifyingHoldWithinThirtySecondsOfAnOldEnoughEpisodeShowsTheHint)
{
    at(10);
    at(12);
    EXPECT_TRUE(banners->shown.empty()) << "episode younger than 15 s";
    at(60);
    EXPECT_TRUE(banners->shown.empty());
    at(70);
    ASSERT_EQ(banners->shown.size(), 1u);
    EXPECT_EQ(banners->shown[0].second, QStringLiteral("secureinput.shortcut.blocked"));
    at(75);
    at(80);
    EXPECT_EQ(banners->shown.size(), 1u) << "once per episode";
}

TEST_F(SecureInputHintTest, HoldsThatDoNotQualify)
{
    struct Row
    {
        const char* name;
        ShortcutEvent event;
    };
    const Row rows[] = {
        {"shift alone", hold(shift)},
        {"not a hold start", hold(option, std::nullopt, ShortcutAction::tap())},
        {"not a modifier shortcut", hold(option, std::nullopt, ShortcutAction::holdStarted(), "key_1_mod_2048")},
        {"a modifier outside the shortcut's", hold(option | 0x1000)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        at(60, row.event);
        at(61, row.event);
        EXPECT_TRUE(banners->shown.empty());
    }
}

TEST_F(SecureInputHintTest, TheSideOfAModifierCounts)
{
    qualifying = {{option, 0x40, 0x60}}; // the right Option key
    at(60, hold(option, 0x20));
    at(61, hold(option, 0x20));
    EXPECT_TRUE(banners->shown.empty()) << "left key for a right-key shortcut";
    at(62, hold(option, 0x40));
    at(63, hold(option));
    EXPECT_EQ(banners->shown.size(), 1u) << "the right key, then no raw flags: both count";
}

TEST_F(SecureInputHintTest, AttemptsThirtyOneSecondsApartDoNotCount)
{
    at(60);
    at(91);
    EXPECT_TRUE(banners->shown.empty());
}

TEST_F(SecureInputHintTest, ABusyBannerSlotDropsTheHintUntilTheNextAttempt)
{
    banners->busy = true;
    at(60);
    at(61);
    EXPECT_TRUE(banners->shown.empty());
    banners->busy = false;
    at(62);
    EXPECT_EQ(banners->shown.size(), 1u);
}

TEST_F(SecureInputHintTest, ANewEpisodeWithinTheCooldownShowsNothingUntilItHasPassed)
{
    at(60);
    at(61);
    ASSERT_EQ(banners->shown.size(), 1u);
    episodeStart = episodeStart->addSecs(100);
    at(60);
    at(61);
    EXPECT_EQ(banners->shown.size(), 1u);
    at(300);
    at(301);
    EXPECT_EQ(banners->shown.size(), 2u);
}

TEST_F(SecureInputHintTest, AnEventWithSecureInputOffEndsTheEpisode)
{
    at(60);
    live = false;
    at(61);
    live = true;
    at(62);
    EXPECT_TRUE(banners->shown.empty()) << "the attempt before the end no longer counts";
}

TEST_F(SecureInputHintTest, TheScreenLockerHasItsOwnBody)
{
    holder = ShortcutsKit::SecureInputHolder{42, QStringLiteral("xscreensaver"), QStringLiteral("xscreensaver")};
    const auto locker = secureInputHintContent(holder);
    const auto other = secureInputHintContent(ShortcutsKit::SecureInputHolder{7, QStringLiteral("firefox"), {}});
    const auto none = secureInputHintContent(std::nullopt);
    EXPECT_NE(locker.body, other.body);
    EXPECT_EQ(other.body, none.body);
    EXPECT_EQ(locker.autoDismissAfter, 10.0);
}

TEST_F(SecureInputHintTest, ObservingReadsTheEventStream)
{
    auto [stream, continuation] = fdn::makeStream<ShortcutEvent>();
    SecureInputHintCoordinator::Sources sources;
    sources.shortcutEvents = [&stream] { return std::move(stream); };
    sources.secureInputActiveSince = [this] { return episodeStart; };
    sources.isSecureInputLive = [] { return true; };
    sources.qualifyingModifiers = [this]() -> QCoro::Task<QualifyingModifiers> {
        QualifyingModifiers copy = qualifying;
        co_return copy;
    };
    int calls = 0;
    sources.now = [this, &calls] { return episodeStart->addSecs(60 + calls++); };
    SecureInputHintCoordinator observing(banners, sources);
    observing.startObserving();
    observing.startObserving();
    continuation.yield(hold(option));
    continuation.yield(hold(option));
    fdn::testing::runUntilIdle();
    EXPECT_EQ(banners->shown.size(), 1u);
    continuation.finish();
    fdn::testing::runUntilIdle();
}

TEST(QualifyingModifiersTest, FromThePlaybackShortcuts)
{
    using ShortcutsKit::KeyCombo;
    using ShortcutsKit::KeySide;
    using ShortcutsKit::Modifier;
    using ShortcutsKit::ModifierSpec;
    const auto combos = std::vector<ShortcutsKit::KeyComboPtr>{
        KeyCombo::fromSpecs(1, {ModifierSpec(Modifier::option, KeySide::right)}, std::nullopt, false),
        KeyCombo::fromSpecs(
            2, {ModifierSpec(Modifier::control, KeySide::either), ModifierSpec(Modifier::function, KeySide::left)},
            std::nullopt, false),
        KeyCombo::fromSpecs(0, {ModifierSpec(Modifier::command, KeySide::left)}, std::nullopt, true),
    };
    const QualifyingModifiers expected = {{0x800, 0x40, 0x60}, {0x1000, 0x2001, 0x2001}, {0x20000, 0, 0}};
    EXPECT_EQ(qualifyingModifiersOf(combos), expected);
}

TEST(SecureInputTargetAssessorTest, Decisions)
{
    AXFocusSnapshot cached;
    cached.bundleId = QStringLiteral("firefox");
    cached.hadFocusedElement = true;
    cached.secureInput = AXSecureInputAssessment::evaluated(true, true, AXSecureFieldAssessment::secureField);
    const auto live = [](std::optional<AXSecureInputAssessment> a) { return [a] { return a; }; };

    EXPECT_EQ(currentDecision(std::nullopt, cached, live(std::nullopt)),
              (SecureInputTargetDecision{SecureInputCause::ambiguous, std::nullopt, false, std::nullopt}));
    EXPECT_EQ(currentDecision(QStringLiteral("firefox"), cached, live(AXSecureInputAssessment::evaluated(false, true))),
              (SecureInputTargetDecision{SecureInputCause::elsewhereOnSystem, QStringLiteral("normalField"), false,
                                         QStringLiteral("firefox")}));
    EXPECT_EQ(currentDecision(QStringLiteral("firefox"), cached, live(AXSecureInputAssessment::undetermined())),
              (SecureInputTargetDecision{SecureInputCause::focusedFieldIsSecure, QStringLiteral("secureField"), true,
                                         QStringLiteral("firefox")}));
    EXPECT_EQ(currentDecision(QStringLiteral("code"), cached, live(std::nullopt)).cause, SecureInputCause::ambiguous);
    EXPECT_EQ(currentDecision(QStringLiteral("code"), cached, live(AXSecureInputAssessment::heuristicSecure())).cause,
              SecureInputCause::focusedFieldIsSecure);
}

TEST(SecureInputTargetAssessorTest, CredentialManagersByApplicationId)
{
    for (const char* id :
         {"org.keepassxc.KeePassXC", "1Password", "Bitwarden", "com.bitwarden.desktop", "xscreensaver"})
        EXPECT_TRUE(isCredentialManager(QString::fromLatin1(id))) << id;
    for (const char* id : {"firefox", "google-chrome", ""})
        EXPECT_FALSE(isCredentialManager(QString::fromLatin1(id))) << id;
    EXPECT_FALSE(isCredentialManager(std::nullopt));
}
