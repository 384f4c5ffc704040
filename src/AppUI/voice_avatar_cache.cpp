#include "AppUI/voice_avatar_cache.h"

#include "Foundation/executor.h"
#include "Foundation/http.h"
#include "Foundation/task.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>

namespace AppUI {

namespace {

class CircularIconEngine final : public QIconEngine
{
public:
    using Draw = std::function<void(QPainter*, const QRectF&)>;
    explicit CircularIconEngine(Draw draw) : m_draw(std::move(draw)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath circle;
        circle.addEllipse(QRectF(rect));
        painter->setClipPath(circle);
        m_draw(painter, QRectF(rect));
        painter->restore();
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap out(size);
        out.fill(Qt::transparent);
        QPainter painter(&out);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return out;
    }
    QIconEngine* clone() const override { return new CircularIconEngine(m_draw); }

private:
    Draw m_draw;
};

QIcon placeholderIcon()
{
    return QIcon(new CircularIconEngine([](QPainter* painter, const QRectF& rect) {
        QColor grey(Qt::gray);
        grey.setAlphaF(0.3f);
        painter->fillRect(rect, grey);
    }));
}

} // namespace

QIcon circularAvatarIcon(const QImage& picture)
{
    return QIcon(new CircularIconEngine([picture](QPainter* painter, const QRectF& rect) {
        painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter->drawImage(rect, picture);
    }));
}

VoiceAvatarCache::VoiceAvatarCache(Downloader downloader)
    : m_downloader(std::move(downloader))
    , m_placeholder(placeholderIcon())
{
}

VoiceAvatarCache::~VoiceAvatarCache() = default;

VoiceAvatarCache::Downloader VoiceAvatarCache::defaultDownloader()
{
    return [](QUrl url) -> QCoro::Task<std::optional<QIcon>> {
        std::optional<fdn::HttpResponse> response;
        try {
            // Made for each download on the main thread, where it is used.
            fdn::HttpClient client;
            fdn::HttpRequest request;
            request.url = url;
            response = co_await client.send(std::move(request));
        } catch (...) {
            co_return std::nullopt;
        }
        if (!response->isSuccess())
            co_return std::nullopt;
        const QImage picture = QImage::fromData(response->body);
        if (picture.isNull())
            co_return std::nullopt;
        co_return circularAvatarIcon(picture);
    };
}

void VoiceAvatarCache::loadAvatar(const QString& voiceId, const QUrl& url, std::function<void()> completion)
{
    const auto known = m_sourceURLs.constFind(voiceId);
    if (known == m_sourceURLs.cend() || *known != url) {
        m_sourceURLs.insert(voiceId, url);
        m_cache.remove(voiceId);
        m_inFlightVoiceIds.remove(voiceId);
        m_completionHandlers.remove(voiceId);
    }
    if (m_cache.contains(voiceId))
        return;
    if (completion)
        m_completionHandlers[voiceId].push_back(std::move(completion));
    if (m_inFlightVoiceIds.contains(voiceId))
        return;
    m_inFlightVoiceIds.insert(voiceId);

    auto download = [alive = std::weak_ptr<bool>(m_alive), self = this, downloader = m_downloader, voiceId,
                     url]() -> QCoro::Task<void> {
        std::optional<QIcon> result = co_await downloader(url);
        if (alive.lock())
            self->complete(voiceId, url, std::move(result));
    };
    fdn::spawn(fdn::mainExecutor(), std::move(download));
}

void VoiceAvatarCache::prefetch(const QList<std::shared_ptr<const voicekit::VoiceRepresentable>>& voices)
{
    for (const auto& voice : voices) {
        if (!voice)
            continue;
        if (const auto url = voice->avatarURL(QSizeF(64, 64)))
            loadAvatar(voice->id(), *url);
    }
}

std::optional<QIcon> VoiceAvatarCache::avatar(const QString& voiceId) const
{
    const auto found = m_cache.constFind(voiceId);
    if (found == m_cache.cend())
        return std::nullopt;
    return *found;
}

void VoiceAvatarCache::complete(const QString& voiceId, const QUrl& url, std::optional<QIcon> result)
{
    if (m_sourceURLs.value(voiceId) != url)
        return;
    m_inFlightVoiceIds.remove(voiceId);
    if (result)
        m_cache.insert(voiceId, *result);
    ++m_revision;
    const std::vector<std::function<void()>> handlers = m_completionHandlers.take(voiceId);
    for (const auto& handler : handlers)
        handler();
}

} // namespace AppUI
