#include "DictationFlow/dictation_dictionary_view_model.h"

#include "DictationFlow/dictation_flow.h"
#include "DictationFlow/dictation_flow_strings.h"
#include "Foundation/oneshot.h"
#include "Foundation/testing/log_capture.h"
#include "Foundation/testing/run.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace DictationFlow;
using fdn::testing::runTask;
using fdn::testing::runUntilIdle;
using SaveResult = DictationDictionaryViewModel::SaveResult;
using DeleteResult = DictationDictionaryViewModel::DeleteResult;
using Row = DictionaryCSVParser::Row;

namespace {

// Calls run eagerly up to their first wait, so a call the held service keeps open shows its
// optimistic change as soon as it is made.
// Answers at once unless held; a held call waits until the test answers it (true: stored).
// Failing calls throw. Every call is recorded.
class FakeDictionaryService final : public DictationDictionaryServiceType
{
public:
    QCoro::Task<QList<DictionaryEntry>> loadEntries() override
    {
        calls.push_back("load");
        QList<DictionaryEntry> list = stored;
        co_return list;
    }
    QCoro::Task<void> addEntry(DictionaryEntry entry) override
    {
        calls.push_back("add " + entry.word.toStdString());
        added.append(entry);
        co_await answer();
    }
    QCoro::Task<void> deleteEntry(QUuid id) override
    {
        calls.push_back("delete");
        deleted.append(id);
        co_await answer();
    }
    QCoro::Task<void> updateEntry(DictionaryEntry entry) override
    {
        calls.push_back("update " + entry.word.toStdString());
        updated.append(entry);
        co_await answer();
    }
    QCoro::Task<void> importEntries(QList<DictionaryEntry> entries) override
    {
        calls.push_back("import " + std::to_string(entries.size()));
        imported.append(entries);
        co_await answer();
    }

    QList<DictionaryEntry> stored;
    std::vector<std::string> calls;
    QList<DictionaryEntry> added;
    QList<DictionaryEntry> updated;
    QList<QUuid> deleted;
    QList<QList<DictionaryEntry>> imported;
    bool hold = false;
    bool fail = false;
    std::deque<fdn::OneShot<bool>> held;

private:
    QCoro::Task<void> answer()
    {
        bool stored = !fail;
        if (hold) {
            fdn::OneShot<bool> gate;
            held.push_back(gate);
            stored = (co_await gate.wait()).value_or(false);
        }
        if (!stored)
            throw std::runtime_error("disk I/O error");
    }
};

class RecordingAnalytics final : public DictationAnalyticsService
{
public:
    void track(const DictationAnalyticsEvent& event) override { events.append(event); }
    QList<DictationAnalyticsEvent> events;
};

DictionaryEntry entry(const char* word, std::optional<QString> replacement = std::nullopt)
{
    return DictionaryEntry{QUuid::createUuid(), QString::fromUtf8(word), std::move(replacement)};
}

QStringList wordsOf(const QList<DictionaryEntry>& entries)
{
    QStringList words;
    for (const DictionaryEntry& e : entries)
        words.append(e.word);
    return words;
}

QMap<QString, QString> importProperties(const char* total, const char* added, const char* skipped, const char* outcome)
{
    return {{QStringLiteral("rows_total"), QString::fromLatin1(total)},
            {QStringLiteral("added_count"), QString::fromLatin1(added)},
            {QStringLiteral("skipped_count"), QString::fromLatin1(skipped)},
            {QStringLiteral("outcome"), QString::fromLatin1(outcome)}};
}

class DictationDictionaryViewModelTest : public ::testing::Test
{
protected:
    void SetUp() override { fdn::testing::processLogLines(); }

    // Lists the service's stored entries.
    void load(QList<DictionaryEntry> entries)
    {
        service->stored = std::move(entries);
        runTask(model.loadEntries());
    }

    QStringList errorLines(const char* text) const
    {
        QStringList found;
        for (const QString& line : fdn::testing::processLogLines()->lines()) {
            if (line.contains(QString::fromUtf8(text)))
                found.append(line);
        }
        return found;
    }

