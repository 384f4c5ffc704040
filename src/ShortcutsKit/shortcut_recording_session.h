#pragma once

// Pairs one shortcut recorder with one owner, typically the view model of a screen where the
// user records shortcuts: every committed pair of field and combination goes to the owner's
// handler, one at a time, while the owner exists and listening goes on. A generation counter
// keeps a replaced or stopped listener from touching the state of a newer one. Main thread only.

#include "ShortcutsKit/shortcut_recorder.h"

#include "Foundation/executor.h"
#include "Foundation/task.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace ShortcutsKit {

template<typename Owner, typename Field>
class ShortcutRecordingSession
{
public:
    using Recorder = ShortcutRecorder<Field>;
    using Handler = std::function<QCoro::Task<void>(std::shared_ptr<Owner> owner, Field field, KeyComboPtr combo)>;

    explicit ShortcutRecordingSession(std::shared_ptr<Recorder> recorder) : m_recorder(std::move(recorder)) {}

    ~ShortcutRecordingSession()
    {
        m_alive.reset();
        m_recorder->stopRecording();
        m_listenerTask.cancel();
    }

    ShortcutRecordingSession(const ShortcutRecordingSession&) = delete;
    ShortcutRecordingSession& operator=(const ShortcutRecordingSession&) = delete;

    // The owner starts and stops recordings and sets the recorder's callbacks through it.
    Recorder& recorder() const { return *m_recorder; }
    bool isListening() const { return m_isListening; }

    // Replaces any listener. The owner is held weakly; `handler` runs on the main thread once per
    // pair, the next pair waiting until it returns.
    void startListening(const std::shared_ptr<Owner>& owner, Handler handler)
    {
        const int generation = ++m_listenerGeneration;
        m_listenerTask.cancel();
        m_isListening = false;
        // Subscribed before the task runs: a pair committed in between is still delivered.
        auto stream = m_recorder->combos();
        std::weak_ptr<ShortcutRecordingSession*> weakSelf = m_alive;
        std::weak_ptr<Owner> weakOwner = owner;
        auto listener = [weakSelf, weakOwner, generation, handler = std::move(handler),
                         stream = std::move(stream)](std::stop_token token) mutable -> QCoro::Task<void> {
            setListening(weakSelf, generation, true);
            while (auto pair = co_await stream.next(token)) {
                if (token.stop_requested())
                    break;
                const std::shared_ptr<Owner> strongOwner = weakOwner.lock();
                if (!strongOwner)
                    break;
                QCoro::Task<void> call = handler(strongOwner, pair->first, pair->second);
                co_await std::move(call);
            }
            setListening(weakSelf, generation, false);
        };
        m_listenerTask = fdn::spawn(fdn::mainExecutor(), std::move(listener));
    }

    // Ends listening and cancels a recording in progress.
    void stopListening()
    {
        ++m_listenerGeneration;
        m_listenerTask.cancel();
        m_listenerTask = {};
        m_isListening = false;
        m_recorder->stopRecording();
    }

private:
    static void setListening(const std::weak_ptr<ShortcutRecordingSession*>& weakSelf, int generation, bool listening)
    {
        if (const auto self = weakSelf.lock(); self && (*self)->m_listenerGeneration == generation)
            (*self)->m_isListening = listening;
    }

    const std::shared_ptr<Recorder> m_recorder;
    std::shared_ptr<ShortcutRecordingSession*> m_alive = std::make_shared<ShortcutRecordingSession*>(this);
    bool m_isListening = false;
    fdn::TaskHandle<void> m_listenerTask;
    int m_listenerGeneration = 0;
};

} // namespace ShortcutsKit
