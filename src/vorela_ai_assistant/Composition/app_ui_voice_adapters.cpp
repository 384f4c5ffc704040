#include "Composition/app_ui_adapters.h"

#include "VoiceStore/universal_voice_store.h"

#include "VMSCore/locale.h"

#include "Foundation/executor.h"

#include <QLocale>

namespace vorela {

AppUI::AppVoice makeAppVoice(const voicekit::VoiceRepresentable& voice, bool isSystemVoice)
{
    const vms::Locale locale = voice.locale();
    AppUI::AppVoice out;
    out.id = voice.id();
    out.name = voice.name();
    out.subtitle = locale.regionCode().isEmpty() ? QString() : locale.nativeRegionDisplayName();
    out.avatarURL = voice.avatarURL();
    out.previewURL = voice.sample().remoteURL();
    out.isVerified = voice.hasVerifiedBadge();
    out.isPremium = voice.isPremium();
    out.languageCode = locale.languageCode().isEmpty() ? locale.identifier().left(2) : locale.languageCode();
    out.languageDisplayName = vms::Locale(out.languageCode).languageDisplayName(vms::Locale(QLocale().name()));
    out.isSystemVoice = isSystemVoice;
    return out;
}

std::shared_ptr<VoiceProvidingAdapter> VoiceProvidingAdapter::create(std::shared_ptr<voices::UniversalVoiceStore> store)
{
    auto adapter = std::make_shared<VoiceProvidingAdapter>(Passkey{}, std::move(store));
    std::weak_ptr<VoiceProvidingAdapter> weak = adapter;
    adapter->m_cancellable = adapter->m_store->voicesDidChangePublisher()([weak] {
        fdn::mainExecutor().post([weak] {
            if (auto self = weak.lock())
                self->reload();
        });
    });
    return adapter;
}

VoiceProvidingAdapter::VoiceProvidingAdapter(Passkey, std::shared_ptr<voices::UniversalVoiceStore> store)
    : m_store(std::move(store))
    , m_voices(AppUI::AppVoice::sampleVoices())
{
}

fdn::Subscription VoiceProvidingAdapter::onVoices(AppUI::Sink<QList<AppUI::AppVoice>> sink)
{
    sink(m_voices);
    return m_voicesSubject.subscribe(std::move(sink));
}

fdn::Subscription VoiceProvidingAdapter::onFeaturedVoices(AppUI::Sink<QList<AppUI::AppVoice>> sink)
{
    sink(m_featuredVoices);
    return m_featuredSubject.subscribe(std::move(sink));
}

void VoiceProvidingAdapter::reload()
{
    const voices::VoiceList main = m_store->storedVoices(voices::VoiceDomain::defaultDomain);
    if (main.isEmpty())
        return;
    QList<AppUI::AppVoice> all;
    for (const auto& voice : main)
        all.append(makeAppVoice(*voice, false));
    for (const auto& voice : m_store->storedVoices(voices::VoiceDomain::free))
        all.append(makeAppVoice(*voice, true));
    m_voices = all;
    m_voicesSubject.send(all);

    QList<AppUI::AppVoice> featured;
    for (const auto& voice : m_store->storedVoices(voices::VoiceDomain::featured))
        featured.append(makeAppVoice(*voice, false));
    m_featuredVoices = featured;
    m_featuredSubject.send(featured);
}

} // namespace vorela
