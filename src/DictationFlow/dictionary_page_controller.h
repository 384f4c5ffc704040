#pragma once
// What the Dictionary page keeps of its own and the flows it runs against the view model: the
// add editor's unsaved input, the state behind each of its alerts, the add, update, delete and
// import flows, and the word list filtered by the search text. Each alert is shown from one
// value and cleared on every way of closing it. The flows outlive the page and finish
// against the view model; they touch the page's state only while it exists. Main thread.

#include "DictationFlow/dictation_dictionary_view_model.h"
#include "DictationFlow/dictionary_file_picker.h"

#include "Foundation/task.h"

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace DictationFlow {

// The form in which the word list compares: a word contains the search text when its form
// contains the search text's form. Case-insensitive without a locale, canonically equivalent
// characters equal, accents significant, nothing trimmed.
QString dictionarySearchForm(const QString& text);

// The entries that match the view model's search text, in its order. A row keeps its delegate
// while its entry stays listed: a search, an add or a delete removes and inserts only the rows
// that go and come, and an edit in place updates its row. Only a change in the order of the
// entries that stay resets the list.
class DictionaryEntryListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the page")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role { IdRole = Qt::UserRole + 1, WordRole, ReplacementRole, HasReplacementRole, IsSavingRole };

    explicit DictionaryEntryListModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}
    void setViewModel(DictationDictionaryViewModel* viewModel);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    const QList<DictionaryEntry>& shown() const { return m_shown; }

Q_SIGNALS:
    void countChanged();

private:
    void refilter();
    // Turns the shown rows into `next` with the fewest row changes it can.
    void apply(QList<DictionaryEntry> next);
    bool keepsOrder(const QList<DictionaryEntry>& next, const QSet<QUuid>& oldIds,
                    const QHash<QUuid, qsizetype>& nextRows) const;
    void refreshSaving();

    QPointer<DictationDictionaryViewModel> m_viewModel;
    QList<DictionaryEntry> m_shown;
    // Only while apply() runs: the old rows not yet passed, from m_restFrom on, below m_shown.
    QList<DictionaryEntry> m_rest;
    qsizetype m_restFrom = 0;
    // Search forms of the view model's entries, made once per list.
    QList<std::pair<QString, QString>> m_forms;
    QSet<QUuid> m_saving;
    QMetaObject::Connection m_entries, m_search, m_pending;
};

class DictionaryPageController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(DictationFlow::DictationDictionaryViewModel* viewModel READ viewModel WRITE setViewModel NOTIFY
                   viewModelChanged)
    Q_PROPERTY(DictationFlow::DictionaryEntryListModel* list READ list CONSTANT)
    Q_PROPERTY(bool hasEntries READ hasEntries NOTIFY entriesChanged)
    Q_PROPERTY(QString wordText READ wordText WRITE setWordText NOTIFY draftChanged)
    Q_PROPERTY(QString replacementText READ replacementText WRITE setReplacementText NOTIFY draftChanged)
    Q_PROPERTY(bool isReplacementEnabled READ isReplacementEnabled WRITE setReplacementEnabled NOTIFY draftChanged)
    Q_PROPERTY(bool isAdding READ isAdding NOTIFY isAddingChanged)
    Q_PROPERTY(bool hasDuplicateAlert READ hasDuplicateAlert NOTIFY alertsChanged)
    Q_PROPERTY(QString duplicateAlertTitle READ duplicateAlertTitle NOTIFY alertsChanged)
    Q_PROPERTY(bool hasErrorAlert READ hasErrorAlert NOTIFY alertsChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY alertsChanged)
    Q_PROPERTY(bool isEntryTooLong READ isEntryTooLong NOTIFY alertsChanged)
    Q_PROPERTY(bool hasDeleteAlert READ hasDeleteAlert NOTIFY alertsChanged)
    Q_PROPERTY(QString deleteAlertTitle READ deleteAlertTitle NOTIFY alertsChanged)
    Q_PROPERTY(bool hasImportAlert READ hasImportAlert NOTIFY alertsChanged)
    Q_PROPERTY(QString importAlertTitle READ importAlertTitle NOTIFY alertsChanged)
    Q_PROPERTY(bool isImporterPresented READ isImporterPresented NOTIFY alertsChanged)

