#pragma once
// The state of the Dictionary page and every change made there. Add, delete and import change
// the list at once and roll back by id when the service fails; an edit shows only once stored.
// `pendingChanges` holds the entries with a call in flight: a second call on one of them answers
// busy, and their words count as taken for duplicate checks. Outcomes are small results, never
// errors. Main thread.

#include "DictationFlow/dictation_service_contracts.h"
#include "DictationFlow/dictionary_csv_file.h"
#include "DictationFlow/dictionary_csv_parser.h"
#include "DictationFlow/dictionary_entry.h"
#include "Foundation/log.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <exception>
#include <memory>
#include <optional>

namespace DictationFlow {

class DictationDictionaryViewModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(bool hasBulkImportAlert READ hasBulkImportAlert NOTIFY bulkImportAlertChanged)
    Q_PROPERTY(QString bulkImportAlertTitle READ bulkImportAlertTitle NOTIFY bulkImportAlertChanged)

public:
    enum class SaveResult { saved, duplicate, failed, busy, notFound, invalid };
    enum class DeleteResult { deleted, busy, failed };

    struct BulkImportAlert
    {
        // Fresh for every alert, so one title shown twice is still a new alert.
        QUuid id;
        QString title;

        friend bool operator==(const BulkImportAlert&, const BulkImportAlert&) = default;
    };

    DictationDictionaryViewModel(std::shared_ptr<DictationDictionaryServiceType> service,
                                 std::shared_ptr<DictationAnalyticsService> analyticsService,
                                 QObject* parent = nullptr);
    ~DictationDictionaryViewModel() override;

    // Splits at white space and line breaks, drops the empty pieces and joins the rest with one
    // blank: both ends trimmed, inner runs collapsed.
    static QString normalizedText(const QString& text);
    // Words are the same entry when these are equal: normalised, lower-cased (not by locale) and
    // composed, so case, spacing and precomposed or decomposed accents do not count.
    static QString comparisonKey(const QString& word);

    const QList<DictionaryEntry>& entries() const { return m_entries; }
    const std::optional<BulkImportAlert>& bulkImportAlert() const { return m_bulkImportAlert; }
    // The page clears the alert on every way of closing it.
    void setBulkImportAlert(std::optional<BulkImportAlert> alert);
    Q_INVOKABLE void clearBulkImportAlert() { setBulkImportAlert(std::nullopt); }
    bool hasBulkImportAlert() const { return m_bulkImportAlert.has_value(); }
    QString bulkImportAlertTitle() const { return m_bulkImportAlert ? m_bulkImportAlert->title : QString(); }
    const QString& searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    // Entry id to word, for every entry with a call in flight; its ids are the busy rows.
    const QHash<QUuid, QString>& pendingChanges() const { return m_pendingChanges; }
    QSet<QUuid> busyEntryIds() const;

    // The page calls this, then loadEntries, each time it opens.
    Q_INVOKABLE void trackPageOpened();
    QCoro::Task<void> loadEntries();
    QCoro::Task<SaveResult> addEntry(QString word, std::optional<QString> replacement);
    // The replacement is stored exactly as given.
    QCoro::Task<SaveResult> updateEntry(DictionaryEntry entry);
    // Only the id matters.
    QCoro::Task<DeleteResult> deleteEntry(DictionaryEntry entry);
    // One file's rows in file order; `refusedRowCount` rows the file reader already left out
    // count as skipped. The outcome shows through `entries` and `bulkImportAlert`.
    QCoro::Task<void> importRows(QList<DictionaryCSVParser::Row> rows, qsizetype refusedRowCount = 0);
    // Reads the picked file off the main thread, then imports its rows; a refused file shows the
    // failed alert (a too large one the alert naming the limits) and changes nothing.
    QCoro::Task<void> importFile(QString path);

Q_SIGNALS:
    void entriesChanged();
    void bulkImportAlertChanged();
    void searchTextChanged();
    void pendingChangesChanged();

private:
    struct ImportPlan
    {
        QList<DictionaryEntry> entries;
        qsizetype skipped = 0;
    };

    bool isDuplicate(const QString& word, const std::optional<QUuid>& excludedId) const;
    // New entries for the rows whose words are neither listed, pending nor earlier in the file.
    ImportPlan planImport(const QList<DictionaryCSVParser::Row>& rows) const;
    static DictionaryEntry makeEntry(const QString& word, std::optional<QString> replacement);
    void setPending(const QUuid& id, const QString& word);
    void clearPending(const QUuid& id);
    void clearPending(const QSet<QUuid>& ids);
    void setEntries(QList<DictionaryEntry> entries);
    void removeEntries(const QSet<QUuid>& ids);
    void showAlert(const QString& title);
    void showRefusal(DictionaryCSVFile::Refusal refusal);
    void track(DictationAnalyticEvent event, QMap<QString, QString> properties = {});
    void trackWord(DictationAnalyticEvent event, const QString& word, const std::optional<QString>& replacement);
    void trackImport(qsizetype rowsTotal, qsizetype added, qsizetype skipped, const char* outcome);
    void logError(const char* what, const std::exception_ptr& error);

    QList<DictionaryEntry> m_entries;
    std::optional<BulkImportAlert> m_bulkImportAlert;
    QString m_searchText;
    std::shared_ptr<DictationDictionaryServiceType> m_service;
    std::shared_ptr<DictationAnalyticsService> m_analyticsService;
    fdn::Logger m_logger{QStringLiteral("DictationFlow.DictationDictionaryViewModel")};
    QHash<QUuid, QString> m_pendingChanges;
    // Calls still awaiting the service when the view model goes touch nothing afterwards.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace DictationFlow
