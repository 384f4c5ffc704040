#include "Dictation/ClamshellDisplay/clamshell_display_state.h"

namespace vorela {

bool ClamshellDisplayTopology::isClamshellModeActive() const
{
    if (!hasExternalDisplayActive)
        return false;
    if (isLidClosed)
        return *isLidClosed && clamshellCausesSleep != true;
    if (hasClamshellHardware)
        return *hasClamshellHardware && !hasBuiltInDisplayOnline;
    return !hasBuiltInDisplayOnline;
}

} // namespace vorela
