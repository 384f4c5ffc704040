#pragma once
// What the on-device provider needs of the process's Parakeet model manager: whether its models
// are loaded, and a session over them. Until the Parakeet engine is built in, the manager is one
// that never has models.

#include "Dictation/Recognition/SpeechToText/stt_session.h"

#include <QCoro/QCoroTask>
#include <QStringList>

#include <memory>

namespace vorela {

class ParakeetModelManaging
{
public:
    virtual ~ParakeetModelManaging() = default;
    // Whether a recognizer with the models is loaded now.
    virtual QCoro::Task<bool> hasLoadedRecognizer() = 0;
    // Succeeds when a recognizer is loaded; throws STTError otherwise.
    virtual QCoro::Task<void> ensureLoaded() = 0;
    // A Parakeet session over the loaded models with the user's dictation languages.
    virtual std::shared_ptr<STTSession> makeSession(QStringList languageCodes) = 0;
};

// The manager of a process without Parakeet models: never loaded.
std::shared_ptr<ParakeetModelManaging> parakeetModelsNeverLoaded();

} // namespace vorela
