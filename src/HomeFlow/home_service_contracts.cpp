#include "HomeFlow/home_service_contracts.h"

#include "Foundation/json.h"

namespace HomeFlow {

namespace {

QString kindText(HomeServiceError::Kind kind)
{
    switch (kind) {
    case HomeServiceError::Kind::fetchFailed:
        return QStringLiteral("fetch failed");
    case HomeServiceError::Kind::deleteFailed:
        return QStringLiteral("delete failed");
    case HomeServiceError::Kind::retryFailed:
        return QStringLiteral("retry failed");
    }
    return {};
}

} // namespace

HomeServiceError::HomeServiceError(Kind kind, QString underlying)
    : kind_(kind)
    , underlying_(std::move(underlying))
    , what_(localizedDescription().toUtf8())
{
}

QString HomeServiceError::localizedDescription() const
{
    return kindText(kind_) + QStringLiteral(": ") + underlying_;
}

QString HomeAnalyticsValue::stringValue() const
{
    return std::visit(
        [](const auto& v) -> QString {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, QString>) {
                return v;
            } else if constexpr (std::is_same_v<T, bool>) {
                return v ? QStringLiteral("true") : QStringLiteral("false");
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return QString::number(v);
            } else {
                QString text = fdn::formatJsonDouble(v);
                const bool plainNumber = std::isfinite(v) && !text.contains(u'.') && !text.contains(u'e');
                return plainNumber ? text + QStringLiteral(".0") : text;
            }
        },
        value);
}

HomeAnalyticsEvent HomeAnalyticsEvent::withTexts(QString name, const QMap<QString, QString>& properties)
{
    QMap<QString, HomeAnalyticsValue> values;
    for (auto it = properties.begin(); it != properties.end(); ++it)
        values.insert(it.key(), HomeAnalyticsValue::string(it.value()));
    return {std::move(name), std::move(values)};
}

QCoro::Task<QList<HomeDictationSession>> HomeTimelineServiceType::cachedSessions()
{
    co_return QList<HomeDictationSession>{};
}

QCoro::Task<HomeHistorySavingPreferences> HomeTimelineServiceType::historySavingPreferences()
{
    co_return HomeHistorySavingPreferences{true, true};
}

QCoro::Task<HomeTimelinePage> HomeTimelineServiceType::fetchFilteredTimeline(QString, HomeHistoryFilter,
                                                                             std::int64_t limit, std::int64_t offset)
{
    co_return co_await fetchTimeline(limit, offset);
}

QCoro::Task<HomeStats> HomeTimelineServiceType::allTimeStats()
{
    co_return HomeStats::zero();
}

QCoro::Task<QSet<QUuid>> HomeTimelineServiceType::deleteDictationSessions(QList<QUuid> ids)
{
    QSet<QUuid> failed;
    for (const QUuid& id : ids) {
        bool ok = true;
        try {
            co_await deleteDictationSession(id);
        } catch (const HomeServiceError&) {
            ok = false;
        }
        if (!ok)
            failed.insert(id);
    }
    co_return failed;
}

QCoro::Task<QSet<QUuid>> HomeTimelineServiceType::deleteTTSSessions(QList<QUuid> ids)
{
    QSet<QUuid> failed;
    for (const QUuid& id : ids) {
        bool ok = true;
        try {
            co_await deleteTTSSession(id, QString());
        } catch (const HomeServiceError&) {
            ok = false;
        }
        if (!ok)
            failed.insert(id);
    }
    co_return failed;
}

QCoro::Task<QList<HomeDictationSession>> HomeSessionServiceType::cachedSessions()
{
    co_return QList<HomeDictationSession>{};
}

} // namespace HomeFlow
