#pragma once
// The application's accessible root with its open popup windows among its children: Qt leaves
// popups (a Widgets menu opened from the tray, say) out, so a screen reader walking the
// application's windows never meets them. The windows that take the focus come before the
// floating panels that never do, whichever was made first.

#include <QAccessibleApplication>

namespace VRLDesignKit {

class ApplicationAccessible : public QAccessibleApplication
{
public:
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* child(int index) const override;
};

// Installs the factory that gives the application this root; once a process, before the root is
// first asked for.
void installApplicationAccessible();

// This root and the Qt Quick items' interface (quick_item_accessible.h), before the application
// object exists: what every program of ours installs.
void installAccessibility();

} // namespace VRLDesignKit
