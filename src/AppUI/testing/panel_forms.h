#pragma once
// The real compositing watch and window shaper for a test program's panels, on the display the
// program draws on; kept until it ends, as the panels it makes may outlive any fixture. The one
// QML engine they are built in, as the program's panels are built in its one engine.

#include "AppUI/panel_form.h"

#include <QCoreApplication>
#include <QPointer>
#include <QQmlEngine>

#include <memory>

namespace AppUI::testing {

// The application object's child: it goes with it, after every panel.
inline QQmlEngine* panelEngine()
{
    static QPointer<QQmlEngine> engine;
    if (!engine)
        engine = new QQmlEngine(QCoreApplication::instance());
    return engine;
}

// The same engine, handed as the panels that share it are given it (kept by its parent, not by them).
inline std::shared_ptr<QQmlEngine> sharedPanelEngine()
{
    return std::shared_ptr<QQmlEngine>(std::shared_ptr<void>(), panelEngine());
}

// The engine alone: panels left whole, as without a compositing watch.
inline PanelForm::Services enginePanelForms()
{
    return {nullptr, nullptr, nullptr, panelEngine()};
}

inline PanelForm::Services x11PanelForms()
{
    static Platform::CompositorWatch* const watch = Platform::makeX11CompositorWatch().release();
    static Platform::WindowShaper* const shaper = Platform::makeX11WindowShaper().release();
    return {watch, shaper, nullptr, panelEngine()};
}

} // namespace AppUI::testing
