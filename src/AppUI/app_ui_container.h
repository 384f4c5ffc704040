#pragma once
// The one keyed container feature screens obtain application services from. The application
// registers a factory per entry at launch; every resolution runs the factory again (no caching).
// An entry never registered stops the process on its first resolution. Main thread only.

#include "AppUI/service_contracts.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <type_traits>

namespace AppUI {

template<typename Contract>
struct UIContainerEntry
{
    const char* key;
};

class UIContainer
{
public:
    UIContainer();
    UIContainer(const UIContainer&) = delete;
    UIContainer& operator=(const UIContainer&) = delete;

    static constexpr UIContainerEntry<AudioPlaying> audioService{"audioService"};
    static constexpr UIContainerEntry<AccessibilityPermitting> accessibilityMonitor{"accessibilityMonitor"};
    static constexpr UIContainerEntry<BrowserPermissionsProviding> browserPermissionService{"browserPermissionService"};
    static constexpr UIContainerEntry<MicrophonePermitting> microphoneRecorder{"microphoneRecorder"};
    static constexpr UIContainerEntry<DictationDriving> dictationOrchestrator{"dictationOrchestrator"};
    static constexpr UIContainerEntry<UIPreferencing> preferences{"preferences"};
    static constexpr UIContainerEntry<UserAccountProviding> userAccount{"userAccount"};
    static constexpr UIContainerEntry<PlaybackCommanding> playbackCommander{"playbackCommander"};
    static constexpr UIContainerEntry<ScreenshotPermitting> screenshotPermission{"screenshotPermission"};
    static constexpr UIContainerEntry<VoiceProviding> voiceProvider{"voiceProvider"};

    // Replaces the entry's factory.
    template<typename C>
    void registerFactory(const UIContainerEntry<C>& entry,
                         std::type_identity_t<std::function<std::shared_ptr<C>()>> factory)
    {
        auto erased = [factory = std::move(factory)]() -> std::shared_ptr<void> { return factory(); };
        registerErased(QString::fromLatin1(entry.key), std::move(erased));
    }

    template<typename C>
    std::shared_ptr<C> resolve(const UIContainerEntry<C>& entry)
    {
        return std::static_pointer_cast<C>(resolveErased(QString::fromLatin1(entry.key)));
    }

    bool isRegistered(const QString& key) const;

private:
    using Factory = std::function<std::shared_ptr<void>()>;
    void registerErased(const QString& key, Factory factory);
    std::shared_ptr<void> resolveErased(const QString& key);

    QHash<QString, Factory> m_factories;
};

// A field resolved from the container when its owner is built.
template<typename C>
class UIInjected
{
public:
    UIInjected(const UIContainerEntry<C>& entry, UIContainer& container) : m_value(container.resolve(entry)) {}
    C* operator->() const { return m_value.get(); }
    C& operator*() const { return *m_value; }
    const std::shared_ptr<C>& get() const { return m_value; }

private:
    std::shared_ptr<C> m_value;
};

} // namespace AppUI
