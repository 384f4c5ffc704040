#include "DictationFlow/dictionary_page_controller.h"

#include "DictationFlow/dictation_flow_strings.h"
#include "DictationFlow/dictionary_page_text.h"

#include <QFileInfo>

namespace DictationFlow {

namespace {

QString idText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces);
}

} // namespace

QString dictionarySearchForm(const QString& text)
{
    // Folding can undo decomposition (and compose nothing): decompose on both sides of it.
    return text.normalized(QString::NormalizationForm_D).toCaseFolded().normalized(QString::NormalizationForm_D);
}

// --- the word list ---------------------------------------------------------------------------

void DictionaryEntryListModel::setViewModel(DictationDictionaryViewModel* viewModel)
{
    for (auto* connection : {&m_entries, &m_search, &m_pending})
        disconnect(*connection);
    m_viewModel = viewModel;
    m_forms.clear();
    if (viewModel) {
        m_entries = connect(viewModel, &DictationDictionaryViewModel::entriesChanged, this, [this] {
            m_forms.clear();
            refilter();
        });
        m_search = connect(viewModel, &DictationDictionaryViewModel::searchTextChanged, this,
                           &DictionaryEntryListModel::refilter);
        m_pending = connect(viewModel, &DictationDictionaryViewModel::pendingChangesChanged, this,
                            &DictionaryEntryListModel::refreshSaving);
    }
    refilter();
}

void DictionaryEntryListModel::refilter()
{
    QList<DictionaryEntry> shown;
    if (m_viewModel) {
        const QList<DictionaryEntry>& entries = m_viewModel->entries();
        if (m_forms.size() != entries.size()) {
            m_forms.clear();
            m_forms.reserve(entries.size());
            for (const DictionaryEntry& entry : entries)
                m_forms.append({dictionarySearchForm(entry.word),
                                entry.replacement ? dictionarySearchForm(*entry.replacement) : QString()});
        }
        const QString search = dictionarySearchForm(m_viewModel->searchText());
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const auto& [word, replacement] = m_forms.at(i);
            if (search.isEmpty() || word.contains(search)
                || (entries.at(i).replacement && replacement.contains(search)))
                shown.append(entries.at(i));
        }
    }
    apply(std::move(shown));
    refreshSaving();
}

bool DictionaryEntryListModel::keepsOrder(const QList<DictionaryEntry>& next, const QSet<QUuid>& oldIds,
                                          const QHash<QUuid, qsizetype>& nextRows) const
{
    if (oldIds.size() != m_shown.size() || nextRows.size() != next.size())
        return false;
    qsizetype last = -1;
    for (const DictionaryEntry& entry : m_shown) {
        const auto found = nextRows.constFind(entry.id);
        if (found == nextRows.cend())
            continue;
        if (*found < last)
            return false;
        last = *found;
    }
    return true;
}

void DictionaryEntryListModel::apply(QList<DictionaryEntry> next)
{
    const int countBefore = rowCount();
    QSet<QUuid> oldIds;
    oldIds.reserve(m_shown.size());
    for (const DictionaryEntry& entry : m_shown)
        oldIds.insert(entry.id);
    QHash<QUuid, qsizetype> nextRows;
    nextRows.reserve(next.size());
    for (qsizetype i = 0; i < next.size(); ++i)
        nextRows.insert(next.at(i).id, i);

    if (!keepsOrder(next, oldIds, nextRows)) {
        beginResetModel();
        m_shown = std::move(next);
        endResetModel();
    } else {
        // One pass from the top: the rows are the new list's head followed by the old list's
        // rest, so no step moves the rows below it.
        m_rest = std::exchange(m_shown, {});
        m_shown.reserve(next.size());
        m_restFrom = 0;
        qsizetype j = 0;
        while (m_restFrom < m_rest.size() || j < next.size()) {
            const int row = int(m_shown.size());
            qsizetype end = m_restFrom;
            while (end < m_rest.size() && !nextRows.contains(m_rest.at(end).id))
                ++end;
            if (end > m_restFrom) {
                beginRemoveRows({}, row, row + int(end - m_restFrom) - 1);
                m_restFrom = end;
                endRemoveRows();
                continue;
            }
            end = j;
            while (end < next.size() && !oldIds.contains(next.at(end).id))
                ++end;
            if (end > j) {
                beginInsertRows({}, row, row + int(end - j) - 1);
                m_shown.append(next.mid(j, end - j));
                j = end;
                endInsertRows();
                continue;
            }
            // Kept in order: both lists are at the same entry.
            const bool changed = m_rest.at(m_restFrom) != next.at(j);
            m_shown.append(next.at(j++));
            ++m_restFrom;
            if (changed)
                Q_EMIT dataChanged(index(row), index(row), {WordRole, ReplacementRole, HasReplacementRole});
        }
        m_rest.clear();
        m_restFrom = 0;
    }
    if (rowCount() != countBefore)
        Q_EMIT countChanged();
}

