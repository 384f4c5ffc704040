#pragma once
// The user's dictation engine, read once and then kept current from the engine setting, so that
// a launch never waits on the settings store. Main thread.

#include "DictationFlow/dictation_setting_value_types.h"
#include "Foundation/task.h"

#include <QCoro/QCoroTask>
#include <QStringList>

#include <memory>
#include <vector>

namespace vorela {

class DictationUserSettings;

class DictationPreferenceCache : public std::enable_shared_from_this<DictationPreferenceCache>
{
public:
    // `vorelaCloud` until start() has read the setting: a launch in the first moments sees it.
    DictationFlow::DictationEngine engine = DictationFlow::DictationEngine::vorelaCloud;
    QStringList resolvedLanguageCodes;
    // The task that keeps `engine` current. It holds the cache weakly and is not cancelled with
    // it: it ends at the setting's next value once the cache is gone, or with the setting.
    std::vector<fdn::TaskHandle<void>> observeTasks;

    // Reads the engine, then follows the setting's changes on the main thread. Once.
    QCoro::Task<void> start(std::shared_ptr<DictationUserSettings> settings);
};

} // namespace vorela
