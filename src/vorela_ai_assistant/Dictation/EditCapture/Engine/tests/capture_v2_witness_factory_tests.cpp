// What one engine arm is built from: the header that names the capture, the witness that proves
// the insertion, and the session's sink owned by the user signed in when it was made.
#include "Dictation/EditCapture/Engine/capture_v2_witness_factory.h"

#include "AccessibilityKit/tests/ax_field_test_fixture.h"
#include "Dictation/EditCapture/Journal/capture_storage.h"
#include "Dictation/EditCapture/Journal/tests/outbox_test_support.h"
#include "Foundation/testing/run.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace vorela {
namespace {

using AccessibilityKit::AXCaptureTarget;
using Kind = AXCaptureTarget::TextSourceKind;

class CaptureV2WitnessFactoryTest : public AccessibilityKit::testing::FieldAccessTest
{
protected:
    CaptureV2WitnessFactoryTest()
    {
        factory.clientVersion = QStringLiteral("2.4.1 (812)");
        factory.userIdProvider = [this] { return userId; };
        factory.targetBundleIdProvider = [] { return std::optional<QString>(QStringLiteral("org.example.Front")); };
        factory.insertionTargetSourceKindProvider = [this](const AXCaptureTarget&) {
            ++kindQuestions;
            return answeredKind;
        };
        factory.captureRowOutbox = std::make_shared<CaptureRowOutbox>(dir.filePath(QStringLiteral("outbox.sqlite")),
                                                                      std::make_shared<testing::ScriptedPoster>(), 500,
                                                                      std::make_shared<testing::NoObservability>());
    }

    AccessibilityKit::AXCaptureTargetRef target()
    {
        const AccessibilityKit::AXElementRef field = AccessibilityKit::testing::pageElement(QStringLiteral("/field"));
        set(field, "AXRole", QStringLiteral("AXTextField"));
        set(field, "AXValue", QStringLiteral("the cat."));
        return std::make_shared<const AXCaptureTarget>(field, std::nullopt, AXCaptureTarget::resolverBudget,
                                                       std::nullopt, access);
    }

