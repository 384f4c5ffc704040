#pragma once
// The Dictionary page over a real view model and a scripted dictionary service, with the host's
// header strip holding the search accessory, in a window of its own. The service answers at
// once unless `holdCalls`; a held call waits for `release` (true: stored). The picker hands out
// `pickedPath`.

#include "DictationFlow/dictation_dictionary_view_model.h"
#include "DictationFlow/dictionary_file_picker.h"
#include "DictationFlow/dictionary_page_controller.h"
#include "Foundation/oneshot.h"
#include "Foundation/testing/run.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <stdexcept>

namespace DictationFlow::testing {

class ScriptedDictionaryService final : public DictationDictionaryServiceType
{
public:
    QCoro::Task<QList<DictionaryEntry>> loadEntries() override
    {
        journal.append(QStringLiteral("load"));
        // A copy: QCoro's co_return moves from an lvalue.
        QList<DictionaryEntry> entries = stored;
        co_return entries;
    }
    QCoro::Task<void> addEntry(DictionaryEntry entry) override
    {
        journal.append(QStringLiteral("add ") + entry.word + QStringLiteral(" -> ")
                       + entry.replacement.value_or(QStringLiteral("<none>")));
        co_await settle();
        stored.prepend(entry);
    }
    QCoro::Task<void> deleteEntry(QUuid id) override
    {
        journal.append(QStringLiteral("delete"));
        co_await settle();
        stored.removeIf([&](const DictionaryEntry& e) { return e.id == id; });
    }
    QCoro::Task<void> updateEntry(DictionaryEntry entry) override
    {
        journal.append(QStringLiteral("update ") + entry.word + QStringLiteral(" -> ")
                       + entry.replacement.value_or(QStringLiteral("<none>")));
        co_await settle();
    }
    QCoro::Task<void> importEntries(QList<DictionaryEntry> entries) override
    {
        journal.append(QStringLiteral("import %1").arg(entries.size()));
        co_await settle();
        stored = entries + stored;
    }
    void release(bool stored)
    {
        ASSERT_FALSE(gates.empty());
        fdn::OneShot<bool> gate = gates.front();
        gates.pop_front();
        gate.resolve(stored);
    }

    QList<DictionaryEntry> stored;
    QStringList journal;
    bool holdCalls = false;
    bool failCalls = false;
    std::deque<fdn::OneShot<bool>> gates;

private:
    QCoro::Task<void> settle()
    {
        bool ok = !failCalls;
        if (holdCalls) {
            fdn::OneShot<bool> gate;
            gates.push_back(gate);
            ok = (co_await gate.wait()).value_or(false);
        }
        if (!ok)
            throw std::runtime_error("database is locked");
    }
};

class NullAnalytics final : public DictationAnalyticsService
{
public:
    void track(const DictationAnalyticsEvent& event) override { names.append(event.name); }
    QStringList names;
};

class ScriptedFilePicker final : public DictionaryFilePicker
{
public:
    QCoro::Task<std::optional<QString>> pickCSVFile() override
    {
        ++picks;
        // A copy: QCoro's co_return moves from an lvalue.
        std::optional<QString> picked = pickedPath;
        co_return picked;
    }
    std::optional<QString> pickedPath;
    int picks = 0;
};

inline DictionaryEntry makeEntry(const QString& word, std::optional<QString> replacement = std::nullopt)
{
    return DictionaryEntry{QUuid::createUuid(), word, std::move(replacement)};
}

// The page below a 48-point header strip that holds its search accessory at the right.
inline constexpr char dictionaryPageHost[] = R"(
import QtQuick
import Vorela.DesignKit
import Vorela.DictationFlow
Rectangle {
    id: host
    width: 720; height: 600
    color: VRLColor.surface_w_100
    property QtObject viewModel
    readonly property alias page: page
    Loader {
        x: parent.width - 204; y: 8
        sourceComponent: page.accessory
    }
    DictationDictionaryPage {
        id: page
        y: 48
        width: parent.width; height: parent.height - 48
        viewModel: host.viewModel
    }
}
)";

inline QQuickItem* findDictionaryItem(QQuickItem* root, const QString& name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = findDictionaryItem(child, name))
            return found;
    }
    return nullptr;
}

inline void settleDictionaryPage()
{
    for (int i = 0; i < 4; ++i) {
        fdn::testing::runUntilIdle();
        QTest::qWait(10);
    }
}

} // namespace DictationFlow::testing