void DictionaryEntryListModel::refreshSaving()
{
    // Views read data() while dataChanged is delivered: store first.
    const QSet<QUuid> before = std::exchange(m_saving, m_viewModel ? m_viewModel->busyEntryIds() : QSet<QUuid>());
    for (qsizetype i = 0; i < m_shown.size(); ++i) {
        const QUuid& id = m_shown.at(i).id;
        if (before.contains(id) != m_saving.contains(id))
            Q_EMIT dataChanged(index(int(i)), index(int(i)), {IsSavingRole});
    }
}

int DictionaryEntryListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_shown.size() + m_rest.size() - m_restFrom);
}

QVariant DictionaryEntryListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const qsizetype row = index.row();
    const DictionaryEntry& entry = row < m_shown.size() ? m_shown.at(row)
                                                        : m_rest.at(m_restFrom + row - m_shown.size());
    switch (role) {
    case IdRole:
        return idText(entry.id);
    case WordRole:
        return entry.word;
    case ReplacementRole:
        return entry.replacement.value_or(QString());
    case HasReplacementRole:
        return entry.hasReplacement();
    case IsSavingRole:
        return m_saving.contains(entry.id);
    default:
        return {};
    }
}

QHash<int, QByteArray> DictionaryEntryListModel::roleNames() const
{
    return {{IdRole, "entryId"},
            {WordRole, "word"},
            {ReplacementRole, "replacement"},
            {HasReplacementRole, "hasReplacement"},
            {IsSavingRole, "isSaving"}};
}

// --- the page --------------------------------------------------------------------------------

DictionaryPageController::DictionaryPageController(QObject* parent)
    : QObject(parent)
    , m_picker(std::make_shared<DialogDictionaryFilePicker>())
{
}

DictionaryPageController::~DictionaryPageController() = default;

void DictionaryPageController::setViewModel(DictationDictionaryViewModel* viewModel)
{
    if (m_viewModel == viewModel)
        return;
    disconnect(m_entriesConnection);
    m_viewModel = viewModel;
    m_list.setViewModel(viewModel);
    if (viewModel)
        m_entriesConnection = connect(viewModel, &DictationDictionaryViewModel::entriesChanged, this,
                                      &DictionaryPageController::entriesChanged);
    Q_EMIT viewModelChanged();
    Q_EMIT entriesChanged();
}

void DictionaryPageController::setWordText(const QString& text)
{
    if (m_wordText == text)
        return;
    m_wordText = text;
    Q_EMIT draftChanged();
}

void DictionaryPageController::setReplacementText(const QString& text)
{
    if (m_replacementText == text)
        return;
    m_replacementText = text;
    Q_EMIT draftChanged();
}

void DictionaryPageController::setReplacementEnabled(bool enabled)
{
    if (m_isReplacementEnabled == enabled)
        return;
    m_isReplacementEnabled = enabled;
    Q_EMIT draftChanged();
}