    std::shared_ptr<FakeDictionaryService> service = std::make_shared<FakeDictionaryService>();
    std::shared_ptr<RecordingAnalytics> analytics = std::make_shared<RecordingAnalytics>();
    DictationDictionaryViewModel model{service, analytics};
};

TEST(DictationDictionaryViewModelTextTest, NormalizesWhiteSpaceAndLineBreaks)
{
    const struct
    {
        QString text;
        QString normalized;
    } cases[] = {
        {QStringLiteral("  Kube   ctl "), QStringLiteral("Kube ctl")},
        {QStringLiteral("two\n\tparts"), QStringLiteral("two parts")},
        {QStringLiteral("a\r\nb\x0B"
                        "c\x0C"
                        "d"),
         QStringLiteral("a b c d")},
        {QStringLiteral("a") + QChar(0x85) + QChar(0x2028) + QStringLiteral("b") + QChar(0x2029) + QChar(0x3000)
             + QChar(0xA0) + QStringLiteral("c"),
         QStringLiteral("a b c")},
        {QStringLiteral(" \t\n "), QString()},
        {QString(), QString()},
        // A zero-width space is no white space here, and nothing else is touched.
        {QStringLiteral("a") + QChar(0x200B) + QStringLiteral("B"),
         QStringLiteral("a") + QChar(0x200B) + QStringLiteral("B")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DictationDictionaryViewModel::normalizedText(c.text).toStdString(), c.normalized.toStdString());
}

TEST(DictationDictionaryViewModelTextTest, KeysIgnoreCaseSpacingAndCompositionButNotAccents)
{
    const QString key = DictationDictionaryViewModel::comparisonKey(QString::fromUtf8("Caf\xC3\xA9 Noir"));
    for (const QString& same : {QString::fromUtf8("  caf\xC3\xA9\tnoir "), QString::fromUtf8("CAFE\xCC\x81 NOIR"),
                                QString::fromUtf8("Caf\xC3\x89\n noir")})
        EXPECT_EQ(DictationDictionaryViewModel::comparisonKey(same), key) << same.toStdString();
    EXPECT_NE(DictationDictionaryViewModel::comparisonKey(QStringLiteral("cafe noir")), key);
}

TEST_F(DictationDictionaryViewModelTest, AddStoresTheNormalizedEntryOnTopAndReportsIt)
{
    load({entry("older")});
    EXPECT_EQ(runTask(model.addEntry(QStringLiteral("two\n\tparts"), QStringLiteral("  Two   Parts "))),
              SaveResult::saved);
    EXPECT_EQ(runTask(model.addEntry(QStringLiteral("plain"), QStringLiteral("  \t "))), SaveResult::saved);

    EXPECT_EQ(wordsOf(model.entries()), (QStringList{"plain", "two parts", "older"}));
    ASSERT_EQ(service->added.size(), 2);
    EXPECT_EQ(service->added[0].replacement, QStringLiteral("Two Parts"));
    EXPECT_EQ(service->added[1].replacement, std::nullopt);
    EXPECT_EQ(model.entries().first(), service->added[1]);
    EXPECT_NE(service->added[0].id, service->added[1].id);
    EXPECT_EQ(service->added[0].id.version(), QUuid::Random);
    EXPECT_TRUE(model.pendingChanges().isEmpty());
    ASSERT_EQ(analytics->events.size(), 2);
    EXPECT_EQ(analytics->events[0].name, QStringLiteral("Dictionary Word Added"));
    EXPECT_EQ(analytics->events[0].properties,
              (QMap<QString, QString>{{"source_word", "two parts"},
                                      {"target_word", "Two Parts"},
                                      {"is_replacement", "true"},
                                      {"entry_source", "manual"}}));
    EXPECT_EQ(analytics->events[1].properties.value("is_replacement"), QStringLiteral("false"));
    EXPECT_EQ(analytics->events[1].properties.value("target_word"), QString());
}

TEST_F(DictationDictionaryViewModelTest, RefusedAddsChangeNothingAndCallNothing)
{
    load({entry("Kubernetes"), entry("caf\xC3\xA9")});
    const struct
    {
        QString word;
        SaveResult result;
    } cases[] = {
        {QStringLiteral("kubernetes"), SaveResult::duplicate},
        {QStringLiteral("  KUBERNETES\t"), SaveResult::duplicate},
        {QString::fromUtf8("CAFE\xCC\x81"), SaveResult::duplicate},
        {QStringLiteral(" \n\t "), SaveResult::invalid},
        {QString(), SaveResult::invalid},
    };
    for (const auto& c : cases)
        EXPECT_EQ(runTask(model.addEntry(c.word, std::nullopt)), c.result) << c.word.toStdString();
    EXPECT_EQ(service->calls, (std::vector<std::string>{"load"}));
    EXPECT_EQ(wordsOf(model.entries()), (QStringList{"Kubernetes", QString::fromUtf8("caf\xC3\xA9")}));
    EXPECT_TRUE(analytics->events.isEmpty());
}

TEST_F(DictationDictionaryViewModelTest, FailedAddShowsAtOnceThenRollsBack)
{
    load({entry("older")});
    service->hold = true;
    auto adding = model.addEntry(QStringLiteral("kubectl"), std::nullopt);
    EXPECT_EQ(wordsOf(model.entries()), (QStringList{"kubectl", "older"}));
    const QUuid id = model.entries().first().id;
    EXPECT_EQ(model.pendingChanges().value(id), QStringLiteral("kubectl"));
    // A second add of the word in flight cannot pass.
    EXPECT_EQ(runTask(model.addEntry(QStringLiteral("KUBECTL"), std::nullopt)), SaveResult::duplicate);

    service->held.front().resolve(false);
    EXPECT_EQ(runTask(std::move(adding)), SaveResult::failed);
    EXPECT_EQ(wordsOf(model.entries()), (QStringList{"older"}));
    EXPECT_TRUE(model.pendingChanges().isEmpty());
    EXPECT_TRUE(analytics->events.isEmpty());
    EXPECT_EQ(errorLines("Failed to add dictionary entry, rolled back: disk I/O error").size(), 1);

    service->hold = false;
    EXPECT_EQ(runTask(model.addEntry(QStringLiteral("kubectl"), std::nullopt)), SaveResult::saved);
}

TEST_F(DictationDictionaryViewModelTest, UpdateChangesTheListOnlyOnceStored)
{
    const DictionaryEntry first = entry("first");
    const DictionaryEntry second = entry("second", QStringLiteral("2nd"));
    const DictionaryEntry third = entry("third");
    load({first, second, third});

    // Its own word in other letters; the replacement exactly as passed.
    DictionaryEntry edited{second.id, QStringLiteral("  SECOND "), QStringLiteral("  Two  ")};
    service->hold = true;
    auto updating = model.updateEntry(edited);
    EXPECT_EQ(model.entries().at(1), second);
    EXPECT_EQ(runTask(model.updateEntry(edited)), SaveResult::busy);
    EXPECT_EQ(runTask(model.deleteEntry(second)), DeleteResult::busy);
    service->held.front().resolve(true);
    EXPECT_EQ(runTask(std::move(updating)), SaveResult::saved);
    const DictionaryEntry stored{second.id, QStringLiteral("SECOND"), QStringLiteral("  Two  ")};
    EXPECT_EQ(service->updated, (QList<DictionaryEntry>{stored}));
    EXPECT_EQ(model.entries(), (QList<DictionaryEntry>{first, stored, third}));
    EXPECT_EQ(analytics->events.last().name, QStringLiteral("Dictionary Word Updated"));
    EXPECT_EQ(analytics->events.last().properties.value("target_word"), QStringLiteral("  Two  "));

    service->hold = false;
    service->calls.clear();
    EXPECT_EQ(runTask(model.updateEntry(DictionaryEntry{first.id, QStringLiteral("third"), std::nullopt})),
              SaveResult::duplicate);
    EXPECT_EQ(runTask(model.updateEntry(DictionaryEntry{first.id, QStringLiteral("\n"), std::nullopt})),
              SaveResult::invalid);
    EXPECT_EQ(runTask(model.updateEntry(DictionaryEntry{QUuid::createUuid(), QStringLiteral("x"), std::nullopt})),
              SaveResult::notFound);
    EXPECT_TRUE(service->calls.empty());

    service->fail = true;
    EXPECT_EQ(runTask(model.updateEntry(DictionaryEntry{first.id, QStringLiteral("renamed"), std::nullopt})),
              SaveResult::failed);
    EXPECT_EQ(model.entries(), (QList<DictionaryEntry>{first, stored, third}));
    EXPECT_EQ(errorLines("Failed to update dictionary entry: disk I/O error").size(), 1);
    EXPECT_TRUE(model.pendingChanges().isEmpty());
}

TEST_F(DictationDictionaryViewModelTest, UpdateOfAnEntryDeletedMeanwhileIsNotFound)
{
    const DictionaryEntry first = entry("first");
    load({first});
    ASSERT_EQ(runTask(model.deleteEntry(first)), DeleteResult::deleted);
    EXPECT_EQ(runTask(model.updateEntry(DictionaryEntry{first.id, QStringLiteral("again"), std::nullopt})),
              SaveResult::notFound);
    EXPECT_EQ(service->calls, (std::vector<std::string>{"load", "delete"}));
}

TEST_F(DictationDictionaryViewModelTest, DeleteRemovesAtOnceAndPutsBackOnFailure)
{
    const DictionaryEntry a = entry("a");
    const DictionaryEntry b = entry("b", QStringLiteral("bee"));
    const DictionaryEntry c = entry("c");
    load({a, b, c});

    EXPECT_EQ(runTask(model.deleteEntry(entry("not listed"))), DeleteResult::deleted);
    EXPECT_EQ(service->calls, (std::vector<std::string>{"load"}));

    service->hold = true;
    auto deleting = model.deleteEntry(DictionaryEntry{b.id, QString(), std::nullopt});
    EXPECT_EQ(model.entries(), (QList<DictionaryEntry>{a, c}));
    EXPECT_EQ(runTask(model.addEntry(QStringLiteral("B"), std::nullopt)), SaveResult::duplicate);
    service->held.front().resolve(false);
    EXPECT_EQ(runTask(std::move(deleting)), DeleteResult::failed);
    EXPECT_EQ(model.entries(), (QList<DictionaryEntry>{a, b, c}));
    EXPECT_EQ(errorLines("Failed to delete dictionary entry, rolled back: disk I/O error").size(), 1);

    // The list shrank meanwhile: back at its end.
    deleting = model.deleteEntry(c);
    service->hold = false;
    load({});
    service->held.back().resolve(false);
    EXPECT_EQ(runTask(std::move(deleting)), DeleteResult::failed);
    EXPECT_EQ(model.entries(), (QList<DictionaryEntry>{c}));
    EXPECT_TRUE(analytics->events.isEmpty());

    EXPECT_EQ(runTask(model.deleteEntry(c)), DeleteResult::deleted);
    EXPECT_TRUE(model.entries().isEmpty());
    ASSERT_EQ(analytics->events.size(), 1);
    EXPECT_EQ(analytics->events[0].name, QStringLiteral("Dictionary Word Deleted"));
    EXPECT_EQ(analytics->events[0].properties.value("source_word"), QStringLiteral("c"));
}

TEST_F(DictationDictionaryViewModelTest, ImportAddsNewRowsOnTopInFileOrderAndCountsTheRest)
{
    load({entry("listed")});
    const QList<Row> rows = {
        {QStringLiteral("one"), QStringLiteral(" 1 ")}, {QStringLiteral("LISTED"), std::nullopt},
        {QStringLiteral("two"), std::nullopt},          {QStringLiteral("\n"), QStringLiteral("x")},
        {QStringLiteral("three"), QStringLiteral(" ")}, {QStringLiteral(" One "), QStringLiteral("again")},
        {QStringLiteral("four"), std::nullopt},         {QStringLiteral("five"), std::nullopt},
    };
    runTask(model.importRows(rows, 1));

    EXPECT_EQ(wordsOf(model.entries()), (QStringList{"one", "two", "three", "four", "five", "listed"}));
    ASSERT_EQ(service->imported.size(), 1);
    EXPECT_EQ(service->imported[0], model.entries().mid(0, 5));
    EXPECT_EQ(service->imported[0][0].replacement, QStringLiteral("1"));
    EXPECT_EQ(service->imported[0][2].replacement, std::nullopt);
    EXPECT_EQ(analytics->events,
              (QList<DictationAnalyticsEvent>{
                  {QStringLiteral("Dictionary Imported"), importProperties("9", "5", "4", "success")}}));
    ASSERT_TRUE(model.bulkImportAlert());
    EXPECT_EQ(model.bulkImportAlertTitle(), QStringLiteral("Imported: 5. Skipped (duplicate or empty rows): 4."));
    EXPECT_TRUE(model.pendingChanges().isEmpty());

    // Only new rows: no alert.
    model.clearBulkImportAlert();
    runTask(model.importRows({{QStringLiteral("six"), std::nullopt}}));
    EXPECT_FALSE(model.bulkImportAlert());
    EXPECT_EQ(analytics->events.last().properties, importProperties("1", "1", "0", "success"));
}

TEST_F(DictationDictionaryViewModelTest, ImportsWithNothingToAddShowTheirAlertAndCallNothing)
{
    const DictionaryEntry listed = entry("listed");
    const struct
    {
        const char* name;
        QList<Row> rows;
        qsizetype refused;
        QMap<QString, QString> properties;
        const char* alertKey;
    } cases[] = {
        {"no rows", {}, 0, importProperties("0", "0", "0", "empty"), "dictation.dictionary.import.empty.alert.title"},
        {"only listed words",
         {{QStringLiteral("Listed"), std::nullopt}, {QStringLiteral(" listed "), QStringLiteral("x")}},
         0,
         importProperties("2", "0", "2", "all_duplicates"),
         "dictation.dictionary.import.duplicates.alert.title"},
        {"only refused rows",
         {},
         3,
         importProperties("3", "0", "3", "all_duplicates"),
         "dictation.dictionary.import.duplicates.alert.title"},
    };
    for (const auto& c : cases) {
        load({listed});
        analytics->events.clear();
        model.clearBulkImportAlert();
        runTask(model.importRows(c.rows, c.refused));
        EXPECT_EQ(analytics->events,
                  (QList<DictationAnalyticsEvent>{{QStringLiteral("Dictionary Imported"), c.properties}}))
            << c.name;
        EXPECT_EQ(model.bulkImportAlertTitle(), dictationString(QString::fromLatin1(c.alertKey))) << c.name;
        EXPECT_NE(model.bulkImportAlertTitle(), QString::fromLatin1(c.alertKey)) << c.name;
        EXPECT_EQ(model.entries(), (QList<DictionaryEntry>{listed})) << c.name;
    }
    EXPECT_TRUE(service->imported.isEmpty());
}

TEST_F(DictationDictionaryViewModelTest, FailedImportRemovesExactlyItsEntries)
{
    load({entry("listed")});
    service->hold = true;
    auto adding = model.addEntry(QStringLiteral("in flight"), std::nullopt);
    auto importing = model.importRows({{QStringLiteral("in flight"), std::nullopt},
                                       {QStringLiteral("a"), std::nullopt},
                                       {QStringLiteral("b"), std::nullopt}});
    EXPECT_EQ(wordsOf(model.entries()), (QStringList{"a", "b", "in flight", "listed"}));
    EXPECT_EQ(model.busyEntryIds().size(), 3);

    service->held.back().resolve(false);
    runTask(std::move(importing));
    EXPECT_EQ(wordsOf(model.entries()), (QStringList{"in flight", "listed"}));
    EXPECT_EQ(analytics->events.last().properties, importProperties("3", "0", "1", "failed"));
    EXPECT_EQ(model.bulkImportAlertTitle(),
              dictationString(QStringLiteral("dictation.dictionary.import.failed.alert.title")));
    EXPECT_EQ(errorLines("Bulk import failed, rolled back 2 entries: disk I/O error").size(), 1);
    EXPECT_EQ(model.busyEntryIds(), (QSet<QUuid>{model.entries().first().id}));

    service->held.front().resolve(true);
    EXPECT_EQ(runTask(std::move(adding)), SaveResult::saved);
    EXPECT_TRUE(model.pendingChanges().isEmpty());
}

TEST_F(DictationDictionaryViewModelTest, ImportFileReadsGoodFilesAndAlertsOnRefusedOnes)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("fifo.csv"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const auto write = [&](const char* name, const QByteArray& bytes) -> QString {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    const QString large = write("large.csv", QByteArray(5 * 1024 * 1024, 'a'));
    const QString latin1 = write("latin1.csv", "caf\xE9,x");

    const struct
    {
        QString path;
        const char* alertKey;
    } refused[] = {
        {fifo, "dictation.dictionary.import.failed.alert.title"},
        {large, "dictation.dictionary.import.tooLarge.alert.title"},
        {latin1, "dictation.dictionary.import.failed.alert.title"},
        {dir.filePath(QStringLiteral("missing.csv")), "dictation.dictionary.import.failed.alert.title"},
    };
    for (const auto& c : refused) {
        model.clearBulkImportAlert();
        runTask(model.importFile(c.path));
        EXPECT_EQ(model.bulkImportAlertTitle(), dictationString(QString::fromLatin1(c.alertKey))) << c.alertKey;
    }
    EXPECT_TRUE(service->calls.empty());
    EXPECT_TRUE(analytics->events.isEmpty());
    EXPECT_TRUE(dictationString(QStringLiteral("dictation.dictionary.import.tooLarge.alert.title")).contains("4 MB"));

    model.clearBulkImportAlert();
    runTask(model.importFile(write("words.csv", QByteArray("k8s,Kubernetes\nbad\x01,x\n"))));
    EXPECT_EQ(wordsOf(model.entries()), (QStringList{"k8s"}));
    EXPECT_EQ(analytics->events.last().properties, importProperties("2", "1", "1", "success"));
    EXPECT_EQ(model.bulkImportAlertTitle(), QStringLiteral("Imported: 1. Skipped (duplicate or empty rows): 1."));
}

TEST_F(DictationDictionaryViewModelTest, UnchangedValuesNotifyNobody)
{
    const DictionaryEntry a = entry("a");
    load({a});
    model.setSearchText(QStringLiteral("kub"));
    QSignalSpy entries(&model, &DictationDictionaryViewModel::entriesChanged);
    QSignalSpy search(&model, &DictationDictionaryViewModel::searchTextChanged);
    model.setSearchText(QStringLiteral("kub"));
    load({a});
    EXPECT_EQ(entries.count(), 0);
    EXPECT_EQ(search.count(), 0);
    load({a, entry("b")});
    EXPECT_EQ(entries.count(), 1);

    // Two alerts with one title are still two alerts.
    runTask(model.importRows({}));
    const auto first = model.bulkImportAlert();
    runTask(model.importRows({}));
    ASSERT_TRUE(first && model.bulkImportAlert());
    EXPECT_EQ(first->title, model.bulkImportAlert()->title);
    EXPECT_NE(first->id, model.bulkImportAlert()->id);
}

TEST_F(DictationDictionaryViewModelTest, PageOpenedIsReportedWithoutProperties)
{
    model.trackPageOpened();
    EXPECT_EQ(analytics->events,
              (QList<DictationAnalyticsEvent>{{QStringLiteral("Dictionary Page Opened"), QMap<QString, QString>{}}}));
}

TEST(DictationFlowDictionaryTest, TheRootsDictionaryViewModelWorksOverItsServices)
{
    auto dictionary = std::make_shared<FakeDictionaryService>();
    dictionary->stored = {entry("listed")};
    auto analytics = std::make_shared<RecordingAnalytics>();
    DictationFlow::DictationFlow flow({nullptr, nullptr, dictionary, analytics, nullptr});
    EXPECT_TRUE(dictionary->calls.empty());
    DictationDictionaryViewModel& model = flow.dictionaryPageViewModel();
    model.trackPageOpened();
    runTask(model.loadEntries());
    EXPECT_EQ(model.entries(), dictionary->stored);
    EXPECT_EQ(analytics->events.size(), 1);
}

} // namespace
