#include "catalogue_voice.h"

#include "VMSNetworking/vms_api.h"

#include <QUrlQuery>

#include <cmath>
#include <limits>

namespace vorela::voices {

size_t CatalogueVoice::hashValue() const
{
    return qHash(m_record, 0);
}

QString CatalogueVoice::alternateVoiceID() const
{
    return m_record.provider.toLower() + u'-' + m_record.name.toLower() + u'-'
        + m_record.locale().bcp47Identifier().toLower();
}

voicekit::VoiceRepresentableSample CatalogueVoice::sample() const
{
    if (m_record.previews.isEmpty())
        return voicekit::VoiceRepresentableSample::missing();
    const QString code = vms::languageCode(m_record.locale().language());
    for (const vms::VMSVoicePreview& preview : m_record.previews) {
        if (vms::languageCode(preview.language.language) == code)
            return voicekit::VoiceRepresentableSample::remote(preview.url);
    }
    return voicekit::VoiceRepresentableSample::remote(m_record.previews.front().url);
}

std::optional<QUrl> CatalogueVoice::avatarURL(const QSizeF& size) const
{
    const auto fits = [](double value) {
        return std::isfinite(value) && std::trunc(value) >= double(std::numeric_limits<qint64>::min())
            && std::trunc(value) < double(std::numeric_limits<qint64>::max());
    };
    if (!fits(size.width()) || !fits(size.height()))
        return std::nullopt;
    return m_record.sizedAvatarURL(size.width(), size.height());
}

bool CatalogueVoice::hasVerifiedBadge() const
{
    return m_record.hasLabel(QStringLiteral("founder")) || m_record.hasLabel(QStringLiteral("partner"));
}

QCoro::Task<ListPublisher<QList<vms::VMSVoice>>> CatalogueStoreAdapter::voicesPublisher(VoiceDomain domain)
{
    auto store = m_store;
    auto wait = [store] { return store->onceInitialized(); };
    co_await m_main.isolated(std::move(wait));
    switch (domain) {
    case VoiceDomain::defaultDomain:
        co_return ListPublisher<QList<vms::VMSVoice>>::following(store->observable().voices);
    case VoiceDomain::featured:
        co_return ListPublisher<QList<vms::VMSVoice>>::following(store->observable().featuredVoices);
    case VoiceDomain::free:
        break;
    }
    co_return ListPublisher<QList<vms::VMSVoice>>::just({});
}

namespace {

template<typename Matches>
std::optional<vms::VMSVoice> firstVoice(const QList<vms::VMSVoice>& voices, Matches matches)
{
    for (const vms::VMSVoice& voice : voices) {
        if (matches(voice))
            return voice;
    }
    return std::nullopt;
}

} // namespace

vms::VMSVoice CatalogueStoreAdapter::defaultPremiumVoice() const
{
    const QList<vms::VMSVoice> voices = m_store->observable().voices.value();
    return voices.isEmpty() ? vms::VMSVoice::sample() : voices.front();
}

vms::VMSVoice CatalogueStoreAdapter::defaultBookSafeVoice() const
{
    const auto safe = firstVoice(m_store->observable().voices.value(), [](const vms::VMSVoice& voice) {
        return !voice.isRealPerson() && !voice.comesFromPersonalScope();
    });
    return safe ? *safe : vms::VMSVoice::sample();
}

std::optional<vms::VMSVoice> CatalogueStoreAdapter::celebrityVoice() const
{
    return firstVoice(m_store->observable().voices.value(),
                      [](const vms::VMSVoice& voice) { return voice.name == QStringLiteral("Ilvessa Tarrowin"); });
}

std::optional<vms::VMSVoice> CatalogueStoreAdapter::signatureVoice() const
{
    return firstVoice(m_store->observable().voices.value(),
                      [](const vms::VMSVoice& voice) { return voice.name == QStringLiteral("Brevard Harkavel"); });
}

QCoro::Task<vms::VMSVoice> CatalogueStoreAdapter::createPersonalVoice(vms::VMSCreateVoiceRequest request)
{
    auto store = m_store;
    auto work = [store, request = std::move(request)]() mutable {
        return store->createPersonalVoice(std::move(request));
    };
    vms::VMSVoice created = co_await m_main.isolated(std::move(work));
    co_return created;
}

QCoro::Task<vms::VMSVoice> CatalogueStoreAdapter::personalVoice(QString id) const
{
    auto store = m_store;
    auto find = [store, id]() -> std::optional<vms::VMSVoice> {
        const auto voices = store->voices();
        const auto personal = voices.constFind(vms::personalScope());
        if (personal == voices.constEnd())
            return std::nullopt;
        return firstVoice(*personal, [&id](const vms::VMSVoice& voice) { return voice.id == id; });
    };
    std::optional<vms::VMSVoice> found = co_await m_main.isolated(std::move(find));
    if (!found)
        throw VMSNetworking::URLError(VMSNetworking::URLError::Code::resourceUnavailable);
    vms::VMSVoice voice = *found;
    co_return voice;
}

QCoro::Task<vms::VMSVoice> CatalogueStoreAdapter::editPersonalVoice(QString id, vms::VMSEditVoiceRequest request)
{
    vms::VMSVoice voice = co_await personalVoice(std::move(id));
    auto store = m_store;
    auto work = [store, voice = std::move(voice), request = std::move(request)]() mutable {
        return store->editPersonalVoice(std::move(voice), std::move(request));
    };
    vms::VMSVoice edited = co_await m_main.isolated(std::move(work));
    co_return edited;
}

QCoro::Task<void> CatalogueStoreAdapter::removePersonalVoice(QString id)
{
    vms::VMSVoice voice = co_await personalVoice(std::move(id));
    auto store = m_store;
    auto work = [store, voice = std::move(voice)]() mutable { return store->removePersonalVoice(std::move(voice)); };
    co_await m_main.isolated(std::move(work));
}

} // namespace vorela::voices
