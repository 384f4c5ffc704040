#include "Composition/mini_player_registrations.h"
#include "Composition/voice_store_registrations.h"

#include "Playback/audio_service.h"
#include "ReadAloud/Panels/panel_geometry.h"
#include "ReadAloud/Panels/voice_menu_sections.h"
#include "ReadAloudAdapters/text_to_speech_voice_lists.h"
#include "VoiceStore/universal_voice_store.h"

#include <QLocale>
#include <QScreen>

namespace vorela {

namespace {

// The voice lists of one mini player view, from the voice store: read when the view is made and
// again after catalogue changes (a burst during a read leads to one more read), until the view
// goes.
class MiniPlayerVoiceSource : public std::enable_shared_from_this<MiniPlayerVoiceSource>
{
public:
    explicit MiniPlayerVoiceSource(std::shared_ptr<voices::UniversalVoiceStore> store) : m_store(std::move(store)) {}
    ~MiniPlayerVoiceSource() { m_load.cancel(); }

    void start()
    {
        std::weak_ptr<MiniPlayerVoiceSource> weak = weak_from_this();
        m_changes = m_store->changesPublisher()([weak] {
            if (auto self = weak.lock())
                self->reload();
        });
        reload();
    }
    const TextToSpeechVoiceLists& lists() const { return m_lists; }
    voices::UniversalVoiceStore& store() const { return *m_store; }

private:
    void reload()
    {
        if (m_loading) {
            m_pending = true;
            return;
        }
        m_loading = true;
        std::weak_ptr<MiniPlayerVoiceSource> weak = weak_from_this();
        std::shared_ptr<voices::UniversalVoiceStore> store = m_store;
        m_load = fdn::spawn([weak, store]() -> QCoro::Task<void> {
            TextToSpeechVoiceLists lists = co_await TextToSpeechVoiceLists::fromStore(store);
            auto self = weak.lock();
            if (!self)
                co_return;
            self->m_lists = std::move(lists);
            self->m_loading = false;
            if (std::exchange(self->m_pending, false))
                self->reload();
        });
    }

    std::shared_ptr<voices::UniversalVoiceStore> m_store;
    TextToSpeechVoiceLists m_lists;
    fdn::TaskHandle<void> m_load;
    fdn::Subscription m_changes;
    bool m_loading = false;
    bool m_pending = false;
};

} // namespace

void fillMiniPlayerVoices(readaloud::MiniPlayerVoices& voices, fdn::ServiceContainer& services,
                          std::shared_ptr<playback::AudioServiceProtocol> audio, InteractorMiniPlayerControls& controls)
{
    auto source = std::make_shared<MiniPlayerVoiceSource>(services.resolve(voiceStoreKey));
    source->start();
    voices.sections = [source, audio](const QString& currentVoiceId) {
        const TextToSpeechVoiceLists& lists = source->lists();
        std::optional<QSet<QString>> offline;
        if (audio->synthesisMode() == playback::SynthesisMode::localInference)
            offline = TextToSpeechVoiceLists::onDevicePlayableVoiceIds(lists);
        std::optional<double> maxMenuHeight;
        if (QScreen* screen = readaloud::mainScreen())
            maxMenuHeight = 0.8 * screen->availableGeometry().height();
        return readaloud::makeVoiceMenuSections(lists.featured, lists.defaultVoices, lists.free, currentVoiceId,
                                                offline,
                                                readaloud::preferredLanguageCodes(QLocale::system().uiLanguages()),
                                                maxMenuHeight, vms::Locale(QLocale().name()));
    };
    voices.changeToListedVoice = [source, controls = &controls](const QString& voiceId) {
        voicekit::VoiceRef voice = source->lists().voice(voiceId);
        if (!voice)
            return false;
        controls->changeVoice(std::move(voice));
        return true;
    };
    voices.refreshCatalog = [source] { source->store().refreshCatalog(); };
}

} // namespace vorela