public:
    explicit DictionaryPageController(QObject* parent = nullptr);
    ~DictionaryPageController() override;

    DictationDictionaryViewModel* viewModel() const { return m_viewModel; }
    void setViewModel(DictationDictionaryViewModel* viewModel);
    // The picker the import button opens; Qt's file dialog unless a test gives its own.
    void setFilePicker(std::shared_ptr<DictionaryFilePicker> picker) { m_picker = std::move(picker); }
    DictionaryEntryListModel* list() { return &m_list; }
    bool hasEntries() const { return m_viewModel && !m_viewModel->entries().isEmpty(); }

    const QString& wordText() const { return m_wordText; }
    void setWordText(const QString& text);
    const QString& replacementText() const { return m_replacementText; }
    void setReplacementText(const QString& text);
    bool isReplacementEnabled() const { return m_isReplacementEnabled; }
    void setReplacementEnabled(bool enabled);
    bool isAdding() const { return m_isAdding; }

    bool hasDuplicateAlert() const { return m_duplicateWord.has_value(); }
    QString duplicateAlertTitle() const;
    bool hasErrorAlert() const { return m_errorMessage.has_value(); }
    QString errorMessage() const { return m_errorMessage.value_or(QString()); }
    bool isEntryTooLong() const { return m_isEntryTooLong; }
    bool hasDeleteAlert() const { return m_entryPendingDeletion.has_value(); }
    QString deleteAlertTitle() const;
    bool hasImportAlert() const { return m_pendingImportPath.has_value(); }
    QString importAlertTitle() const;
    bool isImporterPresented() const { return m_isImporterPresented; }

    // Each time the page is shown: the opened event, then the entries. Cancelled by disappeared().
    Q_INVOKABLE void appeared();
    // The page always opens unfiltered.
    Q_INVOKABLE void disappeared();
    Q_INVOKABLE void add();
    // A row's edited entry; updateFinished(id, saved) answers it.
    Q_INVOKABLE void update(const QString& id, const QString& word, const QVariant& replacement);
    Q_INVOKABLE void requestDelete(const QString& id);
    Q_INVOKABLE void confirmDelete();
    Q_INVOKABLE void startImport();
    Q_INVOKABLE void confirmImport();
    // Every way of closing an alert clears what shows it.
    Q_INVOKABLE void dismissDuplicateAlert();
    Q_INVOKABLE void dismissErrorAlert();
    Q_INVOKABLE void dismissTooLongAlert();
    Q_INVOKABLE void dismissDeleteAlert();
    Q_INVOKABLE void dismissImportAlert();
    Q_INVOKABLE void dismissImportResultAlert();

Q_SIGNALS:
    void viewModelChanged();
    void entriesChanged();
    void draftChanged();
    void isAddingChanged();
    void alertsChanged();
    void updateFinished(const QString& id, bool saved);

private:
    // The answer of the add and update flows; sets the alert a failure shows.
    bool handleSaveResult(DictationDictionaryViewModel::SaveResult result, const QString& word);
    void showError(const char* key);
    void setAdding(bool adding);

    QPointer<DictationDictionaryViewModel> m_viewModel;
    std::shared_ptr<DictionaryFilePicker> m_picker;
    DictionaryEntryListModel m_list;
    QMetaObject::Connection m_entriesConnection;
    fdn::TaskSlot m_appearTask;

    QString m_wordText;
    QString m_replacementText;
    bool m_isReplacementEnabled = true;
    bool m_isAdding = false;
    std::optional<QString> m_duplicateWord;
    std::optional<QString> m_errorMessage;
    bool m_isEntryTooLong = false;
    std::optional<DictionaryEntry> m_entryPendingDeletion;
    bool m_isImporterPresented = false;
    std::optional<QString> m_pendingImportPath;
};

} // namespace DictationFlow
