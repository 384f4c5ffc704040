// A program for the accessibility desktop test: a pointer button and an overlay over the window,
// or with the argument "views" the sidebar (whose clicks move its selection), a toggle (which
// says when it was toggled) and an open voice picker, shown through the module Vorela.AppUI.
// Prints "ready" once the window is exposed.
#include "AppUI/voice_picker_view_model.h"
#include "Platform/Accessibility/tests/accessibility_host_ready.h"
#include "Foundation/l10n.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickView>
#include <QTimer>

#include <cstdio>

namespace {

AppUI::AppVoice voice(const char* name, const char* subtitle, const char* code, const char* language, bool system)
{
    AppUI::AppVoice v;
    v.id = QString::fromUtf8(name);
    v.name = v.id;
    v.subtitle = QString::fromUtf8(subtitle);
    v.languageCode = QString::fromUtf8(code);
    v.languageDisplayName = QString::fromUtf8(language);
    v.isSystemVoice = system;
    return v;
}

const char* viewsSnippet = R"(
    import QtQuick
    import Vorela.AppUI
    Rectangle {
        width: 560; height: 520
        property alias viewModel: picker.viewModel
        MainSidebarView {
            id: sidebar
            width: 200; height: 500; selectedItem: "home"; accountName: "Robin"
            onSelectItem: item => sidebar.selectedItem = item
            onSettings: sidebar.selectedItem = "settings"
        }
        VorelaToggle {
            x: 220; y: 10; Accessible.name: "Read aloud"
            onToggled: toggleEcho.text = "toggled " + (checked ? "on" : "off")
        }
        Text { id: toggleEcho; x: 300; y: 10; text: "not toggled"; Accessible.role: Accessible.StaticText; Accessible.name: text }
        VoicePickerView { id: picker; x: 220; y: 40 }
    }
)";

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const bool views = app.arguments().contains(QStringLiteral("views"));
    fdn::l10n::registerStrings(QStringLiteral("AppUI"),
                               {{QStringLiteral("main.nav.home"), QStringLiteral("Home")},
                                {QStringLiteral("common.settings"), QStringLiteral("Settings")},
                                {QStringLiteral("common.selected"), QStringLiteral("Selected")},
                                {QStringLiteral("voicePicker.search"), QStringLiteral("Search voices")}});
    AppUI::VoicePickerViewModel model({QStringLiteral("en")}, nullptr);
    model.setVoices({voice("Anna", "Warm", "en", "English", false), voice("Alex", "Calm", "en", "English", true)});
    model.setFeaturedVoices({voice("Star", "Bright", "en", "English", false)});
    model.setSelectedVoiceID(QStringLiteral("Anna"));
    QQuickView view;
    QQmlComponent component(view.engine());
    if (views)
        component.setData(viewsSnippet, QUrl());
    else
        component.setData(R"(
        import QtQuick
        import Vorela.AppUI
        Rectangle {
            width: 200; height: 120
            PointerPlainButton { x: 10; y: 10; text: "Play" }
            FullWindowOverlayContainer {
                opacity: 1
                accessibleName: "Help"
                card: PointerPlainButton { text: "Close" }
            }
        }
    )",
                          QUrl());
    QObject* root = component.create();
    if (!root) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 2;
    }
    if (views) {
        root->setProperty("viewModel", QVariant::fromValue(static_cast<QObject*>(&model)));
    }
    view.setContent(QUrl(), &component, root);
    view.show();
    // A popup opened before the window shows stays out of the tree: open it once it shows.
    Platform::Accessibility::testing::sayReadyWhenExposed({&view}, [&] {
        if (views)
            model.setOpen(true);
    });
    QTimer::singleShot(30000, &app, &QCoreApplication::quit);
    return app.exec();
}
