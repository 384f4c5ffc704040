#include "HomeFlow/home_view_model_p.h"

#include "Foundation/user_perceived_characters.h"

namespace HomeFlow::detail {

QString describe(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const HomeServiceError& error) {
        return error.localizedDescription();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

QString failedLine(const char* operation, const std::exception_ptr& failure)
{
    return QString::fromLatin1(operation) + QStringLiteral(" failed: ") + describe(failure);
}

qsizetype graphemeCount(const QString& text)
{
    return fdn::userPerceivedCharacterCount(text);
}

std::int64_t ageSeconds(const QDateTime& startedAt, const QDateTime& now)
{
    const qint64 ms = startedAt.msecsTo(now);
    return ms > 0 ? ms / 1000 : 0;
}

QString dictationItemId(const QUuid& id)
{
    return uuidText(id);
}

QString listeningItemId(const QUuid& id)
{
    return QStringLiteral("tts-") + uuidText(id);
}

void send(HomeAnalyticsService* service, HomeAnalyticEvent event, QMap<QString, HomeAnalyticsValue> properties)
{
    if (service)
        service->track(HomeAnalyticsEvent(eventName(event), std::move(properties)));
}

bool mayReadFile(const HomeContainmentCheck& isInsideStorage, const QUrl& url)
{
    if (!url.isLocalFile() || !isInsideStorage)
        return false;
    return isInsideStorage(url.toLocalFile());
}

} // namespace HomeFlow::detail
