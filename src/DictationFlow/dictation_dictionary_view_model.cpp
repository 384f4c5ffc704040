#include "DictationFlow/dictation_dictionary_view_model.h"

#include "DictationFlow/dictation_flow_strings.h"
#include "DictationFlow/dictionary_csv_file.h"

#include "Foundation/attempt.h"

#include <QByteArray>
#include <QRandomGenerator>

#include <algorithm>
#include <exception>

namespace DictationFlow {

namespace {

const QString emptyAlertKey = QStringLiteral("dictation.dictionary.import.empty.alert.title");
const QString duplicatesAlertKey = QStringLiteral("dictation.dictionary.import.duplicates.alert.title");
const QString partialAlertKey = QStringLiteral("dictation.dictionary.import.partial.alert.title");
const QString failedAlertKey = QStringLiteral("dictation.dictionary.import.failed.alert.title");
const QString tooLargeAlertKey = QStringLiteral("dictation.dictionary.import.tooLarge.alert.title");

bool isSeparator(QChar c)
{
    const char16_t u = c.unicode();
    if (u == u'\t' || (u >= 0x0A && u <= 0x0D) || u == 0x85)
        return true;
    const QChar::Category category = c.category();
    return category == QChar::Separator_Space || category == QChar::Separator_Line
        || category == QChar::Separator_Paragraph;
}

// The key of a word already normalised.
QString keyOfNormalized(const QString& normalized)
{
    return normalized.normalized(QString::NormalizationForm_D).toLower().normalized(QString::NormalizationForm_C);
}

QString describe(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

std::optional<QString> normalizedReplacement(const std::optional<QString>& replacement)
{
    if (!replacement)
        return std::nullopt;
    QString text = DictationDictionaryViewModel::normalizedText(*replacement);
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

qsizetype indexOf(const QList<DictionaryEntry>& entries, const QUuid& id)
{
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [&](const DictionaryEntry& e) { return e.id == id; });
    return found == entries.end() ? -1 : qsizetype(found - entries.begin());
}

// Version 4 identifiers from a generator seeded once: an import makes thousands, and asking the
// system for each one costs microseconds.
QUuid freshId()
{
    thread_local QRandomGenerator generator = QRandomGenerator::securelySeeded();
    quint32 words[4];
    generator.fillRange(words);
    QByteArray bytes(reinterpret_cast<const char*>(words), sizeof words);
    bytes[6] = char((bytes[6] & 0x0F) | 0x40);
    bytes[8] = char((bytes[8] & 0x3F) | 0x80);
    return QUuid::fromRfc4122(bytes);
}

QString refusalText(DictionaryCSVFile::Refusal refusal)
{
    switch (refusal) {
    case DictionaryCSVFile::Refusal::unreadable:
        return QStringLiteral("unreadable");
    case DictionaryCSVFile::Refusal::notRegularFile:
        return QStringLiteral("not a regular file");
    case DictionaryCSVFile::Refusal::tooLarge:
        return QStringLiteral("over %1 bytes").arg(DictionaryCSVFile::maximumBytes);
    case DictionaryCSVFile::Refusal::tooManyRows:
        return QStringLiteral("over %1 rows").arg(DictionaryCSVFile::maximumRows);
    case DictionaryCSVFile::Refusal::invalidEncoding:
        return QStringLiteral("not UTF-8");
    }
    return QString();
}

} // namespace

DictationDictionaryViewModel::DictationDictionaryViewModel(std::shared_ptr<DictationDictionaryServiceType> service,
                                                           std::shared_ptr<DictationAnalyticsService> analyticsService,
                                                           QObject* parent)
    : QObject(parent)
    , m_service(std::move(service))
    , m_analyticsService(std::move(analyticsService))
{
}

DictationDictionaryViewModel::~DictationDictionaryViewModel() = default;

QString DictationDictionaryViewModel::normalizedText(const QString& text)
{
    QString result;
    result.reserve(text.size());
    qsizetype pieceStart = -1;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i <= size; ++i) {
        const bool separator = i == size || isSeparator(text.at(i));
        if (!separator) {
            if (pieceStart < 0)
                pieceStart = i;
            continue;
        }
        if (pieceStart >= 0) {
            if (!result.isEmpty())
                result.append(QLatin1Char(' '));
            result.append(QStringView(text).sliced(pieceStart, i - pieceStart));
            pieceStart = -1;
        }
    }
    return result;
}

QString DictationDictionaryViewModel::comparisonKey(const QString& word)
{
    return keyOfNormalized(normalizedText(word));
}

void DictationDictionaryViewModel::setBulkImportAlert(std::optional<BulkImportAlert> alert)
{
    if (m_bulkImportAlert == alert)
        return;
    m_bulkImportAlert = std::move(alert);
    Q_EMIT bulkImportAlertChanged();
}

void DictationDictionaryViewModel::setSearchText(const QString& text)
{
    if (m_searchText == text)
        return;
    m_searchText = text;
    Q_EMIT searchTextChanged();
}

QSet<QUuid> DictationDictionaryViewModel::busyEntryIds() const
{
    QSet<QUuid> ids;
    ids.reserve(m_pendingChanges.size());
    for (auto it = m_pendingChanges.keyBegin(); it != m_pendingChanges.keyEnd(); ++it)
        ids.insert(*it);
    return ids;
}

void DictationDictionaryViewModel::trackPageOpened()
{
    track(DictationAnalyticEvent::dictionary_page_opened);
}

bool DictationDictionaryViewModel::isDuplicate(const QString& word, const std::optional<QUuid>& excludedId) const
{
    const QString key = comparisonKey(word);
    for (const DictionaryEntry& entry : m_entries) {
        if (entry.id != excludedId && comparisonKey(entry.word) == key)
            return true;
    }
    for (auto it = m_pendingChanges.begin(); it != m_pendingChanges.end(); ++it) {
        if (it.key() != excludedId && comparisonKey(it.value()) == key)
            return true;
    }
    return false;
}

void DictationDictionaryViewModel::setPending(const QUuid& id, const QString& word)
{
    m_pendingChanges.insert(id, word);
    Q_EMIT pendingChangesChanged();
}

void DictationDictionaryViewModel::clearPending(const QUuid& id)
{
    if (m_pendingChanges.remove(id))
        Q_EMIT pendingChangesChanged();
}

void DictationDictionaryViewModel::clearPending(const QSet<QUuid>& ids)
{
    bool removed = false;
    for (const QUuid& id : ids)
        removed = m_pendingChanges.remove(id) || removed;
    if (removed)
        Q_EMIT pendingChangesChanged();
}

void DictationDictionaryViewModel::setEntries(QList<DictionaryEntry> entries)
{
    if (m_entries == entries)
        return;
    m_entries = std::move(entries);
    Q_EMIT entriesChanged();
}

void DictationDictionaryViewModel::removeEntries(const QSet<QUuid>& ids)
{
    if (m_entries.removeIf([&](const DictionaryEntry& e) { return ids.contains(e.id); }) > 0)
        Q_EMIT entriesChanged();
}

void DictationDictionaryViewModel::showAlert(const QString& title)
{
    setBulkImportAlert(BulkImportAlert{freshId(), title});
}

void DictationDictionaryViewModel::track(DictationAnalyticEvent event, QMap<QString, QString> properties)
{
    if (m_analyticsService)
        m_analyticsService->track(DictationAnalyticsEvent{eventName(event), std::move(properties)});
}

void DictationDictionaryViewModel::trackWord(DictationAnalyticEvent event, const QString& word,
                                             const std::optional<QString>& replacement)
{
    track(event, dictionaryWordEventProperties(word, replacement, DictionaryEntrySource::manual));
}

void DictationDictionaryViewModel::trackImport(qsizetype rowsTotal, qsizetype added, qsizetype skipped,
                                               const char* outcome)
{
    track(DictationAnalyticEvent::dictionary_imported,
          {
              {QStringLiteral("rows_total"), QString::number(rowsTotal)},
              {QStringLiteral("added_count"), QString::number(added)},
              {QStringLiteral("skipped_count"), QString::number(skipped)},
              {QStringLiteral("outcome"), QString::fromLatin1(outcome)},
          });
}

void DictationDictionaryViewModel::logError(const char* what, const std::exception_ptr& error)
{
    m_logger.error(QString::fromUtf8(what) + describe(error));
}

QCoro::Task<void> DictationDictionaryViewModel::loadEntries()
{
    const std::weak_ptr<bool> alive = m_alive;
    QList<DictionaryEntry> loaded = co_await m_service->loadEntries();
    if (alive.expired())
        co_return;
    const qsizetype count = loaded.size();
    setEntries(std::move(loaded));
    m_logger.info(QStringLiteral("Loaded %1 dictionary entries").arg(count));
}

QCoro::Task<DictationDictionaryViewModel::SaveResult> DictationDictionaryViewModel::addEntry(
    QString word, std::optional<QString> replacement)
{
    const QString normalized = normalizedText(word);
    if (normalized.isEmpty())
        co_return SaveResult::invalid;
    if (isDuplicate(normalized, std::nullopt))
        co_return SaveResult::duplicate;
    const DictionaryEntry entry = makeEntry(normalized, normalizedReplacement(replacement));
    QList<DictionaryEntry> shown = m_entries;
    shown.prepend(entry);
    setEntries(std::move(shown));
    setPending(entry.id, entry.word);

    const std::weak_ptr<bool> alive = m_alive;
    auto addEntryCall = [&] { return m_service->addEntry(entry); };
    std::exception_ptr failure = co_await fdn::attempt(addEntryCall);
    if (alive.expired())
        co_return failure ? SaveResult::failed : SaveResult::saved;
    if (failure) {
        removeEntries(QSet<QUuid>{entry.id});
        logError("Failed to add dictionary entry, rolled back: ", failure);
        clearPending(entry.id);
        co_return SaveResult::failed;
    }
    trackWord(DictationAnalyticEvent::dictionary_word_added, entry.word, entry.replacement);
    clearPending(entry.id);
    co_return SaveResult::saved;
}

QCoro::Task<DictationDictionaryViewModel::SaveResult> DictationDictionaryViewModel::updateEntry(DictionaryEntry entry)
{
    if (m_pendingChanges.contains(entry.id))
        co_return SaveResult::busy;
    if (indexOf(m_entries, entry.id) < 0)
        co_return SaveResult::notFound;
    entry.word = normalizedText(entry.word);
    if (entry.word.isEmpty())
        co_return SaveResult::invalid;
    if (isDuplicate(entry.word, entry.id))
        co_return SaveResult::duplicate;
    setPending(entry.id, entry.word);

    const std::weak_ptr<bool> alive = m_alive;
    auto updateEntryCall = [&] { return m_service->updateEntry(entry); };
    std::exception_ptr failure = co_await fdn::attempt(updateEntryCall);
    if (alive.expired())
        co_return failure ? SaveResult::failed : SaveResult::saved;
    if (failure) {
        logError("Failed to update dictionary entry: ", failure);
        clearPending(entry.id);
        co_return SaveResult::failed;
    }
    const qsizetype index = indexOf(m_entries, entry.id);
    if (index >= 0 && m_entries.at(index) != entry) {
        m_entries[index] = entry;
        Q_EMIT entriesChanged();
    }
    trackWord(DictationAnalyticEvent::dictionary_word_updated, entry.word, entry.replacement);
    clearPending(entry.id);
    co_return SaveResult::saved;
}

QCoro::Task<DictationDictionaryViewModel::DeleteResult> DictationDictionaryViewModel::deleteEntry(DictionaryEntry entry)
{
    const QUuid id = entry.id;
    if (m_pendingChanges.contains(id))
        co_return DeleteResult::busy;
    const qsizetype position = indexOf(m_entries, id);
    if (position < 0)
        co_return DeleteResult::deleted;
    const DictionaryEntry kept = m_entries.at(position);
    setPending(id, kept.word);
    removeEntries(QSet<QUuid>{id});

    const std::weak_ptr<bool> alive = m_alive;
    auto deleteEntryCall = [&] { return m_service->deleteEntry(id); };
    std::exception_ptr failure = co_await fdn::attempt(deleteEntryCall);
    if (alive.expired())
        co_return failure ? DeleteResult::failed : DeleteResult::deleted;
    if (failure) {
        QList<DictionaryEntry> shown = m_entries;
        shown.insert(std::min(position, shown.size()), kept);
        setEntries(std::move(shown));
        logError("Failed to delete dictionary entry, rolled back: ", failure);
        clearPending(id);
        co_return DeleteResult::failed;
    }
    trackWord(DictationAnalyticEvent::dictionary_word_deleted, kept.word, kept.replacement);
    clearPending(id);
    co_return DeleteResult::deleted;
}

DictionaryEntry DictationDictionaryViewModel::makeEntry(const QString& word, std::optional<QString> replacement)
{
    return DictionaryEntry{freshId(), word, std::move(replacement)};
}

DictationDictionaryViewModel::ImportPlan DictationDictionaryViewModel::planImport(
    const QList<DictionaryCSVParser::Row>& rows) const
{
    ImportPlan plan;
    QSet<QString> known;
    known.reserve(m_entries.size() + m_pendingChanges.size() + rows.size());
    for (const DictionaryEntry& entry : m_entries)
        known.insert(comparisonKey(entry.word));
    for (const QString& word : m_pendingChanges)
        known.insert(comparisonKey(word));
    plan.entries.reserve(rows.size());
    for (const DictionaryCSVParser::Row& row : rows) {
        QString word = normalizedText(row.word);
        if (word.isEmpty()) {
            ++plan.skipped;
            continue;
        }
        const qsizetype before = known.size();
        known.insert(keyOfNormalized(word));
        if (known.size() == before) {
            ++plan.skipped;
            continue;
        }
        plan.entries.append(makeEntry(word, normalizedReplacement(row.replacement)));
    }
    return plan;
}

QCoro::Task<void> DictationDictionaryViewModel::importRows(QList<DictionaryCSVParser::Row> rows,
                                                           qsizetype refusedRowCount)
{
    const qsizetype rowsTotal = rows.size() + refusedRowCount;
    m_logger.info(QStringLiteral("Bulk import starting: %1 rows").arg(rowsTotal));
    if (rowsTotal == 0) {
        m_logger.info("Bulk import: input list was empty");
        trackImport(0, 0, 0, "empty");
        showAlert(dictationString(emptyAlertKey));
        co_return;
    }
    ImportPlan plan = planImport(rows);
    const qsizetype skipped = plan.skipped + refusedRowCount;
    if (plan.entries.isEmpty()) {
        m_logger.info(QStringLiteral("Bulk import: 0 to add, %1 skipped (all duplicates)").arg(skipped));
        trackImport(rowsTotal, 0, skipped, "all_duplicates");
        showAlert(dictationString(duplicatesAlertKey));
        co_return;
    }

    QSet<QUuid> ids;
    ids.reserve(plan.entries.size());
    for (const DictionaryEntry& entry : plan.entries) {
        ids.insert(entry.id);
        m_pendingChanges.insert(entry.id, entry.word);
    }
    setEntries(plan.entries + m_entries);
    Q_EMIT pendingChangesChanged();

    const qsizetype added = plan.entries.size();
    const std::weak_ptr<bool> alive = m_alive;
    auto importEntriesCall = [&] { return m_service->importEntries(std::move(plan.entries)); };
    std::exception_ptr failure = co_await fdn::attempt(importEntriesCall);
    if (alive.expired())
        co_return;
    if (failure) {
        removeEntries(ids);
        m_logger.error(QStringLiteral("Bulk import failed, rolled back %1 entries: ").arg(added) + describe(failure));
        trackImport(rowsTotal, 0, skipped, "failed");
        showAlert(dictationString(failedAlertKey));
        clearPending(ids);
        co_return;
    }
    m_logger.info(QStringLiteral("Bulk import committed: %1 added, %2 skipped").arg(added).arg(skipped));
    trackImport(rowsTotal, added, skipped, "success");
    if (skipped > 0)
        showAlert(dictationFormat(partialAlertKey, {QString::number(added), QString::number(skipped)}));
    clearPending(ids);
}

QCoro::Task<void> DictationDictionaryViewModel::importFile(QString path)
{
    const std::weak_ptr<bool> alive = m_alive;
    DictionaryCSVFile::Contents contents = co_await DictionaryCSVFile::read(std::move(path));
    if (alive.expired())
        co_return;
    if (contents.refusal) {
        showRefusal(*contents.refusal);
        co_return;
    }
    QCoro::Task<void> importing = importRows(std::move(contents.rows), contents.refusedRowCount);
    co_await std::move(importing);
}

void DictationDictionaryViewModel::showRefusal(DictionaryCSVFile::Refusal refusal)
{
    m_logger.error(QStringLiteral("Bulk import refused: the file is ") + refusalText(refusal));
    const bool tooLarge = refusal == DictionaryCSVFile::Refusal::tooLarge
        || refusal == DictionaryCSVFile::Refusal::tooManyRows;
    showAlert(dictationString(tooLarge ? tooLargeAlertKey : failedAlertKey));
}

} // namespace DictationFlow
