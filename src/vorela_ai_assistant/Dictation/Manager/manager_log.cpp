#include "Dictation/Manager/manager_log_p.h"

#include "AccessibilityKit/accessibility_kit_composition.h"
#include "Foundation/type_name.h"

#include <typeinfo>

namespace vorela::manager_detail {

const fdn::Logger& processLog()
{
    static const fdn::Logger* const logger = new fdn::Logger(
        QStringLiteral("com.vorela.ai-assistant.ProcessedSTTSessionManager"));
    return *logger;
}

QString uuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QString describe(const std::exception_ptr& error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("unknown error");
}

QString typeName(const std::exception_ptr& error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return fdn::typeName(typeid(e));
    } catch (...) {
    }
    return QStringLiteral("unknown");
}

QString wholeNumber(double value)
{
    return QString::number(static_cast<qint64>(value));
}

QString seconds2(double value)
{
    return QString::asprintf("%.2fs", value);
}

QString seconds1(double value)
{
    return QString::asprintf("%.1fs", value);
}

QString shortest(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

qsizetype wordCount(const QString& text)
{
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts).size();
}

namespace {

// What the insertion amounts to as far as the accessibility module's receipt tells.
InsertionReport reportOfReceipt(const AccessibilityKit::AXWriteReceipt& receipt)
{
    InsertionReport report;
    report.abortReason = receipt.failureMessage();
    report.success = !report.abortReason.has_value();
    report.analyticsSuccess = report.success;
    report.outcome = report.success ? InsertionOutcome::unverifiedButLikely : InsertionOutcome::blocked;
    report.analyticsMetadata = receipt.analyticsProperties();
    report.pasteAttempt = InsertionReport::PasteAttempt::fromAnalyticsMetadata(report.analyticsMetadata, {});
    return report;
}

} // namespace

} // namespace vorela::manager_detail

namespace vorela {

FinalTextInsertion accessibilityInsertion(std::function<AccessibilityKit::DictationAXServices&()> services,
                                          std::shared_ptr<DictationTextInsertionAdapting> adapter)
{
    return [services = std::move(services), adapter = std::move(adapter)](
               QString text, bool useStandardWriter,
               std::optional<CaptureBoundaryPreparer> onWillPaste) -> QCoro::Task<InsertionReport> {
        // The ordinary writer restores the clipboard, the other leaves the transcript on it.
        AccessibilityKit::DictationAXServices& writer = services();
        std::optional<AccessibilityKit::AXCapturePreparation> preparation;
        if (onWillPaste)
            preparation = *onWillPaste;
        const AccessibilityKit::AXWriteReceipt receipt = co_await writer.insert(
            text, AccessibilityKit::AXWriteFallback::copyToClipboard, useStandardWriter, std::move(preparation));
        if (adapter)
            co_return adapter->makeReport(receipt, text);
        co_return manager_detail::reportOfReceipt(receipt);
    };
}

FinalTextInsertion accessibilityInsertion(std::shared_ptr<DictationTextInsertionAdapting> adapter,
                                          AccessibilityKit::DictationAXServices* services)
{
    return accessibilityInsertion(
        [services]() -> AccessibilityKit::DictationAXServices& {
            return services ? *services : AccessibilityKit::AccessibilityKitComposition::shared().dictationServices();
        },
        std::move(adapter));
}

} // namespace vorela