void DictionaryPageController::setAdding(bool adding)
{
    if (m_isAdding == adding)
        return;
    m_isAdding = adding;
    Q_EMIT isAddingChanged();
}

QString DictionaryPageController::duplicateAlertTitle() const
{
    return m_duplicateWord
        ? dictationFormat(QStringLiteral("dictation.dictionary.duplicate.alert.title %@"), {*m_duplicateWord})
        : QString();
}

QString DictionaryPageController::deleteAlertTitle() const
{
    return m_entryPendingDeletion
        ? dictationFormat(QStringLiteral("dictation.dictionary.delete.alert.title %@"), {m_entryPendingDeletion->word})
        : QString();
}

QString DictionaryPageController::importAlertTitle() const
{
    return m_pendingImportPath ? dictationFormat(QStringLiteral("dictation.dictionary.import.alert.title %@"),
                                                 {QFileInfo(*m_pendingImportPath).fileName()})
                               : QString();
}

void DictionaryPageController::appeared()
{
    QPointer<DictationDictionaryViewModel> viewModel = m_viewModel;
    if (!viewModel)
        return;
    m_appearTask.replace(fdn::mainExecutor(), [viewModel](std::stop_token stop) -> QCoro::Task<void> {
        if (!viewModel || stop.stop_requested())
            co_return;
        viewModel->trackPageOpened();
        co_await viewModel->loadEntries();
    });
}

void DictionaryPageController::disappeared()
{
    m_appearTask.cancel();
    if (m_viewModel)
        m_viewModel->setSearchText(QString());
}

bool DictionaryPageController::handleSaveResult(DictationDictionaryViewModel::SaveResult result, const QString& word)
{
    using SaveResult = DictationDictionaryViewModel::SaveResult;
    switch (result) {
    case SaveResult::saved:
        return true;
    case SaveResult::duplicate:
        m_duplicateWord = word;
        Q_EMIT alertsChanged();
        return false;
    case SaveResult::failed:
        showError("dictation.dictionary.save.failed");
        return false;
    case SaveResult::busy:
        showError("dictation.dictionary.save.busy");
        return false;
    case SaveResult::notFound:
        showError("dictation.dictionary.save.notFound");
        return false;
    case SaveResult::invalid:
        showError("dictation.dictionary.save.invalid");
        return false;
    }
    return false;
}

void DictionaryPageController::showError(const char* key)
{
    m_errorMessage = dictationString(QString::fromLatin1(key));
    Q_EMIT alertsChanged();
}

void DictionaryPageController::add()
{
    if (m_isAdding || !m_viewModel)
        return;
    const QString word = DictationDictionaryViewModel::normalizedText(m_wordText);
    if (word.isEmpty())
        return;
    const QString replacement = DictationDictionaryViewModel::normalizedText(m_replacementText);
    if (dictionaryEntryIsTooLong(word, replacement, m_isReplacementEnabled)) {
        m_isEntryTooLong = true;
        Q_EMIT alertsChanged();
        return;
    }
    const QString typedWord = m_wordText;
    const QString typedReplacement = m_replacementText;
    const bool typedEnabled = m_isReplacementEnabled;
    setAdding(true);
    std::optional<QString> sent = typedEnabled ? std::optional(replacement) : std::nullopt;
    fdn::spawn(fdn::mainExecutor(),
               [self = QPointer(this), viewModel = m_viewModel, word, sent, typedWord, typedReplacement,
                typedEnabled]() -> QCoro::Task<void> {
                   if (!viewModel) {
                       if (self)
                           self->setAdding(false);
                       co_return;
                   }
                   const auto result = co_await viewModel->addEntry(word, sent);
                   if (!self)
                       co_return;
                   if (self->handleSaveResult(result, word) && self->m_wordText == typedWord
                       && self->m_replacementText == typedReplacement && self->m_isReplacementEnabled == typedEnabled) {
                       self->setWordText(QString());
                       self->setReplacementText(QString());
                   }
                   self->setAdding(false);
               });
}

