#pragma once
// The ten shortcuts and the words-per-minute flag the shortcuts page shows. The application
// keeps it filled from the user's stored settings; the page's view model writes a change at once
// while the service stores it. A setter notifies only when the value differs. Main thread.

#include "ShortcutsFlow/shortcuts_flow_types.h"

#include <QObject>

#include <array>

namespace ShortcutsFlow {

class ShortcutsSettingsState final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool showSpeedAsWPM READ showSpeedAsWPM WRITE setShowSpeedAsWPM NOTIFY showSpeedAsWPMChanged)

public:
    explicit ShortcutsSettingsState(QObject* parent = nullptr);

    // The placeholders shown until the stored values arrive.
    static ShortcutsKit::ShortcutSetting defaultSetting(ShortcutsField field);

    const ShortcutsKit::ShortcutSetting& setting(ShortcutsField field) const;
    void setSetting(ShortcutsField field, const ShortcutsKit::ShortcutSetting& setting);

    const ShortcutsKit::ShortcutSetting& holdToDictateShortcut() const { return setting(ShortcutsField::holdToDict); }
    const ShortcutsKit::ShortcutSetting& handsFreeShortcut() const { return setting(ShortcutsField::handsFree); }
    const ShortcutsKit::ShortcutSetting& pasteLastTranscriptShortcut() const
    {
        return setting(ShortcutsField::pasteLastTranscript);
    }
    const ShortcutsKit::ShortcutSetting& playShortcut() const { return setting(ShortcutsField::play); }
    const ShortcutsKit::ShortcutSetting& pauseShortcut() const { return setting(ShortcutsField::pause); }
    const ShortcutsKit::ShortcutSetting& screenshotShortcut() const { return setting(ShortcutsField::screenshot); }
    const ShortcutsKit::ShortcutSetting& decreaseSpeedShortcut() const
    {
        return setting(ShortcutsField::decreaseSpeed);
    }
    const ShortcutsKit::ShortcutSetting& increaseSpeedShortcut() const
    {
        return setting(ShortcutsField::increaseSpeed);
    }
    const ShortcutsKit::ShortcutSetting& backwardShortcut() const { return setting(ShortcutsField::backward); }
    const ShortcutsKit::ShortcutSetting& forwardShortcut() const { return setting(ShortcutsField::forward); }
    bool showSpeedAsWPM() const { return m_showSpeedAsWPM; }

    void setHoldToDictateShortcut(const ShortcutsKit::ShortcutSetting& s) { setSetting(ShortcutsField::holdToDict, s); }
    void setHandsFreeShortcut(const ShortcutsKit::ShortcutSetting& s) { setSetting(ShortcutsField::handsFree, s); }
    void setPasteLastTranscriptShortcut(const ShortcutsKit::ShortcutSetting& s)
    {
        setSetting(ShortcutsField::pasteLastTranscript, s);
    }
    void setPlayShortcut(const ShortcutsKit::ShortcutSetting& s) { setSetting(ShortcutsField::play, s); }
    void setPauseShortcut(const ShortcutsKit::ShortcutSetting& s) { setSetting(ShortcutsField::pause, s); }
    void setScreenshotShortcut(const ShortcutsKit::ShortcutSetting& s) { setSetting(ShortcutsField::screenshot, s); }
    void setDecreaseSpeedShortcut(const ShortcutsKit::ShortcutSetting& s)
    {
        setSetting(ShortcutsField::decreaseSpeed, s);
    }
    void setIncreaseSpeedShortcut(const ShortcutsKit::ShortcutSetting& s)
    {
        setSetting(ShortcutsField::increaseSpeed, s);
    }
    void setBackwardShortcut(const ShortcutsKit::ShortcutSetting& s) { setSetting(ShortcutsField::backward, s); }
    void setForwardShortcut(const ShortcutsKit::ShortcutSetting& s) { setSetting(ShortcutsField::forward, s); }
    void setShowSpeedAsWPM(bool show);

Q_SIGNALS:
    // One signal for every shortcut, naming the field; views refresh only that row.
    void settingChanged(ShortcutsField field);
    void showSpeedAsWPMChanged();

private:
    std::array<ShortcutsKit::ShortcutSetting, allShortcutsFields.size()> m_settings;
    bool m_showSpeedAsWPM = false;
};

} // namespace ShortcutsFlow
