// A program for the pages' accessibility desktop test: the Dictation page ("dictation"; with
// "alert" its clear-history confirmation open) or the Dictionary page ("dictionary"; with "alert"
// its delete alert open) over fake services, with a device and a word named as markup. Prints "ready" once the window
// is exposed.
#include "DictationFlow/dictation_flow.h"
#include "DictationFlow/dictation_settings_state.h"

#include "DictationFlow/tests/dictionary_page_fixture.h"
#include "DictationFlow/tests/journal_services.h"
#include "Platform/Accessibility/tests/accessibility_host_ready.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>
#include <memory>

using namespace DictationFlow;
using namespace DictationFlow::testing;

namespace {

const QString markup = QStringLiteral("<img src=x>");

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    QQmlEngine engine;
    QQuickWindow window;
    std::function<void()> beforeReady;

    QStringList journal;
    std::unique_ptr<DictationFlow::DictationFlow> flow;
    auto service = std::make_shared<ScriptedDictionaryService>();
    DictationDictionaryViewModel viewModel{service, std::make_shared<NullAnalytics>()};
    std::unique_ptr<QQuickItem> root;

    if (arguments.contains(QStringLiteral("dictation"))) {
        flow = std::make_unique<DictationFlow::DictationFlow>(DictationFlow::DictationFlow::Services{
            std::make_shared<FakeAudioService>(journal), std::make_shared<FakeSettingsService>(journal), nullptr,
            std::make_shared<JournalAnalytics>(), std::make_shared<FakeStatsService>(journal)});
        flow->updateHeroShortcuts({QStringLiteral("Ctrl"), QStringLiteral("Space")}, false);
        auto state = flow->settingsState();
        state->setAvailableEngines({DictationEngine::vorelaCloud, DictationEngine::parakeetMultilingual});
        state->setAvailableDevices({DictationAudioDevice{QStringLiteral("usb"), markup}});
        state->setMicrophoneDeviceUID(QStringLiteral("usb"));
        flow->mainPageViewModel().setHistoryCount(3);
        root.reset(flow->createMainPage(engine));
        window.resize(640, 1000);
        if (arguments.contains(QStringLiteral("alert"))) {
            beforeReady = [&root] {
                QObject* confirmation = root->findChild<QObject*>(
                    QStringLiteral("dictation.settings.clearHistory.alert"));
                if (confirmation)
                    QMetaObject::invokeMethod(confirmation, "open");
            };
        }
    } else {
        const DictionaryEntry named = makeEntry(markup, QStringLiteral("VORELA"));
        service->stored = {named, makeEntry(QStringLiteral("gnocchi"))};
        QQmlComponent component(&engine);
        component.setData(dictionaryPageHost, QUrl(QStringLiteral("qrc:/dictionary_page_host.qml")));
        root.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties(
            {{QStringLiteral("viewModel"), QVariant::fromValue<QObject*>(&viewModel)}})));
        if (!root) {
            std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
            return 2;
        }
        window.resize(root->size().toSize());
        if (arguments.contains(QStringLiteral("alert"))) {
            // An alert opened before its window shows stays out of the tree.
            beforeReady = [&root, id = named.id.toString()] {
                auto* controller = root->property("page")
                                       .value<QQuickItem*>()
                                       ->property("controller")
                                       .value<DictionaryPageController*>();
                controller->requestDelete(id);
            };
        }
    }
    if (!root)
        return 2;
    root->setParentItem(window.contentItem());
    if (flow)
        root->setSize(window.size());
    window.show();
    Platform::Accessibility::testing::sayReadyWhenExposed({&window}, beforeReady);
    QTimer::singleShot(30000, &app, &QCoreApplication::quit);
    return app.exec();
}
