// The subtitles card, the mini player and a speed tooltip for the accessibility walk: shows both and says
// "ready" once they are exposed.
#include "Platform/Accessibility/tests/accessibility_host_ready.h"
#include "AppUI/testing/panel_forms.h"
#include "ReadAloud/Panels/subtitles_view_model.h"
#include "ReadAloud/Panels/tooltip_services.h"
#include "Resources/generated_asset_symbols.h"

#include <QFont>
#include <QGuiApplication>
#include <QQuickView>
#include <QUrl>

namespace {

class StaticPlaybackSource final : public vorela::readaloud::SubtitlesPlaybackSource
{
public:
    std::optional<QString> currentFullText() const override { return QStringLiteral("Read aloud text"); }
    std::optional<vorela::readaloud::TextRange> currentWordRange() const override
    {
        return vorela::readaloud::TextRange{5, 5};
    }
};

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
    StaticPlaybackSource audio;
    vorela::readaloud::SubtitlesLayoutState layout;
    vorela::readaloud::SubtitlesViewModel model(audio, layout, {});
    QQuickView view;
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(300, 150);
    view.setInitialProperties({{QStringLiteral("model"), QVariant::fromValue(&model)}});
    view.setSource(QUrl(QStringLiteral("qrc:/qt-project.org/imports/Vorela/ReadAloudPanels/SubtitlesView.qml")));
    if (view.status() != QQuickView::Ready)
        return 3;
    view.show();
    QQuickView player;
    player.setResizeMode(QQuickView::SizeViewToRootObject);
    vorela::resources::addImageProvider(*player.engine());
    player.setSource(QUrl(QStringLiteral("qrc:/qt-project.org/imports/Vorela/ReadAloudPanels/MiniPlayerView.qml")));
    if (player.status() != QQuickView::Ready)
        return 3;
    player.show();
    vorela::readaloud::SpeedTooltipService tooltip([] { return true; }, AppUI::testing::x11PanelForms());
    tooltip.show(1.5f, false);
    Platform::Accessibility::testing::sayReadyWhenExposed({&view, &player});
    return app.exec();
}
