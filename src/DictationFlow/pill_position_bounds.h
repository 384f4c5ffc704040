#pragma once
// Where the pill may sit: the allowed rectangle of a screen, the clamp of a panel origin into it,
// the place of a companion panel beside the pill, the three points of a running drag and the
// stored form of the user's custom place. Geometry is Qt's (global, y down; an origin is the
// panel's top-left corner). The stored setting keeps the older form: the panel's bottom-left
// corner, y up from the primary screen's bottom-left; it is converted when read and written.
// Main thread.

#include "AppUI/dock_reveal.h"

#include <QList>
#include <QMap>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace DictationFlow {

namespace PillPositionBounds {

enum class DockHandling {
    // Keep the pill off the dock's last known band.
    aware,
    // Only what the available geometry already leaves out.
    free
};

// The pill keeps a band this wide, centred in its panel, inside the allowed rectangle, and this
// much room above its body.
inline constexpr qreal contentBandWidth = 380;
inline constexpr qreal headroom = 46;

// Whether the pill's screen shows a full-screen window now; set by the pill presentation
// service while it observes, empty otherwise.
void setIsInFullScreenSpace(std::function<bool()> provider);
const std::function<bool()>& isInFullScreenSpace();

// The dock's last known rectangle when it meets the screen of the given geometry.
using DockRectLookup = std::function<std::optional<QRectF>(const QRectF& screenGeometry)>;
DockRectLookup dockRectLookup(const AppUI::DockReveal& dock);

QRectF allowedFrame(const AppUI::ScreenFrames& screen, DockHandling handling, const DockRectLookup& dockRect);

// The nearest origin that keeps the content band inside `frame` horizontally, the panel's bottom
// inside it and `headroom` free above the body (bottom-centred, `pillHeight` high). When the frame
// is too small the left edge and the bottom win.
QPointF clamp(QPointF origin, QSizeF panelSize, qreal pillHeight, const QRectF& frame);

// The companion centred on the pill panel, above the expanded pill with a 6-point gap when it
// fits under the vertical frame's top, else 6 points below the panel; then kept inside the
// frames (left and bottom win).
QPointF companionOrigin(QPointF pillOrigin, QSizeF pillPanelSize, QSizeF companionSize, const QRectF& horizontalFrame,
                        const QRectF& verticalFrame);

// The screen of a pill panel at `origin`: the first screen whose geometry holds the body's centre,
// else the main screen, else the first screen; none without any screen.
std::optional<AppUI::ScreenFrames> holdingScreen(QPointF origin, QSizeF panelSize, qreal pillHeight,
                                                 const QList<AppUI::ScreenFrames>& screens,
                                                 const std::optional<AppUI::ScreenFrames>& mainScreen);

// Whether a tooltip `tooltipHeight` high goes 6 points below the panel at `origin` rather than in
// its place above the body: only when above it would leave `frame` at the top and below it leaves
// the frame less.
bool tooltipGoesBelow(QPointF origin, QSizeF panelSize, qreal tooltipHeight, const QRectF& frame);

// The pill panel's clamp over the screens, on its `holdingScreen`; `proposed` itself without any
// screen.
QPointF clampedOrigin(QPointF proposed, QSizeF panelSize, qreal pillHeight, DockHandling handling,
                      const QList<AppUI::ScreenFrames>& screens, const std::optional<AppUI::ScreenFrames>& mainScreen,
                      const DockRectLookup& dockRect);

} // namespace PillPositionBounds

// The points of a running drag, in Qt's space.
struct PillDragTracker
{
    QPointF startOrigin;
    // Where the pointer was when the gesture began.
    QPointF pressPoint;
    // The last unclamped origin computed from the pointer.
    QPointF lastCandidate;

    // The view reported the drag with its gesture's translation (y down) once the pointer is at
    // `pointer` and the panel at `panelOrigin`.
    static PillDragTracker began(QSizeF translation, QPointF pointer, QPointF panelOrigin);
    // The unclamped origin for the pointer, kept as lastCandidate.
    QPointF follow(QPointF pointer);

    friend bool operator==(const PillDragTracker&, const PillDragTracker&) = default;
};

// "dictation.pillOrigin": two finite numbers, or the empty list for no custom place.
namespace DictationPillStoredOrigin {

inline const std::vector<double> none{};

// The stored list for a panel at `origin` (Qt space) of `panelHeight` with `primaryScreen` the
// primary screen's geometry; a point that is not finite stores no custom place.
std::vector<double> encode(QPointF origin, const QRectF& primaryScreen, qreal panelHeight);
// The panel origin in Qt space; none unless the list is exactly two finite numbers.
std::optional<QPointF> decode(const std::vector<double>& stored, const QRectF& primaryScreen, qreal panelHeight);
bool isCustom(const std::vector<double>& stored);

} // namespace DictationPillStoredOrigin

enum class PillPositionResetSource { settings, pillMenu };

// "settings" and "pill_menu".
QString rawValue(PillPositionResetSource source);
std::optional<PillPositionResetSource> pillPositionResetSourceFromRawValue(const QString& raw);
const std::array<PillPositionResetSource, 2>& allPillPositionResetSources();

namespace PillPositionResetEvent {

inline constexpr char settingName[] = "dictation_pill_position";
// The settings-changed event's properties for a reset of the custom place.
QMap<QString, QString> properties(PillPositionResetSource source);

} // namespace PillPositionResetEvent

} // namespace DictationFlow
