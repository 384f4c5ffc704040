#pragma once
// Turns what the arming service knows about one dictated insertion into what an engine arm needs:
// the header that names the capture, the witness that proves which text is the insertion, and the
// sink of the session. Main thread only, providers included.
#include "AccessibilityKit/ax_capture_target.h"
#include "AccessibilityKit/ax_text_writer.h"
#include "DictationSession/session_values.h"
#include "Dictation/EditCapture/Baseline/arm_baseline_match.h"
#include "Dictation/EditCapture/Engine/oracle_capture_seam.h"
#include "Dictation/EditCapture/Journal/capture_row_outbox.h"
#include "oracle_core/oracle.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace vorela {

struct CaptureV2WitnessFactory
{
    inline static const QString clientName = QStringLiteral("macos");
    inline static const QString captureVersion = QStringLiteral("oracle-1");

    QString clientVersion;
    // The signed-in user's id; none when nobody is signed in.
    std::function<std::optional<QString>()> userIdProvider;
    // The frontmost application's identifier; none when there is none.
    std::function<std::optional<QString>()> targetBundleIdProvider;
    std::function<AccessibilityKit::AXCaptureTarget::TextSourceKind(const AccessibilityKit::AXCaptureTarget&)>
        insertionTargetSourceKindProvider;
    std::shared_ptr<CaptureRowOutbox> captureRowOutbox;

    // A new capture id, the dictation's id in upper-case canonical form, started now.
    oracle_core::CaptureHeader makeHeader(const SessionID& sessionId, const std::optional<QString>& serverSessionId,
                                          const std::optional<QString>& targetBundleId) const;
    oracle_core::CaptureArmWitness makeWitness(const ArmBaselineMatch& match,
                                               const std::optional<EditCaptureInsertionAnchor>& insertionAnchor,
                                               const AccessibilityKit::AXCaptureTargetRef& insertionTarget,
                                               std::optional<std::int32_t> targetProcessIdentifier,
                                               std::uint64_t elementHint) const;
    // Owned by the user signed in at this moment; no debug-row handler.
    std::shared_ptr<DictationCaptureRowSink> makeSink(DictationCaptureRowSink::EditPairHandler editPairHandler,
                                                      DictationCaptureRowSink::LiveEditHandler liveEditHandler,
                                                      DictationCaptureRowSink::TerminalHandler terminalHandler) const;

    // "2025-03-04T05:06:07.089Z": UTC with milliseconds.
    static QString captureTimestamp(const QDateTime& time);
    // 36 upper-case hexadecimal digits and hyphens, 8-4-4-4-12.
    static QString canonicalUuidText(const QUuid& uuid);
    // The selection the insertion replaced, when the anchor names one on whole characters of
    // its pre-insertion value.
    static std::optional<QString> replacedSelection(const std::optional<EditCaptureInsertionAnchor>& insertionAnchor);
};

} // namespace vorela
