// The dictionary page's views in their states, light and dark, against reference screenshots.
#include "DictationFlow/tests/dictionary_page_fixture.h"
#include "Foundation/testing/run.h"
#include "VRLDesignKit/appearance.h"
#include "VRLDesignKit/testing/visual_test.h"

#include <QQuickItem>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

using VRLDesignKit::Appearance;
using namespace DictationFlow;
using namespace DictationFlow::testing;

namespace {

class DictionaryPageVisualTest : public ::testing::Test
{
protected:
    VRLDesignKit::Appearance appearance;

    void SetUp() override { ASSERT_TRUE(VisualTesting::canRun()) << "no display: run under scripts/headless-desktop"; }
    void TearDown() override { fdn::testing::runUntilIdle(); }

    // `qml` in light and dark, compared as `base`_light and `base`_dark.
    void expectSnippet(const char* base, const QByteArray& qml)
    {
        for (const bool dark : {false, true}) {
            appearance.setForcedDark(dark);
            auto view = VisualTesting::loadSnippet(appearance, qml);
            ASSERT_NE(view, nullptr);
            for (int i = 0; i < 3; ++i) {
                fdn::testing::runUntilIdle();
                QTest::qWait(20);
            }
            VisualTesting::settle(*view);
            EXPECT_TRUE(VisualTesting::matchesReference(
                VisualTesting::grab(*view), QString::fromLatin1(base) + (dark ? u"_dark" : u"_light"),
                QStringLiteral(VORELA_REFERENCE_DIR), QStringLiteral(VORELA_VISUAL_OUTPUT_DIR)));
        }
    }
};

// The page over three entries, brought into a state by `prepare`, in light and dark.
void expectPage(const char* base,
                const std::function<void(DictionaryPageController&, DictationDictionaryViewModel&,
                                         ScriptedDictionaryService&, QQuickView&)>& prepare)
{
    VRLDesignKit::Appearance appearance;
    for (const bool dark : {false, true}) {
        appearance.setForcedDark(dark);
        auto service = std::make_shared<ScriptedDictionaryService>();
        service->stored = {makeEntry(QStringLiteral("Vorela"), QStringLiteral("VORELA")),
                           makeEntry(QStringLiteral("gnocchi")),
                           makeEntry(QStringLiteral("<b>Kubernetes</b>"), QStringLiteral("k8s"))};
        DictationDictionaryViewModel viewModel(service, std::make_shared<NullAnalytics>());
        auto view = VisualTesting::loadSnippet(appearance, dictionaryPageHost);
        ASSERT_NE(view, nullptr);
        view->rootObject()->setProperty("viewModel", QVariant::fromValue<QObject*>(&viewModel));
        auto* controller = view->rootObject()
                               ->property("page")
                               .value<QQuickItem*>()
                               ->property("controller")
                               .value<DictionaryPageController*>();
        ASSERT_NE(controller, nullptr);
        controller->appeared();
        settleDictionaryPage();
        prepare(*controller, viewModel, *service, *view);
        settleDictionaryPage();
        VisualTesting::settle(*view);
        EXPECT_TRUE(VisualTesting::matchesReference(
            VisualTesting::grab(*view), QString::fromLatin1(base) + (dark ? u"_dark" : u"_light"),
            QStringLiteral(VORELA_REFERENCE_DIR), QStringLiteral(VORELA_VISUAL_OUTPUT_DIR)));
        view.reset();
        fdn::testing::runUntilIdle();
    }
}

using Controller = DictionaryPageController;
using ViewModel = DictationDictionaryViewModel;
using Service = ScriptedDictionaryService;

QString idOf(const ViewModel& viewModel, int row)
{
    return viewModel.entries().at(row).id.toString(QUuid::WithoutBraces);
}

TEST_F(DictionaryPageVisualTest, PageStates)
{
    const struct
    {
        const char* name;
        std::function<void(Controller&, ViewModel&, Service&, QQuickView&)> prepare;
    } states[] =
        {
            {"dictionary_page_empty",
             [](Controller&, ViewModel& vm, Service& service, QQuickView&) {
        service.stored.clear();
        fdn::testing::runTask(vm.loadEntries());
             }},
            {"dictionary_page_list", [](Controller&, ViewModel&, Service&, QQuickView&) {}},
            {"dictionary_page_no_match",
             [](Controller&, ViewModel& vm, Service&, QQuickView&) { vm.setSearchText(QStringLiteral("zzz")); }},
            {"dictionary_page_search",
             [](Controller&, ViewModel& vm, Service&, QQuickView&) { vm.setSearchText(QStringLiteral("K8")); }},
            {"dictionary_page_hover",
             [](Controller&, ViewModel&, Service&, QQuickView& view) {
        QQuickItem* row = findDictionaryItem(view.rootObject(), QStringLiteral("dictation.dictionary.row.gnocchi"));
        ASSERT_NE(row, nullptr);
        QTest::mouseMove(&view, row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint());
             }},
      {"dictionary_page_editing",
       [](Controller&, ViewModel&, Service&, QQuickView& view) {
        QQuickItem* row = findDictionaryItem(view.rootObject(), QStringLiteral("dictation.dictionary.row.Vorela"));
        ASSERT_NE(row, nullptr);
        row->setProperty("isEditing", true);
       }},
        {"dictionary_page_row_saving",
         [](Controller& controller, ViewModel& vm, Service& service, QQuickView&) {
        service.holdCalls = true;
        controller.update(idOf(vm, 1), QStringLiteral("gnocchi"), QVariant());
         }},
        {"dictionary_alert_duplicate",
         [](Controller& controller, ViewModel&, Service&, QQuickView&) {
        controller.setWordText(QStringLiteral("vorela"));
        controller.add();
         }},
        {"dictionary_alert_error",
         [](Controller& controller, ViewModel& vm, Service& service, QQuickView&) {
        service.failCalls = true;
        controller.requestDelete(idOf(vm, 1));
        controller.confirmDelete();
         }},
        {"dictionary_alert_too_long",
         [](Controller& controller, ViewModel&, Service&, QQuickView&) {
        controller.setWordText(QString(31, u'x'));
        controller.add();
         }},
        {"dictionary_alert_delete",
         [](Controller& controller, ViewModel& vm, Service&, QQuickView&) { controller.requestDelete(idOf(vm, 2)); }},
        {"dictionary_alert_import",
         [](Controller& controller, ViewModel&, Service&, QQuickView&) {
        auto picker = std::make_shared<ScriptedFilePicker>();
        picker->pickedPath = QStringLiteral("/home/user/Documents/team words.csv");
        controller.setFilePicker(picker);
        controller.startImport();
         }},
        {"dictionary_alert_import_result",
         [](Controller&, ViewModel& vm, Service&, QQuickView&) {
        fdn::testing::runTask(vm.importRows({DictionaryCSVParser::Row{QStringLiteral("gnocchi"), std::nullopt},
                                             DictionaryCSVParser::Row{QStringLiteral("risotto"), std::nullopt}}));
         }},
        };
    for (const auto& state : states) {
        SCOPED_TRACE(state.name);
        expectPage(state.name, state.prepare);
    }
}

// A surface like the page's, holding `body`.
QByteArray onSurface(const char* body, int height)
{
    return QByteArray("import QtQuick\nimport Vorela.DesignKit\nimport Vorela.DictationFlow\n"
                      "Rectangle { width: 720; height: ")
        + QByteArray::number(height) + "; color: VRLColor.surface_w_100\n" + body + "\n}\n";
}

TEST_F(DictionaryPageVisualTest, AddWordHeader)
{
    expectSnippet("dictionary_header", onSurface("DictionaryAddWordHeader { x: 24; y: 24; width: 672 }", 180));
}

TEST_F(DictionaryPageVisualTest, AddWordHeaderWhileAdding)
{
    expectSnippet("dictionary_header_adding",
                  onSurface("DictionaryAddWordHeader { x: 24; y: 24; width: 672; wordText: \"Vorela\";"
                            " replacementText: \"<b>Vorela</b>\"; isAdding: true }",
                            180));
}

TEST_F(DictionaryPageVisualTest, AddWordHeaderWithoutReplacement)
{
    expectSnippet("dictionary_header_no_replacement",
                  onSurface("DictionaryAddWordHeader { x: 24; y: 24; width: 672; wordText: \"Vorela\";"
                            " replacementText: \"hidden\"; isReplacementEnabled: false }",
                            180));
}

TEST_F(DictionaryPageVisualTest, EmptyState)
{
    expectSnippet(
        "dictionary_empty",
        onSurface("DictionaryEmptyStateView { anchors.fill: parent; messageKey: \"dictation.dictionary.emptyState\" }",
                  360));
}

} // namespace
