// The system's own voices, offered for free beside the catalogue's: the `free` part of the
// unified store and its default free voice. The system voices are espeak-ng's; their ids are
// "espeak-ng:" + the voice's identifier.
#pragma once

#include "VoiceStore/catalogue_voice.h"
#include "VoiceStore/store_voice.h"

#include "VMSCore/locale.h"
#include "VoiceKit/voice_providers.h"

#include <QHash>

#include <functional>
#include <memory>

namespace vorela::voices {

inline constexpr char16_t samplePromptPlaceholder[] = u"{{ name }}";
// "Hi, my name is {{ name }}. Welcome to Vorela!"
QString builtInSamplePrompt();

// One voice of the system synthesizer as the platform describes it.
struct SystemVoiceRecord
{
    QString identifier;
    QString name;
    QString language; // BCP-47 ("en-US")
    vms::VMSVoiceGender gender = vms::VMSVoiceGender::unspecified;
};

// The system synthesizer's voices. Any thread.
class SystemVoices
{
public:
    virtual ~SystemVoices() = default;
    // The system's preferred voice for a BCP-47 language, or none.
    virtual std::optional<SystemVoiceRecord> voiceForLanguage(const QString& language) const = 0;
    virtual std::optional<SystemVoiceRecord> voiceForIdentifier(const QString& identifier) const = 0;
    // The voice the synthesizer speaks when asked for none in particular.
    virtual SystemVoiceRecord defaultVoice() const = 0;
    // The identifier of the well-known American English voice.
    virtual QString alexIdentifier() const = 0;
};

// espeak-ng's voices, through the process's one espeak-ng owner. Without espeak-ng data it has no
// voice but a fixed default record.
std::shared_ptr<const SystemVoices> makeEspeakSystemVoices();

// A system voice as an entry of the voice lists; every property is fixed at creation.
class SystemVoice final : public StoreVoice
{
public:
    SystemVoice(const SystemVoiceRecord& record, QString sampleText);

    size_t hashValue() const override;
    QList<vms::VMSVoiceTag> tags() const override { return {}; }
    QString voiceID() const override { return m_id; }
    QString alternateVoiceID() const override { return m_id; }
    QString name() const override { return m_name; }
    QString provider() const override { return voicekit::systemVoiceProvider(); }
    vms::Locale locale() const override { return m_locale; }
    vms::VMSVoiceGender gender() const override { return m_gender; }
    voicekit::VoiceRepresentableSample sample() const override;
    std::optional<QString> description() const override { return std::nullopt; }
    std::optional<qint64> intrinsicWpm() const override { return std::nullopt; }
    std::optional<double> rating() const override { return std::nullopt; }
    std::optional<QUrl> avatarURL() const override { return std::nullopt; }
    std::optional<QUrl> avatarURL(const QSizeF&) const override { return std::nullopt; }
    bool isPremium() const override { return false; }
    bool isDownloadable() const override { return false; }
    bool isCloned() const override { return false; }
    bool isSafeForBooks() const override { return true; }
    bool hasVerifiedBadge() const override { return false; }
    bool isDownloaded() const override { return false; }
    bool supportsOffline() const override { return true; }

    const QString& sampleText() const { return m_sampleText; }

private:
    QString m_id;
    QString m_name;
    vms::Locale m_locale;
    vms::VMSVoiceGender m_gender;
    QString m_sampleText;
};

class FreeVoicesProvider final : public VoiceDomainProviding<VoiceList>,
                                 public voicekit::FreeVoiceDefaultsProviding<Voice>,
                                 public std::enable_shared_from_this<FreeVoicesProvider>
{
public:
    // Runs one job off the caller's thread.
    using Background = std::function<void(std::function<void()>)>;

    // Make it with std::make_shared. `samplePrompts` keys: a BCP-47 identifier, a language code
    // or "*". An empty `background` runs on the global thread pool.
    FreeVoicesProvider(QList<vms::Locale> locales, QHash<QString, QString> samplePrompts,
                       std::shared_ptr<const SystemVoices> system, Background background = {});

    const QList<vms::Locale>& locales() const { return m_locales; }

    // `free`: one list, listed in the background when called and kept for late subscribers;
    // empty when the provider is gone by then. The other parts: one empty list.
    QCoro::Task<ListPublisher<VoiceList>> voicesPublisher(VoiceDomain domain) override;
    // The well-known voice, else the one for "en-US", else the system's default; its sample is
    // the built-in prompt whatever the table says.
    Voice defaultFreeVoice() const override;

    // The template for the locale: its BCP-47 entry, its language's, "*", the built-in one.
    QString samplePromptTemplate(const vms::Locale& locale) const;
    // The system voice list, in locale order with the well-known voice last, each once.
    VoiceList listVoices() const;

private:
    QList<vms::Locale> m_locales;
    QHash<QString, QString> m_samplePrompts;
    std::shared_ptr<const SystemVoices> m_system;
    Background m_background;
};

} // namespace vorela::voices
