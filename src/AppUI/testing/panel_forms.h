#pragma once
// The real compositing watch and window shaper for a test program's panels, on the display the
// program draws on; kept until it ends, as the panels it makes may outlive any fixture.

#include "AppUI/panel_form.h"

namespace AppUI::testing {

inline PanelForm::Services x11PanelForms()
{
    static Platform::CompositorWatch* const watch = Platform::makeX11CompositorWatch().release();
    static Platform::WindowShaper* const shaper = Platform::makeX11WindowShaper().release();
    return {watch, shaper};
}

} // namespace AppUI::testing