    QTemporaryDir dir;
    CaptureV2WitnessFactory factory;
    std::optional<QString> userId = QStringLiteral("uid-a");
    Kind answeredKind = Kind::scoped;
    int kindQuestions = 0;
};

TEST_F(CaptureV2WitnessFactoryTest, HeadersNameEachCaptureAnewUnderTheDictationsSession)
{
    const SessionID session{QUuid::fromString(QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}"))};
    const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
    const oracle_core::CaptureHeader first = factory.makeHeader(session, QStringLiteral("srv-7"),
                                                                QStringLiteral("org.example.Editor"));
    const oracle_core::CaptureHeader second = factory.makeHeader(session, std::nullopt, std::nullopt);

    const QRegularExpression canonical(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    EXPECT_TRUE(canonical.match(QString::fromStdString(first.captureId)).hasMatch()) << first.captureId;
    EXPECT_NE(first.captureId, second.captureId);
    EXPECT_EQ(first.clientSessionId, "0F8FAD5B-D9CB-469F-A165-70867728950E");
    EXPECT_EQ(second.clientSessionId, first.clientSessionId);
    EXPECT_EQ(first.serverSessionId, "srv-7");
    EXPECT_EQ(second.serverSessionId, std::nullopt);
    EXPECT_EQ(first.clientName, "macos");
    EXPECT_EQ(first.clientVersion, "2.4.1 (812)");
    EXPECT_EQ(first.captureVersion, "oracle-1");
    EXPECT_EQ(first.bundleId, "org.example.Editor");
    EXPECT_EQ(second.bundleId, std::nullopt);

    const QString started = QString::fromStdString(first.captureStartedAt);
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$)")).match(started).hasMatch())
        << first.captureStartedAt;
    const QDateTime parsed = QDateTime::fromString(started, Qt::ISODateWithMs);
    EXPECT_GE(parsed, before);
    EXPECT_LE(parsed, QDateTime::currentDateTimeUtc());
}

TEST(CaptureV2WitnessFactory, TimestampsAreUtcWithMillisecondsAndAZ)
{
    const QDate day(2025, 3, 4);
    const std::pair<QDateTime, const char*> cases[] = {
        {QDateTime(day, QTime(5, 6, 7, 89), Qt::UTC), "2025-03-04T05:06:07.089Z"},
        {QDateTime(day, QTime(5, 6, 7), Qt::UTC), "2025-03-04T05:06:07.000Z"},
        {QDateTime(day, QTime(7, 6, 7, 89), QTimeZone(2 * 3600)), "2025-03-04T05:06:07.089Z"},
    };
    for (const auto& [time, text] : cases)
        EXPECT_EQ(CaptureV2WitnessFactory::captureTimestamp(time), QLatin1String(text));
}

TEST_F(CaptureV2WitnessFactoryTest, TheWitnessCarriesTheMatchAndTheReplacedSelectionOnWholeCharacters)
{
    const ArmBaselineMatch match{QStringLiteral("cät"), QStringLiteral("the "), QStringLiteral("."), false};
    const auto anchor = [](const char16_t* value, std::ptrdiff_t length, std::optional<std::ptrdiff_t> location) {
        return std::optional<EditCaptureInsertionAnchor>(
            EditCaptureInsertionAnchor{QString::fromUtf16(value), length, location, false});
    };
    struct Case
    {
        const char* name;
        std::optional<EditCaptureInsertionAnchor> anchor;
        std::optional<std::string> replaced;
    };
    const Case cases[] = {
        {"no anchor", std::nullopt, std::nullopt},
        {"an insertion at the caret", anchor(u"abcdef", 0, 2), std::nullopt},
        {"a selection inside", anchor(u"abcdef", 3, 2), "cde"},
        {"the whole value", anchor(u"abcdef", 6, 0), "abcdef"},
        {"no location", anchor(u"abcdef", 3, std::nullopt), std::nullopt},
        {"a negative location", anchor(u"abcdef", 3, -1), std::nullopt},
        {"past the end", anchor(u"abcdef", 3, 4), std::nullopt},
        {"a negative length", anchor(u"abcdef", -2, 2), std::nullopt},
        {"half a surrogate pair", anchor(u"a\U0001F600b", 1, 2), std::nullopt},
        {"a whole surrogate pair", anchor(u"a\U0001F600b", 2, 1), "\U0001F600"},
        {"a base without its combining mark", anchor(u"e\u0301x", 1, 0), std::nullopt},
        {"a base with its combining mark", anchor(u"e\u0301x", 2, 0), "e\u0301"},
    };
    for (const Case& c : cases) {
        const oracle_core::CaptureArmWitness witness = factory.makeWitness(match, c.anchor, nullptr, 4242, 77);
        EXPECT_EQ(witness.prefix, "the ") << c.name;
        EXPECT_EQ(witness.inserted, "cät") << c.name;
        EXPECT_EQ(witness.suffix, ".") << c.name;
        EXPECT_EQ(witness.replaced, c.replaced) << c.name;
        EXPECT_EQ(witness.expectedPid, 4242) << c.name;
        EXPECT_EQ(witness.elementHint, 77u) << c.name;
    }
}

TEST_F(CaptureV2WitnessFactoryTest, TheValueSourceIsTheTargetsOwnAndNoProcessIsPidZero)
{
    const ArmBaselineMatch match{QStringLiteral("cat"), QString(), QString(), false};
    // No target: direct, and the provider is not asked.
    oracle_core::CaptureArmWitness witness = factory.makeWitness(match, std::nullopt, nullptr, std::nullopt, 5);
    EXPECT_EQ(witness.valueSource, oracle_core::CaptureValueSourceKind::direct);
    EXPECT_EQ(kindQuestions, 0);
    EXPECT_EQ(witness.expectedPid, 0);
    EXPECT_EQ(witness.elementHint, 5u);

    const AccessibilityKit::AXCaptureTargetRef field = target();
    witness = factory.makeWitness(match, std::nullopt, field, 4242, 5);
    EXPECT_EQ(witness.valueSource, oracle_core::CaptureValueSourceKind::scoped);
    answeredKind = Kind::direct;
    witness = factory.makeWitness(match, std::nullopt, field, 4242, 5);
    EXPECT_EQ(witness.valueSource, oracle_core::CaptureValueSourceKind::direct);
    EXPECT_EQ(kindQuestions, 2);
}

TEST_F(CaptureV2WitnessFactoryTest, TheSinkIsOwnedByTheUserSignedInWhenItWasMadeAndStoresInTheSharedOutbox)
{
    int terminals = 0;
    const auto sink = factory.makeSink(nullptr, nullptr, [&] { ++terminals; });
    userId = QStringLiteral("uid-b");
    EXPECT_EQ(sink->ownerUserId(), QStringLiteral("uid-a"));
    ASSERT_TRUE(sink->onRow(testing::captureRow(QStringLiteral("cap-owned"))));
    const auto entries = factory.captureRowOutbox->ioQueue().sync(
        [&] { return factory.captureRowOutbox->loadEntriesLocked(); });
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].ownerUserHash, sha256HexDigest(QStringLiteral("uid-a")));
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(terminals, 1);

    userId = std::nullopt;
    EXPECT_EQ(factory.makeSink(nullptr, nullptr, nullptr)->ownerUserId(), std::nullopt);
}

} // namespace
} // namespace vorela
