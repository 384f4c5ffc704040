#include "AppUI/testing/panel_forms.h"
#include "GrammarPolish/grammar_polish_overlay_view_model.h"
#include "GrammarPolish/grammar_polish_panel.h"
#include "GrammarPolish/grammar_polish_tinted_image.h"

#include <QImageReader>
#include <QPainter>
#include <QQuickItem>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace vorela::grammarpolish {
namespace {

const QUrl logo(QStringLiteral("qrc:/qt-project.org/imports/Vorela/GrammarPolish/assets/icon.vorela.vector.20x16.svg"));

TEST(GrammarPolishTintedImage, EachColourFillsTheImageThroughItsAlphaAlone)
{
    QImageReader reader(QStringLiteral(":") + logo.path());
    reader.setScaledSize(QSize(20, 16));
    const QImage source = reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_FALSE(source.isNull());
    GrammarPolishTintedImage image;
    image.setSource(logo);
    image.setSourceSize(QSize(20, 16));
    // One item, the colour changed in turn: each change tints afresh.
    for (const QColor colour : {QColor(0x2F43FA), QColor(Qt::white), QColor(0x2F, 0x43, 0xFA, 128)}) {
        SCOPED_TRACE(colour.name(QColor::HexArgb).toStdString());
        image.setColor(colour);
        const QImage tinted = image.tinted();
        ASSERT_EQ(tinted.size(), QSize(20, 16));
        int covered = 0;
        for (int y = 0; y < tinted.height(); ++y) {
            for (int x = 0; x < tinted.width(); ++x) {
                const QColor expected = QColor::fromRgba(qPremultiply(colour.rgba()));
                const int alpha = qAlpha(source.pixel(x, y));
                const QRgb got = tinted.pixel(x, y);
                covered += alpha == 255 ? 1 : 0;
                EXPECT_NEAR(qAlpha(got), alpha * colour.alpha() / 255, 1) << x << "," << y;
                EXPECT_NEAR(qRed(got), expected.red() * alpha / 255, 1) << x << "," << y;
                EXPECT_NEAR(qBlue(got), expected.blue() * alpha / 255, 1) << x << "," << y;
            }
        }
        EXPECT_GT(covered, 20) << "the glyph is drawn";
    }
}

TEST(GrammarPolishTintedImage, PaintsFittedAndCentredAndNothingForASourceThatDoesNotRead)
{
    GrammarPolishTintedImage image;
    image.setSource(logo);
    image.setSourceSize(QSize(20, 16));
    image.setColor(Qt::black);
    image.setSize(QSizeF(20, 12));
    const auto painted = [&image] {
        QImage canvas(20, 12, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        image.paint(&painter);
        painter.end();
        return canvas;
    };
    // 20 by 16 into 20 by 12 keeps the aspect: 15 wide, 2.5 in from either side.
    const QImage drawn = painted();
    int left = 20;
    int right = -1;
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 20; ++x) {
            if (qAlpha(drawn.pixel(x, y)) > 0) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    EXPECT_GE(left, 2);
    EXPECT_LE(right, 17);
    EXPECT_GT(right - left, 10);

    image.setSource(QUrl(QStringLiteral("qrc:/no/such/image.svg")));
    EXPECT_TRUE(image.tinted().isNull());
    const QImage blank = painted();
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(qAlpha(blank.pixel(x, y)), 0) << x << "," << y;
}

// The card draws with the renderer's own materials: a layer or a shader effect would compile its
// shaders on the card's first frame.
TEST(GrammarPolishTintedImage, TheCardHoldsNoLayerNorShaderEffect)
{
    GrammarPolishOverlayViewModel model(QStringList{QStringLiteral("en-US")});
    GrammarPolishPanel card(GrammarPolishSurface::card, model, AppUI::testing::sharedPanelEngine());
    ASSERT_TRUE(card.rootObject());
    int tintedImages = 0;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        const QString type = QString::fromLatin1(item->metaObject()->className());
        EXPECT_FALSE(item->inherits("QQuickShaderEffect") || item->inherits("QQuickShaderEffectSource"))
            << type.toStdString();
        tintedImages += qobject_cast<GrammarPolishTintedImage*>(item) ? 1 : 0;
        for (QQuickItem* child : item->childItems())
            walk(child);
    };
    walk(card.rootObject());
    EXPECT_EQ(tintedImages, 1) << "the logo";
}

} // namespace
} // namespace vorela::grammarpolish
