#include "TextToSpeechFlow/text_to_speech_page.h"

#include "TextToSpeechFlow/text_to_speech_settings_section_model.h"
#include "TextToSpeechFlow/voice_picker_button_model.h"

#include "Foundation/log.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

namespace TextToSpeechFlow {

QQuickItem* createTextToSpeechPage(QQmlEngine& engine, const std::shared_ptr<TextToSpeechMainPageViewModel>& viewModel,
                                   const std::shared_ptr<TextToSpeechStatsState>& statsState)
{
    static const QUrl page(
        QStringLiteral("qrc:/qt-project.org/imports/Vorela/TextToSpeechFlow/TextToSpeechFlowRootView.qml"));
    // The models live with the page; the section's keeps the view model alive.
    auto* section = new TextToSpeechSettingsSectionModel(viewModel);
    auto* picker = new VoicePickerButtonModel(viewModel, *section);
    QQmlComponent component(&engine, page);
    // Qt 6.4 crashes creating a component that failed to compile, instead of answering null.
    QObject* made = component.isError()
        ? nullptr
        : component.createWithInitialProperties(
            {{QStringLiteral("viewModel"), QVariant::fromValue<QObject*>(viewModel.get())},
             {QStringLiteral("statsState"), QVariant::fromValue<QObject*>(statsState.get())},
             {QStringLiteral("sectionModel"), QVariant::fromValue<QObject*>(section)},
             {QStringLiteral("pickerModel"), QVariant::fromValue<QObject*>(picker)}});
    auto* item = qobject_cast<QQuickItem*>(made);
    if (!item) {
        delete made;
        delete picker;
        delete section;
        fdn::Logger(QStringLiteral("TextToSpeechFlow"))
            .error("Listening page could not be built", {{"error", component.errorString()}});
        return nullptr;
    }
    QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
    // The picker goes first: it refers to the section.
    section->setParent(item);
    picker->setParent(section);
    return item;
}

} // namespace TextToSpeechFlow
