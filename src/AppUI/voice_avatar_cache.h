#pragma once
// The small round portrait of each catalogue voice, by voice id, for the menus and rows that list
// voices: downloaded once per voice, drawn as a 16 × 16 circle at any scale, with a grey
// placeholder circle until it has come. Main thread only; entries are never evicted.

#include "VoiceKit/voice_representable.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace AppUI {

class VoiceAvatarCache
{
public:
    // The picture at a URL, none on any failure; it never throws.
    using Downloader = std::function<QCoro::Task<std::optional<QIcon>>(QUrl url)>;

    static constexpr int avatarSize = 16;

    explicit VoiceAvatarCache(Downloader downloader);
    ~VoiceAvatarCache();
    VoiceAvatarCache(const VoiceAvatarCache&) = delete;
    VoiceAvatarCache& operator=(const VoiceAvatarCache&) = delete;

    // Fetches over HTTP and answers a round 16 × 16 icon of the picture.
    static Downloader defaultDownloader();

    // Makes sure the avatar at `url` is cached or coming; `completion` runs once the download
    // ends (also when it failed). A new URL for the voice drops the old one's callbacks; a voice
    // already cached returns at once without calling `completion`.
    void loadAvatar(const QString& voiceId, const QUrl& url, std::function<void()> completion = {});
    // Loads the 64 × 64 avatar of every voice that has one, without callbacks.
    void prefetch(const QList<std::shared_ptr<const voicekit::VoiceRepresentable>>& voices);

    std::optional<QIcon> avatar(const QString& voiceId) const;
    const QIcon& placeholder() const { return m_placeholder; }
    // One more for every download that finished for the URL still wanted.
    int revision() const { return m_revision; }
    bool isDownloading(const QString& voiceId) const { return m_inFlightVoiceIds.contains(voiceId); }

private:
    void complete(const QString& voiceId, const QUrl& url, std::optional<QIcon> result);

    QHash<QString, QIcon> m_cache;
    QHash<QString, QUrl> m_sourceURLs;
    QSet<QString> m_inFlightVoiceIds;
    QHash<QString, std::vector<std::function<void()>>> m_completionHandlers;
    Downloader m_downloader;
    int m_revision = 0;
    QIcon m_placeholder;
    // Downloads apply their result only while the cache lives.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// An icon that clips `picture` to the circle inscribed in its bounds, drawn anew at each size.
QIcon circularAvatarIcon(const QImage& picture);

} // namespace AppUI
