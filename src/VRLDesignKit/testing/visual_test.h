#pragma once
// Visual tests of QML controls: a snippet in a QQuickView on the headless desktop (Xvfb,
// OpenGL on llvmpipe, scale 1, DejaVu Sans), animations run to their end on a stepped clock,
// the window grabbed (cropped to the control) and compared with tests/references/<name>.png.
// Use with vorela_visual_test() (cmake/VorelaQml.cmake), which brings the test main.

#include "Foundation/clock.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QQuickView>
#include <QSize>
#include <QString>
#include <gtest/gtest.h>

#include <memory>

class QQuickItem;

namespace VRLDesignKit {
class Appearance;
}

namespace VisualTesting {

// At most this share of pixels may differ, each by more than `channelTolerance` in a channel.
inline constexpr double pixelShareTolerance = 0.005;
inline constexpr int channelTolerance = 3;

// False without a display (the caller skips); inside scripts/headless-desktop a failure too.
bool canRun();

// The snippet's root item in a shown, exposed view sized to it (or to `size` when given); null
// with a failure recorded when the snippet does not load. Every QML warning while the view lives
// is a failure too.
std::unique_ptr<QQuickView> loadSnippet(const QByteArray& qml, QSize size = {});
// The same, its design kit following `appearance` (which outlives the view).
std::unique_ptr<QQuickView> loadSnippet(VRLDesignKit::Appearance& appearance, const QByteArray& qml, QSize size = {});
// The same, the items the snippet makes running on `clock` (which outlives them).
std::unique_ptr<QQuickView> loadSnippet(VRLDesignKit::Appearance& appearance, fdn::Clock& clock, const QByteArray& qml,
                                        QSize size = {});

// Runs every running animation ahead by `ms` of animation time in 16 ms frames, then lets the
// window render.
void advanceAnimations(int ms);
// Runs finite animations to their end (five seconds of animation time).
void settle(QQuickView& view);

// The rendered window, or the part `item` covers (its scene rectangle, in device pixels).
QImage grab(QQuickView& view, const QQuickItem* item = nullptr);

struct Comparison
{
    qsizetype differingPixels = 0;
    qsizetype totalPixels = 0;
    bool sizeMatches = false;
    QImage diff; // differing pixels red over a faded copy of the expected image
};
Comparison compareImages(const QImage& actual, const QImage& expected);

// Compares with <referenceDir>/<name>.png. On a mismatch writes <outputDir>/<name>.actual.png
// and <name>.diff.png; VORELA_UPDATE_REFERENCES=1 rewrites the reference instead (and passes).
::testing::AssertionResult matchesReference(const QImage& actual, const QString& name, const QString& referenceDir,
                                            const QString& outputDir);

// The named object in the view's item tree, or null.
QQuickItem* findItem(QQuickView& view, const QString& objectName);
// Items below `root` in the visual tree by object name (Repeater delegates are not QObject
// children), in tree order; the first of them or null.
QList<QQuickItem*> itemsNamed(QQuickItem* root, const QString& objectName);
QQuickItem* itemNamed(QQuickItem* root, const QString& objectName);
// The item's rectangle in scene coordinates.
QRectF sceneRect(const QQuickItem* item);
// The animations and timers that run below `root` (each item's own objects, Behaviors' too), as
// "class in item < parent item < …": what keeps a still window drawing frames.
QStringList runningAnimations(QQuickItem* root);
// Which of Qt5Compat's effects plugin and the shader tools it links this process has mapped: what
// a view drawn without shader effects must leave out (8 MB resident once loaded).
QStringList loadedEffectsLibraries();

} // namespace VisualTesting

// VORELA_REFERENCE_DIR and VORELA_VISUAL_OUTPUT_DIR come from vorela_visual_test().
#define EXPECT_MATCHES_REFERENCE(image, name)                                                                          \
    EXPECT_TRUE(::VisualTesting::matchesReference((image), QStringLiteral(name), QStringLiteral(VORELA_REFERENCE_DIR), \
                                                  QStringLiteral(VORELA_VISUAL_OUTPUT_DIR)))
