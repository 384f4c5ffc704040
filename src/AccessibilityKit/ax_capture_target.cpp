#include "AccessibilityKit/ax_capture_target.h"

#include "AccessibilityKit/ax_app_family.h"

namespace AccessibilityKit {
namespace {

using Reader = AXFieldTextReader;

const QString objectReplacement = QString(QChar(0xFFFC));

bool samePlaceholder(const std::optional<QString>& value, const std::optional<QString>& placeholder)
{
    return value && placeholder && !placeholder->isEmpty()
        && Reader::normalizedForPlaceholderComparison(*value)
        == Reader::normalizedForPlaceholderComparison(*placeholder);
}

bool allowsRebind(const std::optional<QString>& bundleIdentifier)
{
    switch (AXAppFamilyRegistry::family(bundleIdentifier)) {
    case AXAppFamily::safariWebKit:
    case AXAppFamily::chromiumBrowser:
    case AXAppFamily::firefox:
    case AXAppFamily::electron:
        return true;
    default:
        return false;
    }
}

} // namespace

QString AXCaptureTarget::rawValue(RefreshFailureReason reason)
{
    switch (reason) {
    case RefreshFailureReason::focusedElementUnavailable:
        return QStringLiteral("focusedElementUnavailable");
    case RefreshFailureReason::logicalFieldFingerprintUnavailable:
        return QStringLiteral("logicalFieldFingerprintUnavailable");
    case RefreshFailureReason::logicalFieldMismatch:
        return QStringLiteral("logicalFieldMismatch");
    case RefreshFailureReason::scopedSourceUnavailable:
        return QStringLiteral("scopedSourceUnavailable");
    case RefreshFailureReason::directRebindUnavailable:
        return QStringLiteral("directRebindUnavailable");
    }
    return {};
}

std::optional<AXCaptureTarget::RefreshFailureReason> AXCaptureTarget::refreshFailureReason(const QString& rawValue)
{
    for (const RefreshFailureReason reason :
         {RefreshFailureReason::focusedElementUnavailable, RefreshFailureReason::logicalFieldFingerprintUnavailable,
          RefreshFailureReason::logicalFieldMismatch, RefreshFailureReason::scopedSourceUnavailable,
          RefreshFailureReason::directRebindUnavailable}) {
        if (AXCaptureTarget::rawValue(reason) == rawValue)
            return reason;
    }
    return std::nullopt;
}

AXCaptureTarget::AXCaptureTarget(const AXElementRef& element, std::optional<QString> bundleIdentifier,
                                 fdn::Duration budget, const std::optional<AXWriteTargetSnapshot>& snapshot,
                                 const Access& access)
    : m_elementRef(element)
    , m_access(access)
    , m_persistentAccess(access)
    , m_bundleIdentifier(std::move(bundleIdentifier))
{
    const Access bounded = access.withCollectiveDeadline(budget);

    const std::optional<AXFocusedElementFacts> facts = snapshot ? snapshot->focusedElementFacts : std::nullopt;
    const std::optional<QString> role = facts ? facts->role : bounded.stringAttribute(AXAttribute::role, element);
    const std::optional<QString> placeholder = facts ? facts->placeholder
                                                     : bounded.stringAttribute(AXAttribute::placeholderValue, element);
    const std::optional<QString> value = snapshot && snapshot->value ? snapshot->value
                                                                     : Reader::readDirectText(element, role, bounded);

    const bool placeholderMatch = samePlaceholder(value, placeholder);
    const bool directIsUnreliable = role == QLatin1String("AXWebArea")
        || (value && placeholder && !value->isEmpty() && !placeholder->isEmpty() && *value == *placeholder);
    const bool directIsTrusted = role && Reader::singleLineTextRoles().contains(*role) && value
        && (!placeholder || placeholder->isEmpty()
            || Reader::normalizedForPlaceholderComparison(*value)
                != Reader::normalizedForPlaceholderComparison(*placeholder));

    if (directIsTrusted) {
        m_textSourceKind = TextSourceKind::direct;
        m_prePasteValue = value;
    } else if (const std::optional<Reader::ScopedSource> source = Reader::resolveScopedSource(element, facts, bounded);
               source
               && (directIsUnreliable || !value || value->isEmpty()
                   || (source->text != objectReplacement && source->text != *value))) {
        m_textSourceKind = TextSourceKind::scoped;
        m_captureContainerRef = source->container;
        m_captureElementRef = source->captureElement;
        m_prePasteValue = source->text;
    } else if (!directIsUnreliable) {
        m_textSourceKind = TextSourceKind::direct;
        m_prePasteValue = value;
    } else if (placeholderMatch && role && Reader::textRoles().contains(*role)) {
        // The field held only its placeholder.
        m_textSourceKind = TextSourceKind::direct;
        m_prePasteValue = QString();
    } else {
        m_textSourceKind = TextSourceKind::scoped;
    }
    m_requiresScopedText = m_textSourceKind == TextSourceKind::scoped;

    const std::optional<AXRange> range = snapshot && snapshot->selectionRange
        ? snapshot->selectionRange
        : bounded.rangeAttribute(AXAttribute::selectedTextRange, element);
    std::optional<QString> selectedText;
    if (snapshot && snapshot->selectedText)
        selectedText = snapshot->selectedText;
    else if (range && range->length > 0)
        selectedText = Reader::readSelectedText(element, bounded);
    if (range)
        m_prePasteSelectionLength = range->length;
    m_prePasteSelectionValueRange = Reader::locateSelection(m_prePasteValue, range ? range->location : 0,
                                                            range ? range->length : 0, !range, selectedText);

    QList<AXElementRef> others;
    for (const std::optional<AXElementRef>& other : {m_captureElementRef, std::optional<AXElementRef>(element)}) {
        if (other && !other->isSameElement(element))
            others.append(*other);
    }
    if (placeholderMatch)
        m_prePasteValueWasPlaceholder = true;
    else if (m_prePasteValue)
        m_prePasteValueWasPlaceholder = samePlaceholder(m_prePasteValue, placeholder)
            || Reader::valueMatchesPlaceholder(*m_prePasteValue, others, bounded);

    m_allowsLogicalFieldRebind = allowsRebind(m_bundleIdentifier);
    if (m_prePasteValue && !Reader::isWithinLimit(*m_prePasteValue))
        m_prePasteValue.reset();
    if (m_allowsLogicalFieldRebind)
        m_fingerprint = LogicalFieldFingerprint::make(element, facts, bounded);
}

AXCaptureTarget AXCaptureTarget::resolve(const AXElementRef& element, const std::optional<QString>& bundleIdentifier,
                                         const std::optional<AXWriteTargetSnapshot>& snapshot, const Access& access)
{
    return AXCaptureTarget(element, bundleIdentifier, resolverBudget, snapshot, access);
}

AXCaptureTarget::AXCaptureTarget(const AXCaptureTarget& other, const Access& access)
    : m_elementRef(other.m_elementRef)
    , m_captureContainerRef(other.m_captureContainerRef)
    , m_captureElementRef(other.m_captureElementRef)
    , m_requiresScopedText(other.m_requiresScopedText)
    , m_access(access)
    , m_persistentAccess(other.m_persistentAccess)
    , m_fingerprint(other.m_fingerprint)
    , m_allowsLogicalFieldRebind(other.m_allowsLogicalFieldRebind)
    , m_bundleIdentifier(other.m_bundleIdentifier)
    , m_textSourceKind(other.m_textSourceKind)
    , m_prePasteValue(other.m_prePasteValue)
    , m_prePasteValueWasPlaceholder(other.m_prePasteValueWasPlaceholder)
    , m_prePasteSelectionLength(other.m_prePasteSelectionLength)
    , m_prePasteSelectionValueRange(other.m_prePasteSelectionValueRange)
{
}

quint64 AXCaptureTarget::identityHash() const
{
    return quint64(m_captureElementRef ? m_captureElementRef->elementHash() : m_elementRef.elementHash());
}

AXCaptureTarget AXCaptureTarget::withDeadline(fdn::Duration budget) const
{
    return AXCaptureTarget(*this, m_persistentAccess.withCollectiveDeadline(budget));
}

AXCaptureTarget AXCaptureTarget::withPersistentAccess() const
{
    return AXCaptureTarget(*this, m_persistentAccess);
}

bool AXCaptureTarget::operator==(const AXCaptureTarget& other) const
{
    return m_elementRef.isSameElement(other.m_elementRef) && m_textSourceKind == other.m_textSourceKind
        && identityHash() == other.identityHash() && m_prePasteValue == other.m_prePasteValue
        && m_prePasteValueWasPlaceholder == other.m_prePasteValueWasPlaceholder
        && m_prePasteSelectionLength == other.m_prePasteSelectionLength
        && m_prePasteSelectionValueRange == other.m_prePasteSelectionValueRange;
}

AXCaptureTarget AXCaptureTarget::rebound(const AXElementRef& element) const
{
    const AXCaptureTarget found(element, m_bundleIdentifier, resolverBudget, std::nullopt, m_access);
    // The new element's source with the old field's state before the paste.
    AXCaptureTarget result(*this, m_access);
    result.m_elementRef = found.m_elementRef;
    result.m_captureContainerRef = found.m_captureContainerRef;
    result.m_captureElementRef = found.m_captureElementRef;
    result.m_requiresScopedText = found.m_requiresScopedText;
    result.m_textSourceKind = found.m_textSourceKind;
    result.m_fingerprint = found.m_fingerprint;
    return result;
}

std::optional<AXCaptureTarget> AXCaptureTarget::refreshed(
    const std::function<void(RefreshFailureReason)>& onFailure) const
{
    auto failed = [&onFailure](RefreshFailureReason reason) -> std::optional<AXCaptureTarget> {
        if (onFailure)
            onFailure(reason);
        return std::nullopt;
    };
    if (m_allowsLogicalFieldRebind) {
        const std::optional<AXElementRef> focused = m_access.focusedElement();
        if (focused && !focused->isSameElement(m_elementRef)) {
            if (!m_fingerprint)
                return failed(RefreshFailureReason::logicalFieldFingerprintUnavailable);
            if (m_fingerprint->ownership(*focused, m_access) == AXCaptureFocusOwnership::confirmed)
                return rebound(*focused);
            return failed(RefreshFailureReason::logicalFieldMismatch);
        }
    }
    if (m_captureContainerRef || m_requiresScopedText) {
        const std::optional<Reader::ScopedSource> source = Reader::resolveScopedSource(m_elementRef, std::nullopt,
                                                                                       m_access);
        if (!source)
            return failed(RefreshFailureReason::scopedSourceUnavailable);
        AXCaptureTarget result(*this, m_access);
        result.m_captureContainerRef = source->container;
        result.m_captureElementRef = source->captureElement;
        result.m_requiresScopedText = true;
        result.m_textSourceKind = TextSourceKind::scoped;
        return result;
    }
    if (!m_allowsLogicalFieldRebind || m_textSourceKind != TextSourceKind::direct)
        return failed(RefreshFailureReason::directRebindUnavailable);
    if (!m_fingerprint)
        return failed(RefreshFailureReason::logicalFieldFingerprintUnavailable);
    const std::optional<AXElementRef> focused = m_access.focusedElement();
    if (!focused)
        return failed(RefreshFailureReason::focusedElementUnavailable);
    if (m_fingerprint->ownership(*focused, m_access) == AXCaptureFocusOwnership::confirmed)
        return rebound(*focused);
    return failed(RefreshFailureReason::logicalFieldMismatch);
}

AXCaptureFocusOwnership AXCaptureTarget::focusOwnership(const std::optional<QString>& expectedBundleIdentifier,
                                                        std::optional<qint32> frontmostProcessIdentifier,
                                                        const std::optional<QString>& frontmostBundleIdentifier) const
{
    using Ownership = AXCaptureFocusOwnership;
    if (!frontmostProcessIdentifier)
        return Ownership::unobserved;
    if (m_elementRef.pid != *frontmostProcessIdentifier)
        return Ownership::changed;
    if (expectedBundleIdentifier && frontmostBundleIdentifier
        && *expectedBundleIdentifier != *frontmostBundleIdentifier)
        return Ownership::changed;
    const Access bounded = m_access.withCollectiveDeadline(ownershipBudget);
    const std::optional<AXElementRef> focused = bounded.focusedElement();
    if (!focused)
        return Ownership::unobserved;
    if (focused->pid == *frontmostProcessIdentifier && focused->element == m_elementRef.element)
        return Ownership::confirmed;
    if (m_allowsLogicalFieldRebind && m_fingerprint)
        return m_fingerprint->ownership(*focused, bounded);
    return Ownership::changed;
}

std::optional<QString> AXCaptureTarget::currentText() const
{
    if (m_captureContainerRef && m_captureElementRef) {
        const std::optional<AXOpaqueValueRef> range = AXTextMarkerReads::markerRangeForElement(
            *m_captureContainerRef, *m_captureElementRef, m_access);
        if (!range)
            return std::nullopt;
        return AXTextMarkerReads::stringForMarkerRange(*m_captureContainerRef, *range, m_access);
    }
    if (m_requiresScopedText)
        return std::nullopt;
    return text(m_elementRef, m_access);
}

std::optional<qint64> AXCaptureTarget::caretOffset(const QString& text) const
{
    if (m_textSourceKind == TextSourceKind::scoped)
        return scopedCaretOffset(text);
    const std::optional<AXRange> range = m_access.rangeAttribute(AXAttribute::selectedTextRange, m_elementRef);
    if (!range || range->length != 0 || range->location < 0 || range->location > text.size())
        return std::nullopt;
    return range->location;
}

std::optional<qint64> AXCaptureTarget::scopedCaretOffset(const QString& text) const
{
    if (!m_captureContainerRef || !m_captureElementRef)
        return std::nullopt;
    const AXElementRef& container = *m_captureContainerRef;
    const std::optional<AXOpaqueValueRef> selection = AXTextMarkerReads::selectedMarkerRange(container, m_access);
    const auto bounds = selection ? selection->markerRangeBounds() : std::nullopt;
    if (!bounds || !AXOpaqueValueRef::textMarkersEqual(bounds->first, bounds->second))
        return std::nullopt;
    const AXOpaqueValueRef& caret = bounds->first;
    const std::optional<AXElementRef> holder = AXTextMarkerReads::elementForMarker(container, caret);
    if (!holder || !holder->isSameElement(*m_captureElementRef))
        return std::nullopt;
    const std::optional<AXOpaqueValueRef> field = AXTextMarkerReads::markerRangeForElement(
        container, *m_captureElementRef, m_access);
    const auto fieldBounds = field ? field->markerRangeBounds() : std::nullopt;
    if (!fieldBounds)
        return std::nullopt;
    if (AXOpaqueValueRef::textMarkersEqual(fieldBounds->first, caret))
        return 0;
    const std::optional<AXOpaqueValueRef> before = AXTextMarkerReads::rangeForUnorderedMarkers(
        container, fieldBounds->first, caret);
    const std::optional<QString> prefix = before ? AXTextMarkerReads::stringForMarkerRange(container, *before, m_access)
                                                 : std::nullopt;
    if (!prefix || !text.startsWith(*prefix))
        return std::nullopt;
    return prefix->size();
}

std::optional<AXElementRef> AXCaptureTarget::focusedElement(const Access& access)
{
    return access.focusedElement();
}

std::optional<QString> AXCaptureTarget::text(const AXElementRef& element, const Access& access)
{
    const std::optional<QString> role = access.stringAttribute(AXAttribute::role, element);
    return Reader::readDirectText(element, role, access);
}

bool AXCaptureTarget::isOwnProcessElement(const AXElementRef& element)
{
    return element.pid > 0 && element.isInOwnProcess();
}

} // namespace AccessibilityKit
