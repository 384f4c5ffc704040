#include "ShortcutsKit/shortcut_diagnostics.h"
#include "ShortcutsKit/testing/recording_shortcut_logger.h"

#include <gtest/gtest.h>

namespace ShortcutsKit {
namespace {

using testing::RecordingShortcutLogger;
using C = ShortcutLogCategory;
using I = ShortcutDiagnosticIncident;
using E = ShortcutDiagnosticEvent;

std::string describe(const std::vector<ShortcutLogLine>& lines)
{
    std::string out;
    for (const auto& line : lines) {
        out += fdn::rawValue(line.category).toStdString() + " | " + line.message.toStdString();
        for (const auto& [key, value] : line.metadata)
            out += " " + key.toStdString() + "=" + value.toStdString();
        out += "\n";
    }
    return out;
}

struct Fixture
{
    std::shared_ptr<RecordingShortcutLogger> sink = std::make_shared<RecordingShortcutLogger>();
    ShortcutDiagnostics diagnostics{sink};
};

TEST(ShortcutDiagnostics, RawValuesRoundTripAndRejectOtherText)
{
    for (const auto category : fdn::allCases<C>())
        EXPECT_EQ(fdn::fromRawValue<C>(fdn::rawValue(category)), category);
    EXPECT_EQ(fdn::rawValue(ShortcutTapDisableReason::userInput), QStringLiteral("user_input"));
    EXPECT_EQ(fdn::fromRawValue<I>(u"secure input blocking shortcuts"), I::secureInputBlocked);
    EXPECT_EQ(fdn::fromRawValue<C>(u"EventTap"), std::nullopt);
    EXPECT_EQ(fdn::fromRawValue<I>(u"secureInputBlocked"), std::nullopt);
}

TEST(ShortcutDiagnostics, EachEventIsWrittenOnceInItsFixedForm)
{
    struct Case
    {
        E event;
        ShortcutLogLine line;
    };
    const Case cases[] = {
        {E::tapDisabled(ShortcutTapDisableReason::userInput),
         {C::eventTap, "tap disabled", {{"reason", "user_input"}}}},
        {E::tapDisabled(ShortcutTapDisableReason::timeout), {C::eventTap, "tap disabled", {{"reason", "timeout"}}}},
        {E::incident(I::recordingTapCreationFailed), {C::eventTap, "recording tap creation failed", {}}},
        {E::incident(I::accessibilityRevoked), {C::lifecycle, "accessibility revoked", {}}},
        {E::incident(I::staleModifierRecovered), {C::health, "stale modifier release synthesized", {}}},
        {E::incident(I::tapRecoverySucceeded), {C::eventTap, "tap recovery succeeded", {}}},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.diagnostics.record(c.event);
        EXPECT_EQ(describe(f.sink->lines()), describe({c.line})) << c.line.message.toStdString();
        EXPECT_EQ(f.diagnostics.countersSnapshot(), (ShortcutDiagnosticsCounters{1, 1, 0, 0}));
    }
}

TEST(ShortcutDiagnostics, OrphanKeyUpsFoldIntoOneSummaryOnFlush)
{
    Fixture f;
    for (int i = 0; i < 3; ++i)
        f.diagnostics.record(E::orphanKeyUp());
    EXPECT_TRUE(f.sink->lines().empty());

    f.diagnostics.flushOrphanKeyUps();
    f.diagnostics.flushOrphanKeyUps();

    EXPECT_EQ(describe(f.sink->lines()), "gesture | orphan key-up summary count=3\n");
    EXPECT_EQ(f.diagnostics.countersSnapshot(), (ShortcutDiagnosticsCounters{3, 1, 3, 0}));

    f.diagnostics.record(E::orphanKeyUp());
    f.diagnostics.flushOrphanKeyUps();
    EXPECT_EQ(f.sink->lines().back().metadata, (ShortcutLogMetadata{{"count", "1"}}));
}

TEST(ShortcutDiagnostics, RoutineRecorderInputIsCountedAndNeverWritten)
{
    Fixture f;
    f.diagnostics.record(E::routineRecorderInput());
    EXPECT_TRUE(f.sink->lines().empty());
    EXPECT_EQ(f.diagnostics.countersSnapshot(), (ShortcutDiagnosticsCounters{1, 0, 0, 1}));
}

TEST(ShortcutDiagnostics, DefaultRecordWritesAtOnceWithoutCoalescing)
{
    RecordingShortcutLogger logger;
    ShortcutLogging& asLogging = logger;
    asLogging.record(E::routineRecorderInput());
    asLogging.record(E::orphanKeyUp());
    asLogging.record(E::orphanKeyUp());
    asLogging.record(E::incident(I::deliveryWedge));
    EXPECT_EQ(describe(logger.lines()),
              "gesture | orphan key-up summary count=1\n"
              "gesture | orphan key-up summary count=1\n"
              "health | delivery wedge\n");
}

TEST(ShortcutDiagnostics, LinesAreClassifiedByCategoryMessageAndReason)
{
    const QString emDash = QString(QChar(0x2014));
    struct Case
    {
        C category;
        QString message;
        ShortcutLogMetadata metadata;
        // Empty when the line is dropped.
        std::string written;
    };
    const Case cases[] = {
        {C::health, "tap re-enabled", {{"extra", "x"}}, "eventTap | tap recovery succeeded\n"},
        {C::eventTap, "tap re-enabled", {}, ""},
        {C::eventTap, "tapDisabledByTimeout", {}, "eventTap | tap disabled reason=timeout\n"},
        {C::eventTap,
         "flagsChanged tap disabled",
         {{"reason", "user_input"}},
         "eventTap | tap disabled reason=user_input\n"},
        {C::eventTap, "flagsChanged tap disabled", {}, ""},
        {C::eventTap, "flagsChanged tap disabled", {{"reason", "other"}}, ""},
        {C::eventTap,
         "DIAG tapCreate FAILED " + emDash + " likely missing Accessibility permission",
         {},
         "eventTap | tap creation failed\n"},
        {C::eventTap, "DIAG tapCreate FAILED - likely missing Accessibility permission", {}, ""},
        {C::health, "orphaned tap - attempting rebuild", {}, "health | orphaned tap rebuild\n"},
        {C::health, "tap silent failure " + emDash + " recreating", {}, "eventTap | tap recovery failed\n"},
        {C::lifecycle, "ax revoked " + emDash + " tearing down", {}, "lifecycle | accessibility revoked\n"},
        {C::keyEvent, "anomalous hold duration", {}, ""},
        {C::carbonHotKey, "tap re-enabled", {}, ""},
        {C::fnState, "anything", {}, ""},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.diagnostics.log(c.category, c.message, c.metadata);
        EXPECT_EQ(describe(f.sink->lines()), c.written) << c.message.toStdString();
        const bool written = !c.written.empty();
        EXPECT_EQ(f.diagnostics.countersSnapshot(),
                  (ShortcutDiagnosticsCounters{1, written ? 1 : 0, 0, written ? 0 : 1}))
            << c.message.toStdString();
    }
}

TEST(ShortcutDiagnostics, OrphanKeyUpLineIsCoalesced)
{
    Fixture f;
    const QString message = QStringLiteral("orphan keyUp ") + QChar(0x2014) + QStringLiteral(" no matching keyDown");
    f.diagnostics.log(C::gesture, message, {});
    f.diagnostics.log(C::gesture, message, {});
    EXPECT_TRUE(f.sink->lines().empty());
    f.diagnostics.flushOrphanKeyUps();
    EXPECT_EQ(describe(f.sink->lines()), "gesture | orphan key-up summary count=2\n");
    EXPECT_EQ(f.diagnostics.countersSnapshot(), (ShortcutDiagnosticsCounters{2, 1, 2, 0}));
}

// A sink that reports back into the filter: the filter's lock is not held while it is called.
class ReenteringSink final : public ShortcutLogging
{
public:
    ShortcutDiagnostics* diagnostics = nullptr;
    ShortcutDiagnosticsCounters seen;
    void log(ShortcutLogCategory, const QString&, const ShortcutLogMetadata&) override
    {
        seen = diagnostics->countersSnapshot();
    }
};

TEST(ShortcutDiagnostics, SinkMayCallBackIntoTheFilter)
{
    auto sink = std::make_shared<ReenteringSink>();
    ShortcutDiagnostics diagnostics(sink);
    sink->diagnostics = &diagnostics;
    diagnostics.record(E::incident(I::deliveryWedge));
    EXPECT_EQ(sink->seen, (ShortcutDiagnosticsCounters{1, 1, 0, 0}));
}

TEST(ShortcutRecorderDiagnostics, AbsentUntilSet)
{
    EXPECT_EQ(ShortcutRecorderDiagnostics::sink(), nullptr);
    auto logger = std::make_shared<RecordingShortcutLogger>();
    ShortcutRecorderDiagnostics::setSink(logger);
    ShortcutRecorderDiagnostics::sink()->record(E::incident(I::recordingTapCreationFailed));
    ShortcutRecorderDiagnostics::setSink(nullptr);
    EXPECT_EQ(describe(logger->lines()), "eventTap | recording tap creation failed\n");
}

} // namespace
} // namespace ShortcutsKit
