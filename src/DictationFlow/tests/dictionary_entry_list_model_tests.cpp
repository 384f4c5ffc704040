// The word list's row changes as a view sees them: a search, an add or a delete removes and
// inserts only the rows that go and come, an edit updates its row, and only a new order of the
// rows that stay resets the list.
#include "DictationFlow/tests/dictionary_page_fixture.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <algorithm>
#include <functional>

using namespace DictationFlow;
using namespace DictationFlow::testing;
using fdn::testing::runTask;

namespace {

using Role = DictionaryEntryListModel::Role;

class DictionaryEntryListModelTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        for (const char* word : {"apple", "banana", "cherry", "date", "elder", "fig", "grape"})
            service->stored.append(makeEntry(QString::fromLatin1(word)));
        runTask(viewModel.loadEntries());
        model.setViewModel(&viewModel);
    }

    // Each row change in the order the model announced it, in the rows of that moment, while
    // `context` lives.
    void record(QObject* context)
    {
        const auto range = [this](const char* what) {
            return [this, what](const QModelIndex&, int first, int last) {
                events.append(QStringLiteral("%1 %2-%3").arg(QLatin1String(what)).arg(first).arg(last));
            };
        };
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, context, range("removed"));
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, context, range("inserted"));
        QObject::connect(&model, &QAbstractItemModel::modelReset, context,
                         [this] { events.append(QStringLiteral("reset")); });
        QObject::connect(&model, &QAbstractItemModel::dataChanged, context,
                         [this](const QModelIndex& from, const QModelIndex& to, const QList<int>& roles) {
            if (roles.contains(Role::WordRole))
                events.append(QStringLiteral("changed %1-%2").arg(from.row()).arg(to.row()));
        });
    }
    QStringList rows() const
    {
        QStringList words;
        for (int row = 0; row < model.rowCount(); ++row)
            words.append(model.index(row).data(Role::WordRole).toString());
        return words;
    }
    const DictionaryEntry& stored(const char* word) const
    {
        return *std::find_if(viewModel.entries().cbegin(), viewModel.entries().cend(),
                             [&](const DictionaryEntry& e) { return e.word == QLatin1String(word); });
    }

    std::shared_ptr<ScriptedDictionaryService> service = std::make_shared<ScriptedDictionaryService>();
    std::shared_ptr<NullAnalytics> analytics = std::make_shared<NullAnalytics>();
    DictationDictionaryViewModel viewModel{service, analytics};
    DictionaryEntryListModel model;
    QStringList events;
};

TEST_F(DictionaryEntryListModelTest, ChangesOnlyTheRowsThatGoComeOrChange)
{
    const struct
    {
        const char* name;
        QString searchBefore;
        std::function<void(DictionaryEntryListModelTest&)> act;
        QStringList events;
        QStringList rows;
    } cases[] =
        {
            {"delete one of many",
             {},
             [](auto& t) { runTask(t.viewModel.deleteEntry(t.stored("date"))); },
             {QStringLiteral("removed 3-3")},
             {QStringLiteral("apple"), QStringLiteral("banana"), QStringLiteral("cherry"), QStringLiteral("elder"),
              QStringLiteral("fig"), QStringLiteral("grape")}},
            {"add one",
             {},
             [](auto& t) { runTask(t.viewModel.addEntry(QStringLiteral("kiwi"), std::nullopt)); },
             {QStringLiteral("inserted 0-0")},
             {QStringLiteral("kiwi"), QStringLiteral("apple"), QStringLiteral("banana"), QStringLiteral("cherry"),
              QStringLiteral("date"), QStringLiteral("elder"), QStringLiteral("fig"), QStringLiteral("grape")}},
            {"add one the search hides",
             QStringLiteral("ap"),
             [](auto& t) { runTask(t.viewModel.addEntry(QStringLiteral("kiwi"), std::nullopt)); },
             {},
             {QStringLiteral("apple"), QStringLiteral("grape")}},
            {"search narrowing",
             {},
             [](auto& t) { t.viewModel.setSearchText(QStringLiteral("a")); },
             {QStringLiteral("removed 2-2"), QStringLiteral("removed 3-4")},
             {QStringLiteral("apple"), QStringLiteral("banana"), QStringLiteral("date"), QStringLiteral("grape")}},
            {"search widening",
             QStringLiteral("ap"),
             [](auto& t) { t.viewModel.setSearchText(QStringLiteral("a")); },
             {QStringLiteral("inserted 1-2")},
             {QStringLiteral("apple"), QStringLiteral("banana"), QStringLiteral("date"), QStringLiteral("grape")}},
            {"search to other rows",
             QStringLiteral("a"),
             [](auto& t) { t.viewModel.setSearchText(QStringLiteral("e")); },
             {QStringLiteral("removed 1-1"), QStringLiteral("inserted 1-1"), QStringLiteral("inserted 3-3")},
             {QStringLiteral("apple"), QStringLiteral("cherry"), QStringLiteral("date"), QStringLiteral("elder"),
              QStringLiteral("grape")}},
            {"search cleared",
             QStringLiteral("ap"),
             [](auto& t) { t.viewModel.setSearchText(QString()); },
             {QStringLiteral("inserted 1-5")},
             {QStringLiteral("apple"), QStringLiteral("banana"), QStringLiteral("cherry"), QStringLiteral("date"),
              QStringLiteral("elder"), QStringLiteral("fig"), QStringLiteral("grape")}},
            {"an edit of a kept row",
             QStringLiteral("a"),
             [](auto& t) {
        DictionaryEntry edited = t.stored("date");
        edited.word = QStringLiteral("datum");
        runTask(t.viewModel.updateEntry(edited));
             },
             {QStringLiteral("changed 2-2")},
             {QStringLiteral("apple"), QStringLiteral("banana"), QStringLiteral("datum"), QStringLiteral("grape")}},
            {"a new order",
             {},
             [](auto& t) {
        std::reverse(t.service->stored.begin(), t.service->stored.end());
        runTask(t.viewModel.loadEntries());
             },
             {QStringLiteral("reset")},
             {QStringLiteral("grape"), QStringLiteral("fig"), QStringLiteral("elder"), QStringLiteral("date"),
              QStringLiteral("cherry"), QStringLiteral("banana"), QStringLiteral("apple")}},
      };
    const QList<DictionaryEntry> loaded = service->stored;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service->stored = loaded;
        runTask(viewModel.loadEntries());
        viewModel.setSearchText(c.searchBefore);
        const int countBefore = model.rowCount();
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        QSignalSpy counts(&model, &DictionaryEntryListModel::countChanged);
        events.clear();
        QObject recording;
        record(&recording);

        c.act(*this);

        // Joined, so a failure reads as text.
        EXPECT_EQ(events.join(u';').toStdString(), c.events.join(u';').toStdString());
        EXPECT_EQ(rows().join(u' ').toStdString(), c.rows.join(u' ').toStdString());
        EXPECT_EQ(counts.size(), model.rowCount() == countBefore ? 0 : 1);
        EXPECT_EQ(model.shown().size(), model.rowCount());
        for (int row = 0; row < model.rowCount(); ++row)
            EXPECT_EQ(model.index(row).data(Role::IdRole).toString(),
                      model.shown().at(row).id.toString(QUuid::WithoutBraces));
    }
}

} // namespace
