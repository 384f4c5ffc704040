#pragma once
// The appearance every token resolves against: forced by the saved mode, else the desktop's
// colour scheme, else the lightness of the palette's window colour. Main thread only.

#include <QObject>
#include <QString>
#include <QStringView>

#include <memory>
#include <optional>

namespace VRLDesignKit {

// What the desktop says, as far as it says anything.
struct DesktopAppearance
{
    std::optional<bool> prefersDark; // none: no preference or no answer
    std::optional<bool> animationsEnabled;
    friend bool operator==(const DesktopAppearance&, const DesktopAppearance&) = default;
};

class Appearance : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(bool dark READ isDark NOTIFY changed)
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY changed)

public:
    explicit Appearance(QObject* parent = nullptr);

    // An appearance that, in a GUI process, follows the application palette and the session
    // bus's desktop portal; a child of `parent`. The composition root makes the process's one.
    static Appearance* makeSystem(QObject* parent);

    QString name() const { return m_name; }
    bool isDark() const;
    bool reduceMotion() const { return m_desktop.animationsEnabled == false; }

    // The saved mode's raw text: "Light" or "Dark" force that appearance, "Auto" follows the
    // desktop; anything else changes nothing (the stored text is left as it is).
    void applySavedMode(QStringView raw);
    // none: follow the desktop.
    void setForcedDark(std::optional<bool> dark);
    std::optional<bool> forcedDark() const { return m_forcedDark; }

    void setDesktop(const DesktopAppearance& desktop);
    DesktopAppearance desktop() const { return m_desktop; }
    // The last resort when neither the mode nor the desktop decides.
    void setPaletteWindowLightness(int lightness);

Q_SIGNALS:
    void changed();

private:
    void update();

    std::optional<bool> m_forcedDark;
    DesktopAppearance m_desktop;
    int m_paletteLightness = 255;
    QString m_name;
    bool m_reduceMotion = false;
};

} // namespace VRLDesignKit
