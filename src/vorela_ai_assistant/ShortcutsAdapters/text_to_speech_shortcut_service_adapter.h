#pragma once
// The listening page's shortcut service over the signed-in user's seven listening shortcuts:
// every save goes through the same mediator queue as the shortcuts page and onboarding, a reset
// puts the playback shortcuts back at their defaults, and the recording flag reaches global
// shortcut delivery. Telemetry in the "shortcuts" area under the domain "tts_settings". Main thread.

#include "ShortcutsAdapters/shortcuts_shortcut_service_adapter.h"

#include "TextToSpeechFlow/text_to_speech_services.h"

namespace vorela {

class TextToSpeechShortcutServiceAdapter final : public TextToSpeechFlow::TextToSpeechShortcutServiceType
{
public:
    // The same services as the shortcuts page's adapter.
    using Dependencies = ShortcutsShortcutServiceAdapter::Dependencies;

    explicit TextToSpeechShortcutServiceAdapter(Dependencies dependencies);

    using Advisory = std::optional<TextToSpeechFlow::TextToSpeechAdvisory>;
    QCoro::Task<Advisory> updatePlayShortcut(ShortcutsKit::ShortcutSetting setting) override;
    QCoro::Task<Advisory> updatePauseShortcut(ShortcutsKit::ShortcutSetting setting) override;
    QCoro::Task<Advisory> updateScreenshotShortcut(ShortcutsKit::ShortcutSetting setting) override;
    QCoro::Task<Advisory> updateDecreaseSpeedShortcut(ShortcutsKit::ShortcutSetting setting) override;
    QCoro::Task<Advisory> updateIncreaseSpeedShortcut(ShortcutsKit::ShortcutSetting setting) override;
    QCoro::Task<Advisory> updateBackwardShortcut(ShortcutsKit::ShortcutSetting setting) override;
    QCoro::Task<Advisory> updateForwardShortcut(ShortcutsKit::ShortcutSetting setting) override;
    QCoro::Task<void> resetShortcutsToDefaults() override;
    void setRecordingActive(bool active) override;
    std::shared_ptr<ShortcutsKit::KeyCodeTransformer> keyLabels() const override { return m_dependencies.keyLabels; }
    std::shared_ptr<Platform::Keyboard::KeyboardLayer> keyboard() const override { return m_dependencies.keyboard; }

    // The shortcuts page's field of the same shortcut.
    static ShortcutsFlow::ShortcutsField shortcutsField(TextToSpeechFlow::TextToSpeechField field);

private:
    QCoro::Task<Advisory> save(TextToSpeechFlow::TextToSpeechField field, ShortcutsKit::ShortcutSetting setting);

    Dependencies m_dependencies;
};

} // namespace vorela
