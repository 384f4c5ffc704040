#include "VRLDesignKit/appearance.h"

#include "VRLDesignKit/desktop_appearance_portal.h"
#include "VRLDesignKit/token.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QEvent>
#include <QPalette>

namespace VRLDesignKit {
namespace {

// Follows the lightness of the application palette's window colour.
class PaletteFollower : public QObject
{
public:
    explicit PaletteFollower(Appearance& appearance) : QObject(&appearance), m_appearance(appearance)
    {
        follow();
        QCoreApplication::instance()->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange)
            follow();
        return false;
    }

private:
    void follow()
    {
        m_appearance.setPaletteWindowLightness(QGuiApplication::palette().color(QPalette::Window).lightness());
    }

    Appearance& m_appearance;
};

} // namespace

Appearance::Appearance(QObject* parent) : QObject(parent)
{
    update();
}

Appearance* Appearance::makeSystem(QObject* parent)
{
    auto* appearance = new Appearance(parent);
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        new PaletteFollower(*appearance);
        auto* portal = new DesktopAppearancePortal(QDBusConnection::sessionBus(), *appearance);
        portal->start();
    }
    return appearance;
}

bool Appearance::isDark() const
{
    return !isLightAppearance(m_name);
}

void Appearance::applySavedMode(QStringView raw)
{
    if (raw == u"Light")
        setForcedDark(false);
    else if (raw == u"Dark")
        setForcedDark(true);
    else if (raw == u"Auto")
        setForcedDark(std::nullopt);
}

void Appearance::setForcedDark(std::optional<bool> dark)
{
    m_forcedDark = dark;
    update();
}

void Appearance::setDesktop(const DesktopAppearance& desktop)
{
    m_desktop = desktop;
    update();
}

void Appearance::setPaletteWindowLightness(int lightness)
{
    m_paletteLightness = lightness;
    update();
}

void Appearance::update()
{
    bool dark = m_paletteLightness < 128;
    if (m_forcedDark)
        dark = *m_forcedDark;
    else if (m_desktop.prefersDark)
        dark = *m_desktop.prefersDark;
    const QString name = QString::fromUtf16(dark ? AppearanceName::dark : AppearanceName::light);
    const bool reduce = reduceMotion();
    if (name == m_name && reduce == m_reduceMotion)
        return;
    m_name = name;
    m_reduceMotion = reduce;
    Q_EMIT changed();
}

} // namespace VRLDesignKit
