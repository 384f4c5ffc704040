#pragma once
// Every colour the kit publishes by name, resolved for an appearance. Looking a name up is a
// table look-up: a name the kit does not hold gives nothing.

#include <QColor>
#include <QStringView>

#include <functional>
#include <optional>

namespace VRLDesignKit {

// Every colour of the platform-side colour class: semantic, fixed (glass300L as it stands now)
// and a few of the desktop palette's by their platform names ("windowBackgroundColor", ...).
std::optional<QColor> colorFromRawName(QStringView name, QStringView appearanceName);
QColor systemBackground();

// Each colour QML sees under `VRLColor`: the twins (cursor colours as "cursorPrimary", ...),
// fixed twins and the single colours. Colours without a twin are reachable by fromRawName only.
void forEachQmlColor(QStringView appearanceName,
                     const std::function<void(QStringView name, const QColor& color)>& visit);

} // namespace VRLDesignKit
