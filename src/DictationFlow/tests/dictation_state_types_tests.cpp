#include "DictationFlow/dictation_flow_strings.h"
#include "DictationFlow/dictation_state_types.h"

#include "Foundation/l10n.h"
#include "VRLDesignKit/semantic_colors.h"

#include <gtest/gtest.h>

#include <QSet>

namespace DictationFlow {
namespace {

TEST(DictationStateTypes, ErrorKeysSeveritiesAndRawValues)
{
    struct Row
    {
        DictationError error;
        const char* raw;
        const char* key;
        TooltipSeverity severity;
    };
    const Row rows[] = {
        {DictationError::permissionDenied, "permissionDenied", "dictation.error.permissionDenied",
         TooltipSeverity::error},
        {DictationError::noMicrophoneAvailable, "noMicrophoneAvailable", "dictation.error.noMicrophone",
         TooltipSeverity::error},
        {DictationError::startFailed, "startFailed", "dictation.error.startFailed", TooltipSeverity::error},
        {DictationError::transcriptionFailed, "transcriptionFailed", "dictation.error.transcriptionFailed",
         TooltipSeverity::error},
        {DictationError::offlineModelNotAvailable, "offlineModelNotAvailable",
         "dictation.error.offlineModelNotAvailable", TooltipSeverity::error},
        {DictationError::speechRecognitionPermissionDenied, "speechRecognitionPermissionDenied",
         "dictation.error.speechRecognitionPermissionDenied", TooltipSeverity::error},
        {DictationError::noMicSignal, "noMicSignal", "dictation.error.noMicSignal", TooltipSeverity::info},
        {DictationError::networkUnavailable, "networkUnavailable", "dictation.error.networkUnavailable",
         TooltipSeverity::error},
        {DictationError::microphoneInterrupted, "microphoneInterrupted", "dictation.error.microphoneInterrupted",
         TooltipSeverity::error},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(rawValue(row.error), QLatin1String(row.raw));
        EXPECT_EQ(qualifiedName(row.error),
                  QString(QStringLiteral("DictationFlow.DictationError.") + QLatin1String(row.raw)));
        EXPECT_EQ(localisationKey(row.error), QLatin1String(row.key));
        EXPECT_EQ(severity(row.error), row.severity);
    }
}

class DictationErrorMessage : public ::testing::Test
{
protected:
    // The module loads its table once per process: put the compiled-in one back for the tests
    // that follow.
    static void restoreTable()
    {
        // Past the module's own one-time load, which would otherwise run inside a test.
        dictationString(QStringLiteral("dictation.pill.undo"));
        fdn::l10n::resetForTesting();
        detail::loadStringTableOrStop(QStringLiteral(":/DictationFlow_DictationFlow/en.json"));
    }
    void SetUp() override { restoreTable(); }
    void TearDown() override { restoreTable(); }
};

TEST_F(DictationErrorMessage, AnEmptyTableShowsTheDefaultTextElseTheKey)
{
    fdn::l10n::resetForTesting();
    EXPECT_EQ(message(DictationError::networkUnavailable),
              QStringLiteral("No internet connection. Cloud dictation needs an active network \u2014 check your "
                             "connection or switch to on-device dictation."));
    EXPECT_EQ(message(DictationError::speechRecognitionPermissionDenied),
              QStringLiteral("Speech Recognition access is off. Turn it on to use on-device dictation."));
    EXPECT_EQ(message(DictationError::startFailed), QStringLiteral("dictation.error.startFailed"));
    EXPECT_EQ(message(DictationError::noMicrophoneAvailable), QStringLiteral("dictation.error.noMicrophone"));
}

TEST_F(DictationErrorMessage, TheTableWinsAndIsReadOnEveryCall)
{
    const QString table = QString::fromLatin1(dictationStringTable);
    fdn::l10n::registerStrings(table,
                               {{QStringLiteral("dictation.error.networkUnavailable"), QStringLiteral("Offline")},
                                {QStringLiteral("dictation.error.startFailed"), QStringLiteral("No start")}});
    EXPECT_EQ(message(DictationError::networkUnavailable), QStringLiteral("Offline"));
    EXPECT_EQ(message(DictationError::startFailed), QStringLiteral("No start"));
    fdn::l10n::registerStrings(table, {{QStringLiteral("dictation.error.startFailed"), QStringLiteral("Again")}});
    EXPECT_EQ(message(DictationError::startFailed), QStringLiteral("Again"));
}

// Every case has a sentence of its own; one whose row goes into the history later says so, and
// never that the dictation was not saved there.
TEST_F(DictationErrorMessage, EachCaseOfWhatWasNotKeptHasItsSentence)
{
    using What = DictationNotKept::What;
    for (const What what : {What::history, What::recording, What::partOfRecording}) {
        for (const bool historyLater : {false, true}) {
            for (const bool diskFull : {false, true}) {
                const DictationNotKept notKept{what, diskFull, historyLater};
                SCOPED_TRACE(localisationKey(notKept).toStdString());
                const QString sentence = message(notKept);
                EXPECT_NE(sentence, localisationKey(notKept));
                EXPECT_EQ(sentence.contains(QStringLiteral("goes into your history once")), historyLater);
                EXPECT_EQ(sentence.contains(QStringLiteral("The disk is full")), diskFull);
            }
        }
    }
}

TEST(DictationStateTypes, SeverityColoursAndIcons)
{
    EXPECT_EQ(QStringView(color(TooltipSeverity::error).name), u"commonOrange");
    EXPECT_EQ(QStringView(color(TooltipSeverity::info).name), u"commonAlwaysWhite");
    EXPECT_EQ(iconName(TooltipSeverity::error), QStringLiteral("exclamationmark.triangle.fill"));
    EXPECT_EQ(iconName(TooltipSeverity::info), QStringLiteral("info.circle.fill"));
}

TEST(DictationStateTypes, SecureInputCauseRawValuesAreExact)
{
    for (const auto cause : {SecureInputCause::focusedFieldIsSecure, SecureInputCause::elsewhereOnSystem,
                             SecureInputCause::handsFreeUndeliverable, SecureInputCause::ambiguous}) {
        EXPECT_EQ(secureInputCauseFromRawValue(rawValue(cause)), cause);
        EXPECT_EQ(qHash(cause, 7), qHash(rawValue(cause), 7));
    }
    EXPECT_EQ(rawValue(SecureInputCause::handsFreeUndeliverable), QStringLiteral("handsFreeUndeliverable"));
    for (const char* text : {"Ambiguous", "ambiguous ", "", "clean"})
        EXPECT_EQ(secureInputCauseFromRawValue(QLatin1String(text)), std::nullopt) << text;
}

TEST(DictationStateTypes, StatePredicates)
{
    struct Row
    {
        DictationState state;
        bool idle;
        bool inProgress;
    };
    const Row rows[] = {
        {DictationState::idle(), true, false},
        {DictationState::idle(DictationIdleContext::error(DictationError::noMicSignal)), true, false},
        {DictationState::recording(), false, true},
        {DictationState::transcribing(), false, true},
        {DictationState::inserting(), false, true},
        {DictationState::cancelled(), false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.state.description().toStdString());
        EXPECT_EQ(row.state.isIdle(), row.idle);
        EXPECT_EQ(row.state.isInProgress(), row.inProgress);
        EXPECT_EQ(row.state.isIdleOrCancelled(), !row.inProgress);
    }
}

TEST(DictationStateTypes, IdleContextsCompareByCaseAndError)
{
    EXPECT_EQ(DictationIdleContext::error(DictationError::startFailed),
              DictationIdleContext::error(DictationError::startFailed));
    EXPECT_NE(DictationIdleContext::error(DictationError::startFailed),
              DictationIdleContext::error(DictationError::noMicSignal));
    EXPECT_NE(DictationIdleContext::clean(), DictationIdleContext::noSpeech());
    EXPECT_EQ(DictationIdleContext::clean().dictationError(), std::nullopt);
    // What was not kept, and why, tell two notices apart.
    using What = DictationNotKept::What;
    EXPECT_EQ(DictationIdleContext::notKept({What::recording, true}),
              DictationIdleContext::notKept({What::recording, true}));
    EXPECT_NE(DictationIdleContext::notKept({What::recording, true}),
              DictationIdleContext::notKept({What::history, true}));
    EXPECT_NE(DictationIdleContext::notKept({What::recording, true}),
              DictationIdleContext::notKept({What::recording, false}));
    EXPECT_EQ(DictationIdleContext::notKept({What::history, false}).notKeptPart(),
              (DictationNotKept{What::history, false}));
    EXPECT_EQ(DictationIdleContext::clean().notKeptPart(), std::nullopt);
}

TEST(DictationStateTypes, StatesCompareWithTheirContext)
{
    const auto failed = DictationState::idle(DictationIdleContext::error(DictationError::startFailed));
    EXPECT_EQ(failed, DictationState::idle(DictationIdleContext::error(DictationError::startFailed)));
    EXPECT_NE(failed, DictationState::idle(DictationIdleContext::error(DictationError::noMicSignal)));
    EXPECT_NE(failed, DictationState::idle());
    EXPECT_NE(DictationState::recording(), DictationState::transcribing());
    EXPECT_EQ(DictationState::idle(DictationIdleContext::noSpeech()).idleContext(), DictationIdleContext::noSpeech());
}

TEST(DictationStateTypes, TooltipsCompareWithTheirValue)
{
    EXPECT_NE(DictationTooltip::secureInputBlocked(SecureInputCause::ambiguous),
              DictationTooltip::secureInputBlocked(SecureInputCause::elsewhereOnSystem));
    EXPECT_EQ(DictationTooltip::secureInputBlocked(SecureInputCause::ambiguous),
              DictationTooltip::secureInputBlocked(SecureInputCause::ambiguous));
    EXPECT_NE(DictationTooltip::error(DictationError::noMicSignal), DictationTooltip::noMicSignal());
    EXPECT_NE(DictationTooltip::error(DictationError::startFailed),
              DictationTooltip::error(DictationError::transcriptionFailed));
    EXPECT_EQ(DictationTooltip::error(DictationError::startFailed).dictationError(), DictationError::startFailed);
    EXPECT_EQ(DictationTooltip::copyOffer().secureInputCause(), std::nullopt);
}

TEST(DictationStateTypes, PrintedForms)
{
    EXPECT_EQ(DictationIdleContext::clean().description(), QStringLiteral("clean"));
    EXPECT_EQ(DictationIdleContext::error(DictationError::permissionDenied).description(),
              QStringLiteral("error(DictationFlow.DictationError.permissionDenied)"));
    EXPECT_EQ(DictationState::idle().description(),
              QStringLiteral("idle(DictationFlow.DictationState.IdleContext.clean)"));
    EXPECT_EQ(DictationState::idle(DictationIdleContext::error(DictationError::noMicSignal)).description(),
              QStringLiteral(
                  "idle(DictationFlow.DictationState.IdleContext.error(DictationFlow.DictationError.noMicSignal))"));
    EXPECT_EQ(DictationState::transcribing().description(), QStringLiteral("transcribing"));
    EXPECT_EQ(DictationIdleContext::notKept({DictationNotKept::What::partOfRecording, true}).description(),
              QStringLiteral("notKept(partOfRecording, diskFull)"));
    EXPECT_EQ(DictationIdleContext::notKept({DictationNotKept::What::history, false}).description(),
              QStringLiteral("notKept(history)"));
    EXPECT_EQ(localisationKey(DictationNotKept{DictationNotKept::What::recording, true}),
              QStringLiteral("dictation.pill.tooltip.notKept.recording.diskFull"));
    EXPECT_EQ(DictationIdleContext::notKept({DictationNotKept::What::recording, true, true}).description(),
              QStringLiteral("notKept(recording, historyLater, diskFull)"));
    EXPECT_EQ(rawValue(DictationActivationMode::handsFree), QStringLiteral("handsFree"));
    EXPECT_EQ(rawValue(DictationActivationMode::hold), QStringLiteral("hold"));
}

} // namespace
} // namespace DictationFlow
