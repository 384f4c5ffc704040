#pragma once
// The place the user dragged the pill to: the origin read from "dictation.pillOrigin" (converted
// from its stored form), the display it was dropped on, the writes of the setting in order, and
// the discard of an origin whose display is gone. Main thread.

#include "Dictation/Pill/dictation_pill_platform.h"

#include "DictationFlow/pill_position_bounds.h"

#include "Foundation/log.h"
#include "Foundation/task.h"

#include <QList>
#include <QMap>
#include <QPointF>
#include <QRectF>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vorela {

class DictationUserSettings;

class PillCustomOrigin
{
public:
    // `settings` may answer none (nothing is stored then); lines go to `logger`.
    PillCustomOrigin(std::function<std::shared_ptr<DictationUserSettings>()> settings, const fdn::Logger& logger);

    const std::optional<QPointF>& origin() const { return m_origin; }
    const std::optional<quint32>& screenId() const { return m_screenId; }

    // The setting's value: true when it changed the origin (none for an empty or corrupt value).
    bool applyStored(const std::vector<double>& stored, const QRectF& primaryGeometry, qreal panelHeight);
    // A drop at `origin` on the display `screenId`.
    void setDropped(QPointF origin) { m_origin = origin; }
    void setScreenId(std::optional<quint32> screenId) { m_screenId = screenId; }
    // Writes the stored form after the writes before it; an equal value writes nothing.
    void persist(std::vector<double> stored);
    // The dropped `origin`, now on the display `screenId`, persisted in its stored form; answers
    // the drop's analytics properties: the stored coordinates rounded, and the display.
    QMap<QString, QString> keepDropped(QPointF origin, const QRectF& primaryGeometry, qreal panelHeight,
                                       std::optional<quint32> screenId);
    // Clears the setting; false (and nothing logged) without an origin.
    bool reset(DictationFlow::PillPositionResetSource source);
    // The origin's probe is on none of `screens`: the origin goes when its display is gone, and
    // stays for the clamp while that display is attached or unknown. On a screen, its display is
    // noted.
    void discardIfStranded(const QList<PillScreen>& screens, QPointF probe);

private:
    std::function<std::shared_ptr<DictationUserSettings>()> m_settings;
    const fdn::Logger& m_logger;
    std::optional<QPointF> m_origin;
    std::optional<quint32> m_screenId;
    fdn::TaskSlot m_writeTask;
};

} // namespace vorela
