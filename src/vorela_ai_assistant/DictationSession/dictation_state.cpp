#include "DictationSession/dictation_state.h"

namespace vorela {

QString rawValue(DictationTrigger trigger)
{
    return trigger == DictationTrigger::click ? QStringLiteral("click") : QStringLiteral("hotkey");
}

QString rawValue(DictationStopMethod method)
{
    switch (method) {
    case DictationStopMethod::stopButton:
        return QStringLiteral("stopButton");
    case DictationStopMethod::shortcut:
        return QStringLiteral("shortcut");
    case DictationStopMethod::undo:
        return QStringLiteral("undo");
    case DictationStopMethod::cancel:
        break;
    }
    return QStringLiteral("cancel");
}

} // namespace vorela
