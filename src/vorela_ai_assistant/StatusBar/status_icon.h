#pragma once
// The status item's image: one square (tray hosts shrink wide pixmaps), the logo or, without
// the accessibility grant or while the shortcuts are not armed, a warning sign, with a play or pause badge, a turning
// buffering badge and a pressed look, from the application's own images. A light glyph with a dark outline reads on
// light and dark panels alike. Composed once per key and size.

#include "StatusBar/menu_bar_view_model.h"

#include <QHash>
#include <QIcon>
#include <QImage>

namespace vorela::statusbar {

struct StatusIconKey
{
    // Buffering frames of the badge; the controller steps them at most 8 times a second.
    static constexpr int bufferingFrames = 8;

    MenuAudioState audioState = MenuAudioState::idle;
    bool showsPlayPause = false;
    bool hasAccessibilityPermission = true;
    bool pressed = false;
    int bufferingFrame = 0;
    bool shortcutsArmed = true;
    // False while the signed-in user's keyring cannot be read.
    bool keyringReadable = true;

    friend bool operator==(const StatusIconKey&, const StatusIconKey&) = default;
};

size_t qHash(const StatusIconKey& key, size_t seed = 0);

// What the image shows for a key; the painting follows it.
enum class StatusIconLogo { vorela, warning };
enum class StatusIconBadge { none, play, pause, buffering };
StatusIconLogo statusIconLogo(const StatusIconKey& key);
StatusIconBadge statusIconBadge(const StatusIconKey& key);

QImage composeStatusIcon(const StatusIconKey& key, int size);

class StatusIconCache
{
public:
    // The sizes hosts ask for: XEmbed trays 22, the item's pixmaps 22 and 32.
    static const QList<int>& sizes();

    QIcon icon(const StatusIconKey& key);
    qsizetype size() const { return m_icons.size(); }

private:
    QHash<StatusIconKey, QIcon> m_icons;
};

} // namespace vorela::statusbar
