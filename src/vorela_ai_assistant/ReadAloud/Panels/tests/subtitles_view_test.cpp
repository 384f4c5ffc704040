// The subtitles card as QML: it loads without warnings, shows the playback's text with the
// highlight, and puts the close button and the resize grip in the corners the flags choose.
#include "ReadAloud/Panels/subtitles_view_model.h"

#include "AppUI/testing/panel_forms.h"
#include "ReadAloud/Panels/tooltip_services.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <gtest/gtest.h>

namespace vorela::readaloud {
namespace {

class StaticPlaybackSource final : public SubtitlesPlaybackSource
{
public:
    std::optional<QString> currentFullText() const override { return text; }
    std::optional<TextRange> currentWordRange() const override { return word; }

    std::optional<QString> text;
    std::optional<TextRange> word;
};

class SubtitlesViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        audio.text = QStringLiteral("The quick brown fox jumps over the lazy dog.");
        audio.word = TextRange{4, 5};
        QObject::connect(&view, &QQuickView::statusChanged, [this] { warnings += view.errors().size(); });
        QObject::connect(view.engine(), &QQmlEngine::warnings,
                         [this](const QList<QQmlError>& list) { warnings += list.size(); });
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(300, 150);
        view.setInitialProperties({{QStringLiteral("model"), QVariant::fromValue(&model)}});
        view.setSource(QUrl(QStringLiteral("qrc:/qt-project.org/imports/Vorela/ReadAloudPanels/SubtitlesView.qml")));
        ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
        view.show();
    }

    QQuickItem* find(const char* name) const
    {
        return view.rootObject()->findChild<QQuickItem*>(QString::fromLatin1(name));
    }

    StaticPlaybackSource audio;
    SubtitlesLayoutState layout;
    int closes = 0;
    SubtitlesViewModel model{audio, layout, [this] { ++closes; }};
    QQuickView view;
    int warnings = 0;
};

TEST_F(SubtitlesViewTest, ShowsTheTextWithTheSpokenWord)
{
    auto* text = qobject_cast<SubtitleTextItem*>(find("subtitleText"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), *audio.text);
    EXPECT_EQ(text->highlightRange(), (TextRange{4, 5}));
    EXPECT_EQ(text->size(), QSizeF(300 - 16, 150 - 16)) << "8 px around the card";
    EXPECT_EQ(warnings, 0);
}

struct CornerCase
{
    const char* name;
    bool above;
    bool left;
    QPointF close; // top-left corner of the 20 px button
    QPointF grip; // top-left corner of the 32 px grip
};

class SubtitlesCornerTest : public SubtitlesViewTest, public ::testing::WithParamInterface<CornerCase>
{
};

TEST_P(SubtitlesCornerTest, PlacesTheCloseButtonAndTheGrip)
{
    layout.setIsAbovePlayer(GetParam().above);
    layout.setIsOnLeftSide(GetParam().left);
    EXPECT_EQ(find("closeButton")->position(), GetParam().close);
    EXPECT_EQ(find("resizeHandle")->position(), GetParam().grip);
    EXPECT_EQ(warnings, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, SubtitlesCornerTest,
                         ::testing::Values(CornerCase{"belowRight", false, false, {280, 0}, {0, 118}},
                                           CornerCase{"belowLeft", false, true, {0, 0}, {268, 118}},
                                           CornerCase{"aboveRight", true, false, {280, 130}, {0, 0}},
                                           CornerCase{"aboveLeft", true, true, {0, 130}, {268, 0}}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(SubtitlesViewTest, TheCloseButtonCallsTheManager)
{
    QMetaObject::invokeMethod(find("closeButton"), "clicked");
    EXPECT_EQ(closes, 1);
}

TEST(TooltipLabelTest, TheLabelIsAsLargeAsItsPaddedText)
{
    SpeedTooltipPanel panel(AppUI::testing::x11PanelForms());
    panel.setDisplayedSpeed(1.5f);
    const QQuickItem* text = panel.rootObject()->findChild<QQuickItem*>(QStringLiteral("tooltipText"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(panel.width(), std::ceil(text->implicitWidth()));
    EXPECT_EQ(panel.height(), std::ceil(text->implicitHeight()));
    EXPECT_GT(text->implicitWidth(), 12);
}

} // namespace
} // namespace vorela::readaloud
