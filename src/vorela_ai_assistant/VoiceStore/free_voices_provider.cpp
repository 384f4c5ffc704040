#include "free_voices_provider.h"
#include "Foundation/thread_pool.h"

#include <QSet>

namespace vorela::voices {

QString builtInSamplePrompt()
{
    return QStringLiteral("Hi, my name is {{ name }}. Welcome to Vorela!");
}

SystemVoice::SystemVoice(const SystemVoiceRecord& record, QString sampleText)
    : m_id(record.identifier)
    , m_name(record.name)
    , m_locale(record.language)
    , m_gender(record.gender)
    , m_sampleText(std::move(sampleText))
{
}

voicekit::VoiceRepresentableSample SystemVoice::sample() const
{
    return voicekit::VoiceRepresentableSample::text(m_sampleText);
}

size_t SystemVoice::hashValue() const
{
    // Every stored property in declaration order; the fixed ones are constants.
    size_t seed = qHashMulti(0, m_id, m_name, m_locale, fdn::rawValue(m_gender), m_sampleText);
    return qHashMulti(seed, false /* avatar */, 0 /* tags */, false, false, false, false, false, false, true, false,
                      false, false, false, true);
}

FreeVoicesProvider::FreeVoicesProvider(QList<vms::Locale> locales, QHash<QString, QString> samplePrompts,
                                       std::shared_ptr<const SystemVoices> system, Background background)
    : m_locales(std::move(locales))
    , m_samplePrompts(std::move(samplePrompts))
    , m_system(std::move(system))
    , m_background(std::move(background))
{
    if (!m_background) {
        m_background = [](std::function<void()> job) { fdn::startInThreadPool(std::move(job)); };
    }
}

QString FreeVoicesProvider::samplePromptTemplate(const vms::Locale& locale) const
{
    const auto tagged = m_samplePrompts.constFind(locale.bcp47Identifier());
    if (tagged != m_samplePrompts.constEnd())
        return *tagged;
    const auto language = m_samplePrompts.constFind(vms::languageCode(locale.language()));
    if (language != m_samplePrompts.constEnd())
        return *language;
    const auto any = m_samplePrompts.constFind(QStringLiteral("*"));
    if (any != m_samplePrompts.constEnd())
        return *any;
    return builtInSamplePrompt();
}

VoiceList FreeVoicesProvider::listVoices() const
{
    QList<SystemVoiceRecord> records;
    for (const vms::Locale& locale : m_locales) {
        if (auto record = m_system->voiceForLanguage(locale.bcp47Identifier()))
            records.append(*record);
    }
    if (auto alex = m_system->voiceForIdentifier(m_system->alexIdentifier()))
        records.append(*alex);

    VoiceList voices;
    QSet<QString> seen;
    for (const SystemVoiceRecord& record : records) {
        if (seen.contains(record.identifier))
            continue;
        seen.insert(record.identifier);
        QString text = samplePromptTemplate(vms::Locale(record.language));
        text.replace(QString::fromUtf16(samplePromptPlaceholder), record.name);
        voices.append(std::make_shared<const SystemVoice>(record, std::move(text)));
    }
    return voices;
}

QCoro::Task<ListPublisher<VoiceList>> FreeVoicesProvider::voicesPublisher(VoiceDomain domain)
{
    if (domain != VoiceDomain::free)
        co_return ListPublisher<VoiceList>::just({});
    OneShotPublisher<VoiceList> listing;
    m_background([listing, weak = weak_from_this()]() mutable {
        const auto self = weak.lock();
        listing.fulfil(self ? self->listVoices() : VoiceList());
    });
    co_return listing.publisher();
}

Voice FreeVoicesProvider::defaultFreeVoice() const
{
    std::optional<SystemVoiceRecord> record = m_system->voiceForIdentifier(m_system->alexIdentifier());
    if (!record)
        record = m_system->voiceForLanguage(QStringLiteral("en-US"));
    if (!record)
        record = m_system->defaultVoice();
    return std::make_shared<const SystemVoice>(
        *record, QStringLiteral("Hi, my name is ") + record->name + QStringLiteral(". Welcome to Vorela!"));
}

} // namespace vorela::voices
