#include "AccessibilityKit/ax_write_target_reader.h"

#include "AccessibilityKit/ax_embedded_text.h"

namespace AccessibilityKit {

namespace Bus = Platform::Accessibility;

namespace {

// The string a marker range covers; nothing on any error, time-out or other kind of answer.
QCoro::Task<std::optional<QString>> readMarkerText(AXCallSite site, AXElementRef element)
{
    const Bus::AccessibilityBus::Timeout timeout = busTimeout(site.timeout);
    const Bus::Reply<Bus::RawValue> range = co_await site.backend->copyAttributeValue(
        element.element, QString(AXAttribute::selectedTextMarkerRange), timeout);
    if (!range.ok() || std::holds_alternative<std::monostate>(range.value))
        co_return std::nullopt;
    const Bus::Reply<Bus::RawValue> text = co_await site.backend->copyParameterizedAttributeValue(
        element.element, QString(AXAttribute::stringForTextMarkerRange), range.value, timeout);
    if (!text.ok())
        co_return std::nullopt;
    if (const QString* string = std::get_if<QString>(&text.value))
        co_return *string;
    co_return std::nullopt;
}

// Every read of a block's rebuild gets the reader's budget.
std::optional<fdn::Duration> everyReadBudget()
{
    return AXSystemWriteTargetReader::budget;
}

} // namespace

QString rawValue(AXWriteReadTiming timing)
{
    switch (timing) {
    case AXWriteReadTiming::preWrite:
        return QStringLiteral("preWrite");
    case AXWriteReadTiming::verificationWindow:
        return QStringLiteral("verificationWindow");
    }
    return {};
}

AXSystemWriteTargetReader::AXSystemWriteTargetReader(Bus::AccessibilityBus& backend, AXLaneRegistry& lanes,
                                                     std::function<bool()> isTrusted, float verificationTimeout)
    : m_lanes(lanes)
    , m_core(backend, lanes, isTrusted, AXElementCore::defaultOperationBudget, verificationTimeout)
    , m_preWriteCore(backend, lanes, isTrusted, AXElementCore::defaultOperationBudget, preWriteMessagingTimeout)
{
}

QList<AXAttributeRequest> AXSystemWriteTargetReader::requests(const QList<AXVerificationReadTier>& tiers,
                                                              AXWriteReadTiming timing)
{
    QList<AXAttributeRequest> requests{{QString(AXAttribute::value), AXAttributeKind::string},
                                       {QString(AXAttribute::selectedTextRange), AXAttributeKind::range}};
    if (tiers.contains(AXVerificationReadTier::locationAnchoredValue)
        || tiers.contains(AXVerificationReadTier::selectedTextAdjacency))
        requests.append({QString(AXAttribute::selectedText), AXAttributeKind::string});
    if (timing == AXWriteReadTiming::preWrite) {
        requests.append({QString(AXAttribute::role), AXAttributeKind::string});
        requests.append({QString(AXAttribute::subrole), AXAttributeKind::string});
        requests.append({QString(AXAttribute::isEditable), AXAttributeKind::boolean});
        requests.append({QString(AXAttribute::identifier), AXAttributeKind::string});
        requests.append({QString(AXAttribute::placeholderValue), AXAttributeKind::string});
    }
    return requests;
}

AXWriteTargetSnapshot AXSystemWriteTargetReader::snapshotFrom(const AXAttributeValues& values, AXWriteReadTiming timing)
{
    AXWriteTargetSnapshot snapshot;
    snapshot.value = values.string(QString(AXAttribute::value));
    snapshot.selectionRange = values.range(QString(AXAttribute::selectedTextRange));
    snapshot.selectedText = values.string(QString(AXAttribute::selectedText));
    if (timing == AXWriteReadTiming::preWrite) {
        AXFocusedElementFacts facts;
        facts.role = values.string(QString(AXAttribute::role));
        facts.subrole = values.string(QString(AXAttribute::subrole));
        facts.editableFlag = values.boolean(QString(AXAttribute::isEditable));
        facts.identifier = values.string(QString(AXAttribute::identifier));
        facts.placeholder = values.string(QString(AXAttribute::placeholderValue));
        snapshot.focusedElementFacts = facts;
    }
    return snapshot;
}

QCoro::Task<AXResult<AXWriteTargetSnapshot>> AXSystemWriteTargetReader::snapshot(AXElementRef element,
                                                                                 QList<AXVerificationReadTier> tiers,
                                                                                 AXWriteReadTiming timing)
{
    AXElementCore& core = timing == AXWriteReadTiming::preWrite ? m_preWriteCore : m_core;
    const AXResult<AXAttributeValues> read = co_await core.values(requests(tiers, timing), element, budget);
    if (const AXFailure* failure = failureOf(read))
        co_return *failure;
    const AXAttributeValues& values = std::get<AXAttributeValues>(read);
    if (const std::optional<AXFailure> transport = values.transportFailure())
        co_return *transport;
    AXWriteTargetSnapshot snapshot = snapshotFrom(values, timing);
    if (snapshot.value && snapshot.value->contains(AXEmbeddedTextAssembly::objectReplacement)) {
        const std::optional<AXEmbeddedText> rebuilt = co_await AXEmbeddedTextAssembly::rebuild(
            core, element, *snapshot.value, &everyReadBudget);
        if (rebuilt)
            snapshot.value = rebuilt->text;
    }
    if (tiers.contains(AXVerificationReadTier::textMarker)) {
        std::optional<QString> marker = co_await markerText(element, timing);
        snapshot.markerText = std::move(marker);
    }
    co_return snapshot;
}

QCoro::Task<std::optional<QString>> AXSystemWriteTargetReader::markerText(AXElementRef element,
                                                                          AXWriteReadTiming timing)
{
    const AXCallTarget::Placement placement = element.callTarget().placement;
    const AXElementCore& core = timing == AXWriteReadTiming::preWrite ? m_preWriteCore : m_core;
    AXCallSite site = core.site();
    if (std::holds_alternative<AXCallTarget::MainThread>(placement))
        site.backend = &core.ownProcessBus();
    AXLaneRegistry::Work<std::optional<QString>> work = [site, element]() { return readMarkerText(site, element); };
    const std::optional<std::optional<QString>> text = co_await m_lanes.run<std::optional<QString>>(placement, budget,
                                                                                                    std::move(work));
    co_return text ? *text : std::nullopt;
}

} // namespace AccessibilityKit
