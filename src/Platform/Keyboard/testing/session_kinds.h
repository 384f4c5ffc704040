// The sessions that a text naming a shortcut's keys tells apart, for tables of cases: X11 (the
// combination's own keys), KDE where the user gave the shortcut other keys in the desktop's
// settings (Meta+Shift+A on key code 0, shown "Shift Super A"), and sway and GNOME, where no key
// sets it off and the text names the command to bind instead.
#pragma once

#include "Platform/Keyboard/fake_keyboard_layer.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <initializer_list>
#include <memory>

namespace Platform::Keyboard::testing {

struct SessionKind
{
    const char* name;
    // As XDG_CURRENT_DESKTOP says it.
    const char* desktop;
    // No keyboard layer is asked on X11: the combinations' own keys are shown.
    bool keyboard;
    SessionTrigger trigger;
};

inline const SessionKind x11Session{"X11", "", false, {}};
inline const SessionKind kdeReboundSession{"KDE, the user gave the shortcut other keys",
                                           "KDE",
                                           true,
                                           {SessionTrigger::Kind::desktopKeys, Combination{0, 0x300}, "Meta+Shift+A"}};
inline const SessionKind swaySession{
    "sway, no global shortcuts", "sway", true, {SessionTrigger::Kind::none, std::nullopt, {}}};
inline const SessionKind gnomeSession{
    "GNOME, no global shortcuts", "GNOME", true, {SessionTrigger::Kind::none, std::nullopt, {}}};

// One row of such a table: the key caps a place shows in the session, or, where none work, the
// command to bind that it says instead.
struct ShownInSession
{
    const SessionKind& session;
    QStringList keys;
    QString bind;
};

// Plays a session while it lives: its desktop's name in XDG_CURRENT_DESKTOP (the value before is
// put back at the end) and, but on X11, a keyboard layer that sets `combinations` off as it does.
class PlayedSession
{
public:
    PlayedSession(const SessionKind& kind, std::initializer_list<Combination> combinations)
        : m_hadDesktop(qEnvironmentVariableIsSet("XDG_CURRENT_DESKTOP"))
        , m_desktopBefore(qgetenv("XDG_CURRENT_DESKTOP"))
    {
        qputenv("XDG_CURRENT_DESKTOP", kind.desktop);
        if (!kind.keyboard)
            return;
        m_keyboard = std::make_shared<FakeKeyboardLayer>();
        for (const Combination& combination : combinations)
            m_keyboard->setSessionTrigger(combination, kind.trigger);
    }
    ~PlayedSession()
    {
        if (m_hadDesktop)
            qputenv("XDG_CURRENT_DESKTOP", m_desktopBefore);
        else
            qunsetenv("XDG_CURRENT_DESKTOP");
    }
    PlayedSession(const PlayedSession&) = delete;
    PlayedSession& operator=(const PlayedSession&) = delete;

    // None on X11.
    const std::shared_ptr<FakeKeyboardLayer>& keyboard() const { return m_keyboard; }

private:
    bool m_hadDesktop;
    QByteArray m_desktopBefore;
    std::shared_ptr<FakeKeyboardLayer> m_keyboard;
};

} // namespace Platform::Keyboard::testing
