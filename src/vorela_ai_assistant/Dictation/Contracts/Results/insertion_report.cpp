#include "Dictation/Contracts/Results/insertion_report.h"

#include <chrono>

namespace vorela {

std::optional<InsertionOutcome> insertionOutcomeFromRawValue(const QString& raw)
{
    return fdn::fromRawValue<InsertionOutcome>(raw);
}

QString displayName(InsertionOutcome outcome)
{
    QString name = fdn::rawValue(outcome);
    name[0] = name[0].toUpper();
    return name;
}

size_t qHash(InsertionOutcome outcome, size_t seed) noexcept
{
    // Qt 6.4 hashes a QLatin1String differently from the same text as a QString.
    return ::qHash(fdn::rawValue(outcome), seed);
}

using PasteOutcome = InsertionReport::PasteAttempt::Outcome;

PasteOutcome PasteOutcome::parse(const QString& text)
{
    if (text == QLatin1String("success"))
        return success();
    const QLatin1String prefix("failure(");
    if (text.startsWith(prefix) && text.endsWith(QLatin1Char(')')) && text.size() > prefix.size())
        return failure(text.mid(prefix.size(), text.size() - prefix.size() - 1));
    return notApplicable();
}

QString PasteOutcome::description() const
{
    switch (m_kind) {
    case Kind::success:
        return QStringLiteral("success");
    case Kind::notApplicable:
        return QStringLiteral("notApplicable");
    case Kind::failure:
        return QStringLiteral("failure(") + m_reason + QLatin1Char(')');
    }
    return {};
}

std::optional<InsertionReport::PasteAttempt> InsertionReport::PasteAttempt::fromAnalyticsMetadata(
    const QHash<QString, QString>& metadata, fdn::Duration pasteExecution)
{
    const auto entry = metadata.constFind(QStringLiteral("pasteAttempt"));
    if (entry == metadata.cend())
        return std::nullopt;
    for (const QLatin1String name : {QLatin1String("KeyboardPaste"), QLatin1String("EditableText")}) {
        if (entry->size() > name.size() && entry->startsWith(name) && entry->at(name.size()) == QLatin1Char(':'))
            return PasteAttempt{QString(name), Outcome::parse(entry->mid(name.size() + 1)), pasteExecution};
    }
    return std::nullopt;
}

InsertionReport InsertionReport::ofReceipt(const AccessibilityKit::AXWriteReceipt& receipt)
{
    InsertionReport report;
    report.abortReason = receipt.failureMessage();
    report.success = !report.abortReason.has_value();
    report.analyticsSuccess = report.success;
    report.outcome = report.success ? InsertionOutcome::unverifiedButLikely : InsertionOutcome::blocked;
    report.analyticsMetadata = receipt.analyticsProperties();
    report.pasteAttempt = PasteAttempt::fromAnalyticsMetadata(report.analyticsMetadata, {});
    report.textLeftOnClipboard = receipt.fallbackEffect == AccessibilityKit::AXWriteFallbackEffect::textLeftOnClipboard;
    return report;
}

std::int64_t wholeMilliseconds(fdn::Duration duration)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

QString InsertionReport::pasteAttemptSummary() const
{
    QString paste = QStringLiteral("none");
    if (pasteAttempt)
        paste = pasteAttempt->name + QLatin1Char('(') + pasteAttempt->outcome.description() + QLatin1Char(')');
    return displayName(outcome) + QStringLiteral(" \u2192 ") + paste + QStringLiteral(" | target=")
        + targetBundleId.value_or(QStringLiteral("unknown")) + QStringLiteral(" | ")
        + QString::number(wholeMilliseconds(duration)) + QStringLiteral("ms");
}

} // namespace vorela
