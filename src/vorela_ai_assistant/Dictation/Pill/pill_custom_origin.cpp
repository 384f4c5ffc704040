#include "Dictation/Pill/pill_custom_origin.h"

#include "Settings/dictation_user_settings.h"

#include "Foundation/executor.h"

#include <algorithm>
#include <cmath>

namespace vorela {

PillCustomOrigin::PillCustomOrigin(std::function<std::shared_ptr<DictationUserSettings>()> settings,
                                   const fdn::Logger& logger)
    : m_settings(std::move(settings))
    , m_logger(logger)
{
}

bool PillCustomOrigin::applyStored(const std::vector<double>& stored, const QRectF& primaryGeometry, qreal panelHeight)
{
    const auto decoded = DictationFlow::DictationPillStoredOrigin::decode(stored, primaryGeometry, panelHeight);
    if (decoded == m_origin)
        return false;
    m_origin = decoded;
    m_logger.info(QStringLiteral("Pill origin setting applied: ")
                  + (stored.size() == 2 && decoded ? QStringLiteral("%1, %2").arg(stored[0]).arg(stored[1])
                                                   : QStringLiteral("default")));
    return true;
}

QMap<QString, QString> PillCustomOrigin::keepDropped(QPointF origin, const QRectF& primaryGeometry, qreal panelHeight,
                                                     std::optional<quint32> screenId)
{
    // The stored form's coordinates, so the numbers match the setting.
    const auto stored = DictationFlow::DictationPillStoredOrigin::encode(origin, primaryGeometry, panelHeight);
    persist(stored);
    m_screenId = screenId;
    // Halves round away from zero: the analytics want whole points.
    const auto rounded = [](double value) { return QString::number(static_cast<long long>(std::round(value))); };
    return {{QStringLiteral("x"), rounded(stored.size() == 2 ? stored[0] : origin.x())},
            {QStringLiteral("y"), rounded(stored.size() == 2 ? stored[1] : origin.y())},
            {QStringLiteral("screen_id"), screenId ? QString::number(*screenId) : QStringLiteral("unknown")}};
}

void PillCustomOrigin::persist(std::vector<double> stored)
{
    auto settings = m_settings ? m_settings() : nullptr;
    if (!settings)
        return;
    auto setting = settings->pillOrigin;
    m_writeTask.chain(fdn::mainExecutor(), [setting, stored = std::move(stored)]() -> QCoro::Task<void> {
        // Stored, streamed to the pill-origin loop and persisted; an equal value does nothing.
        if (setting->value() != stored)
            co_await setting->set(stored);
    });
}

bool PillCustomOrigin::reset(DictationFlow::PillPositionResetSource source)
{
    if (!m_origin)
        return false;
    m_logger.info(QStringLiteral("Pill position reset requested (source=") + DictationFlow::rawValue(source)
                  + QStringLiteral(")"));
    persist(DictationFlow::DictationPillStoredOrigin::none);
    return true;
}

void PillCustomOrigin::discardIfStranded(const QList<PillScreen>& screens, QPointF probe)
{
    if (!m_origin || screens.isEmpty())
        return;
    for (const auto& candidate : screens) {
        if (candidate.frames.geometry.contains(probe)) {
            m_screenId = candidate.displayId;
            return;
        }
    }
    if (!m_screenId) {
        m_logger.info("Pill origin off-bounds with no known display; leaving it to the clamp");
        return;
    }
    const quint32 id = *m_screenId;
    if (std::any_of(screens.begin(), screens.end(), [id](const PillScreen& s) { return s.displayId == id; })) {
        m_logger.info(
            QStringLiteral("Pill origin off-bounds but display %1 is still attached; leaving it to the clamp").arg(id));
        return;
    }
    m_logger.info(QStringLiteral("Pill origin discarded: display %1 is no longer attached").arg(id));
    persist(DictationFlow::DictationPillStoredOrigin::none);
    m_screenId.reset();
}

} // namespace vorela
