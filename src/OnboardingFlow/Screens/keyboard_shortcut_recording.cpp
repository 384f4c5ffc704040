// What a shortcut step records through when its host gives no recorder of its own: the
// application's shortcut recorder with its keyboard grab on this session's keyboard.
#include "OnboardingFlow/onboarding_resources.h"
#include "OnboardingFlow/onboarding_services.h"

#include "Platform/Keyboard/desktop_shortcut_settings.h"
#include "ShortcutsKit/shortcut_recorder.h"

#include "Foundation/executor.h"
#include "Foundation/follow.h"
#include "Foundation/task.h"

#include <memory>

namespace OnboardingFlow {
namespace {

enum class RecordedField { shortcut };

class KeyboardShortcutRecording final : public OnboardingShortcutRecording
{
public:
    explicit KeyboardShortcutRecording(ShortcutsKit::ShortcutRecorderPlatform platform)
        : m_recorder(std::make_unique<ShortcutsKit::ShortcutRecorder<RecordedField>>(std::move(platform)))
    {
        std::weak_ptr<KeyboardShortcutRecording*> alive = m_alive;
        m_recorder->setOnCancelled([alive] {
            if (const auto self = alive.lock(); self && (*self)->onCancelled)
                (*self)->onCancelled();
        });
        m_recorder->setOnRecordingActiveChanged([alive](bool active) {
            if (const auto self = alive.lock(); self && (*self)->onRecordingActiveChanged)
                (*self)->onRecordingActiveChanged(active);
        });
        m_combos = fdn::followWhileAlive(fdn::mainExecutor(), alive, m_recorder->combos(),
                                         [](KeyboardShortcutRecording* self, const auto& pair) {
            if (self->onCombo)
                self->onCombo(pair.second);
        });
    }

    ~KeyboardShortcutRecording() override
    {
        m_alive.reset();
        m_combos.cancel();
        // Ends the keyboard grab of a recording still running.
        m_recorder->stopRecording();
    }

    void startRecording(bool allowsModifierOnly) override
    {
        m_recorder->startRecording(RecordedField::shortcut, allowsModifierOnly);
    }
    void stopRecording() override { m_recorder->stopRecording(); }
    bool isRecording() const override { return m_recorder->isRecording(); }

private:
    std::shared_ptr<KeyboardShortcutRecording*> m_alive = std::make_shared<KeyboardShortcutRecording*>(this);
    std::unique_ptr<ShortcutsKit::ShortcutRecorder<RecordedField>> m_recorder;
    fdn::TaskHandle<void> m_combos;
};

} // namespace

std::unique_ptr<OnboardingShortcutRecording> makeKeyboardShortcutRecording(
    ShortcutsKit::ShortcutRecorderPlatform platform)
{
    return std::make_unique<KeyboardShortcutRecording>(std::move(platform));
}

QString OnboardingShortcutService::bindAdvice(const ShortcutsKit::KeyComboPtr& combo, const QString& adviceKey)
{
    if (!sessionKeys().unbound(combo))
        return {};
    return localizedFormat(adviceKey, {Platform::Keyboard::shortcutSettingsPlace(Platform::Keyboard::desktopOf())});
}

std::unique_ptr<OnboardingShortcutRecording> OnboardingShortcutService::makeRecording()
{
    return makeKeyboardShortcutRecording(ShortcutsKit::ShortcutRecorderPlatform::system());
}

} // namespace OnboardingFlow
