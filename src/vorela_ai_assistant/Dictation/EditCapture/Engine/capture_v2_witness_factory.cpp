#include "Dictation/EditCapture/Engine/capture_v2_witness_factory.h"

#include <QTextBoundaryFinder>
#include <QTimeZone>

namespace vorela {

namespace {

std::optional<std::string> utf8(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    return text->toStdString();
}

} // namespace

QString CaptureV2WitnessFactory::captureTimestamp(const QDateTime& time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

QString CaptureV2WitnessFactory::canonicalUuidText(const QUuid& uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

oracle_core::CaptureHeader CaptureV2WitnessFactory::makeHeader(const SessionID& sessionId,
                                                               const std::optional<QString>& serverSessionId,
                                                               const std::optional<QString>& targetBundleId) const
{
    oracle_core::CaptureHeader header;
    header.captureId = canonicalUuidText(QUuid::createUuid()).toStdString();
    header.clientSessionId = canonicalUuidText(sessionId.rawValue).toStdString();
    header.serverSessionId = utf8(serverSessionId);
    header.clientName = clientName.toStdString();
    header.clientVersion = clientVersion.toStdString();
    header.captureVersion = captureVersion.toStdString();
    header.captureStartedAt = captureTimestamp(QDateTime::currentDateTimeUtc()).toStdString();
    header.bundleId = utf8(targetBundleId);
    return header;
}

std::optional<QString> CaptureV2WitnessFactory::replacedSelection(
    const std::optional<EditCaptureInsertionAnchor>& insertionAnchor)
{
    if (!insertionAnchor || insertionAnchor->selectionUTF16Length < 1 || !insertionAnchor->selectionValueUTF16Location
        || *insertionAnchor->selectionValueUTF16Location < 0)
        return std::nullopt;
    const QString& value = insertionAnchor->preInsertionValue;
    const qsizetype start = *insertionAnchor->selectionValueUTF16Location;
    const qsizetype length = insertionAnchor->selectionUTF16Length;
    if (start > value.size() || length > value.size() - start)
        return std::nullopt;
    // Both ends must fall between user-perceived characters, never inside a surrogate pair or a
    // combining sequence.
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, value);
    boundaries.setPosition(start);
    if (!boundaries.isAtBoundary())
        return std::nullopt;
    boundaries.setPosition(start + length);
    if (!boundaries.isAtBoundary())
        return std::nullopt;
    return value.mid(start, length);
}

oracle_core::CaptureArmWitness CaptureV2WitnessFactory::makeWitness(
    const ArmBaselineMatch& match, const std::optional<EditCaptureInsertionAnchor>& insertionAnchor,
    const AccessibilityKit::AXCaptureTargetRef& insertionTarget, std::optional<std::int32_t> targetProcessIdentifier,
    std::uint64_t elementHint) const
{
    oracle_core::CaptureArmWitness witness;
    witness.prefix = match.beforeContents.toStdString();
    witness.inserted = match.renderedBaseline.toStdString();
    witness.suffix = match.afterContents.toStdString();
    witness.replaced = utf8(replacedSelection(insertionAnchor));
    witness.valueSource = oracle_core::CaptureValueSourceKind::direct;
    if (insertionTarget && insertionTargetSourceKindProvider
        && insertionTargetSourceKindProvider(*insertionTarget)
            == AccessibilityKit::AXCaptureTarget::TextSourceKind::scoped)
        witness.valueSource = oracle_core::CaptureValueSourceKind::scoped;
    // The engine refuses pid 0 as an ownership mismatch, which ends the arm with a not-armed row.
    witness.expectedPid = targetProcessIdentifier.value_or(0);
    witness.elementHint = elementHint;
    return witness;
}

std::shared_ptr<DictationCaptureRowSink> CaptureV2WitnessFactory::makeSink(
    DictationCaptureRowSink::EditPairHandler editPairHandler, DictationCaptureRowSink::LiveEditHandler liveEditHandler,
    DictationCaptureRowSink::TerminalHandler terminalHandler) const
{
    std::optional<QString> ownerUserId = userIdProvider ? userIdProvider() : std::nullopt;
    return std::make_shared<DictationCaptureRowSink>(captureRowOutbox, std::move(ownerUserId),
                                                     std::move(editPairHandler), std::move(liveEditHandler),
                                                     std::move(terminalHandler));
}

} // namespace vorela