void DictionaryPageController::update(const QString& id, const QString& word, const QVariant& replacement)
{
    if (!m_viewModel)
        return;
    DictionaryEntry entry{QUuid::fromString(id), word,
                          replacement.isNull() ? std::nullopt : std::optional(replacement.toString())};
    fdn::spawn(fdn::mainExecutor(), [self = QPointer(this), viewModel = m_viewModel, entry]() -> QCoro::Task<void> {
        if (!viewModel)
            co_return;
        const auto result = co_await viewModel->updateEntry(entry);
        if (self)
            Q_EMIT self->updateFinished(idText(entry.id), self->handleSaveResult(result, entry.word));
    });
}

void DictionaryPageController::requestDelete(const QString& id)
{
    if (!m_viewModel)
        return;
    const QUuid uuid = QUuid::fromString(id);
    for (const DictionaryEntry& entry : m_viewModel->entries()) {
        if (entry.id == uuid) {
            m_entryPendingDeletion = entry;
            Q_EMIT alertsChanged();
            return;
        }
    }
}

void DictionaryPageController::confirmDelete()
{
    const std::optional<DictionaryEntry> entry = std::exchange(m_entryPendingDeletion, std::nullopt);
    Q_EMIT alertsChanged();
    if (!entry || !m_viewModel)
        return;
    fdn::spawn(fdn::mainExecutor(), [self = QPointer(this), viewModel = m_viewModel, entry]() -> QCoro::Task<void> {
        if (!viewModel)
            co_return;
        const auto result = co_await viewModel->deleteEntry(*entry);
        if (!self)
            co_return;
        if (result == DictationDictionaryViewModel::DeleteResult::busy)
            self->showError("dictation.dictionary.save.busy");
        else if (result == DictationDictionaryViewModel::DeleteResult::failed)
            self->showError("dictation.dictionary.delete.failed");
    });
}

void DictionaryPageController::startImport()
{
    if (m_isImporterPresented || !m_picker)
        return;
    m_isImporterPresented = true;
    Q_EMIT alertsChanged();
    fdn::spawn(fdn::mainExecutor(), [self = QPointer(this), picker = m_picker]() -> QCoro::Task<void> {
        const std::optional<QString> path = co_await picker->pickCSVFile();
        if (!self)
            co_return;
        self->m_isImporterPresented = false;
        if (path)
            self->m_pendingImportPath = path;
        Q_EMIT self->alertsChanged();
    });
}

void DictionaryPageController::confirmImport()
{
    const std::optional<QString> path = std::exchange(m_pendingImportPath, std::nullopt);
    Q_EMIT alertsChanged();
    if (!path || !m_viewModel)
        return;
    fdn::spawn(fdn::mainExecutor(), [viewModel = m_viewModel, file = *path]() -> QCoro::Task<void> {
        if (viewModel)
            co_await viewModel->importFile(file);
    });
}

void DictionaryPageController::dismissDuplicateAlert()
{
    if (std::exchange(m_duplicateWord, std::nullopt))
        Q_EMIT alertsChanged();
}

void DictionaryPageController::dismissErrorAlert()
{
    if (std::exchange(m_errorMessage, std::nullopt))
        Q_EMIT alertsChanged();
}

void DictionaryPageController::dismissTooLongAlert()
{
    if (std::exchange(m_isEntryTooLong, false))
        Q_EMIT alertsChanged();
}

void DictionaryPageController::dismissDeleteAlert()
{
    if (std::exchange(m_entryPendingDeletion, std::nullopt))
        Q_EMIT alertsChanged();
}

void DictionaryPageController::dismissImportAlert()
{
    if (std::exchange(m_pendingImportPath, std::nullopt))
        Q_EMIT alertsChanged();
}

void DictionaryPageController::dismissImportResultAlert()
{
    if (m_viewModel)
        m_viewModel->clearBulkImportAlert();
}

} // namespace DictationFlow
