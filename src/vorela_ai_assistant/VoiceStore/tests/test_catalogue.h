// Catalogue records and a catalogue store double for the voice store's tests.
#pragma once

#include "VoiceStore/catalogue_voice.h"
#include "VoiceStore/free_voices_provider.h"
#include "VoiceStore/universal_voice_store.h"

#include "VMSNetworking/vms_api.h"

#include <QCoro/QCoroTask>

#include <coroutine>
#include <vector>

namespace vorela::voices::testing {

inline vms::VMSVoice catalogueVoice(const QString& id, const QString& locale = QStringLiteral("en_US"),
                                    bool withAvatar = true)
{
    vms::VMSVoice voice;
    voice.id = id;
    voice.provider = QStringLiteral("Acme");
    voice.name = id;
    voice.plainLocale = vms::PlainLocale(vms::Locale(locale));
    if (withAvatar)
        voice.avatarURL = QUrl(QStringLiteral("https://cdn.example/") + id + QStringLiteral(".webp"));
    return voice;
}

inline vms::VMSVoice withLabel(vms::VMSVoice voice, const QString& label)
{
    voice.tags.append(vms::VMSVoiceTag::fromRawValue(QStringLiteral("label:") + label));
    return voice;
}

inline vms::VMSVoice personal(vms::VMSVoice voice)
{
    voice.setComesFromPersonalScope(true);
    return voice;
}

// Initialised when told; records what the personal-voice calls were given.
class FakeCatalogueStore final : public CatalogueStore
{
public:
    vms::VMSStoreVoiceObservable& observable() override { return m_observable; }
    QHash<vms::VMSScope, QList<vms::VMSVoice>> voices() const override { return m_voices; }

    QCoro::Task<void> onceInitialized() override
    {
        if (!m_initialized)
            co_await Wait{this};
    }

    QCoro::Task<vms::VMSStore::RefreshOutcome> refreshPublicCatalogIfNeeded(double minimumInterval) override
    {
        refreshIntervals.push_back(minimumInterval);
        if (duringRefresh)
            duringRefresh();
        vms::VMSStore::RefreshOutcome outcome = refreshOutcome;
        co_return outcome;
    }

    QCoro::Task<vms::VMSVoice> createPersonalVoice(vms::VMSCreateVoiceRequest) override
    {
        ++createCalls;
        vms::VMSVoice created = personal(catalogueVoice(QStringLiteral("created")));
        co_return created;
    }

    QCoro::Task<vms::VMSVoice> editPersonalVoice(vms::VMSVoice voice, vms::VMSEditVoiceRequest) override
    {
        edited.push_back(voice);
        co_return voice;
    }

    QCoro::Task<void> removePersonalVoice(vms::VMSVoice voice) override
    {
        removed.push_back(voice);
        co_return;
    }

    // Sets a scope's list both in the dictionary and in the published lists.
    void setVoices(const QList<vms::VMSVoice>& list, const vms::VMSScope& scope)
    {
        m_voices.insert(scope, list);
        m_observable.setVoices(list, scope);
    }

    void finishInitializing()
    {
        m_initialized = true;
        auto waiters = std::exchange(m_waiters, {});
        for (auto handle : waiters)
            handle.resume();
    }

    vms::VMSStore::RefreshOutcome refreshOutcome = vms::VMSStore::RefreshOutcome::of(
        vms::VMSStore::RefreshOutcome::Case::unchanged);
    std::vector<double> refreshIntervals;
    std::function<void()> duringRefresh;
    int createCalls = 0;
    std::vector<vms::VMSVoice> edited;
    std::vector<vms::VMSVoice> removed;

private:
    struct Wait
    {
        FakeCatalogueStore* store;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { store->m_waiters.push_back(handle); }
        void await_resume() const noexcept {}
    };

    vms::VMSStoreVoiceObservable m_observable;
    QHash<vms::VMSScope, QList<vms::VMSVoice>> m_voices;
    bool m_initialized = false;
    std::vector<std::coroutine_handle<>> m_waiters;
};

inline const QString alexID = QStringLiteral("sys:alex");

// A system with a voice per language of `byLanguage` and, when `hasAlex`, the well-known voice.
class FakeSystemVoices final : public SystemVoices
{
public:
    QHash<QString, SystemVoiceRecord> byLanguage;
    bool hasAlex = true;

    static SystemVoiceRecord record(const QString& id, const QString& language,
                                    vms::VMSVoiceGender gender = vms::VMSVoiceGender::unspecified)
    {
        return SystemVoiceRecord{id, id.toUpper(), language, gender};
    }

    std::optional<SystemVoiceRecord> voiceForLanguage(const QString& language) const override
    {
        const auto found = byLanguage.constFind(language);
        return found == byLanguage.constEnd() ? std::nullopt : std::optional(*found);
    }
    std::optional<SystemVoiceRecord> voiceForIdentifier(const QString& identifier) const override
    {
        if (identifier == alexID && hasAlex)
            return record(alexID, QStringLiteral("en-US"), vms::VMSVoiceGender::male);
        return std::nullopt;
    }
    SystemVoiceRecord defaultVoice() const override
    {
        return record(QStringLiteral("sys:default"), QStringLiteral("en"));
    }
    QString alexIdentifier() const override { return alexID; }
};

// A store over `catalogue` (initialised with `main` and `featured`), the fake system voices and
// the given clock (null: the default one); it starts reading at once.
inline std::shared_ptr<UniversalVoiceStore> makeTestStore(const std::shared_ptr<FakeCatalogueStore>& catalogue,
                                                          const QList<vms::VMSVoice>& main,
                                                          const QList<vms::VMSVoice>& featured = {},
                                                          fdn::Clock* clock = nullptr)
{
    catalogue->setVoices(main, vms::VMSScope::defaultScope());
    catalogue->setVoices(featured, vms::VMSScope::recommended());
    catalogue->finishInitializing();
    UniversalVoiceStoreSetup setup;
    setup.makeCatalogueStore = [catalogue](std::shared_ptr<VMSNetworking::TokenProviding>) { return catalogue; };
    setup.systemVoices = std::make_shared<FakeSystemVoices>();
    setup.freeVoicesBackground = [](std::function<void()> job) { job(); };
    setup.clock = clock;
    setup.fallbackLocale = [] { return vms::Locale(QStringLiteral("en_US")); };
    return UniversalVoiceStore::create(std::move(setup));
}

} // namespace vorela::voices::testing
