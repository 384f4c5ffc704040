#pragma once
// What the shell's tests give a shell: a frame store in memory and the dictation module's
// services as the module's own test doubles (a journal of their calls, a scripted dictionary).

#include "MainShell/main_shell.h"

#include "VRLDesignKit/engine_appearance.h"

#include "DictationFlow/tests/dictionary_page_fixture.h"
#include "DictationFlow/tests/journal_services.h"

#include <QCoreApplication>
#include <QQmlEngine>
#include <QStringList>

#include <memory>
#include <optional>

namespace vorela::shell_testing {

// Keeps the frame in `frame` (shared with the test); none stored at first.
class MemoryFrames final : public MainWindowFrameStore
{
public:
    explicit MemoryFrames(std::shared_ptr<std::optional<QRectF>> frame = std::make_shared<std::optional<QRectF>>())
        : m_frame(std::move(frame))
    {
    }
    std::optional<QRectF> load() override { return *m_frame; }
    void save(const QRect& frame) override { *m_frame = QRectF(frame); }

private:
    std::shared_ptr<std::optional<QRectF>> m_frame;
};

// The windows of one shell are built in one engine, as the program's are in its one engine; it
// goes after them (a closed window is deleted later), and with the application object where no
// event loop runs after the test to delete it.
inline std::function<ShellMainWindowController::Dependencies()> windowInMemory(
    std::shared_ptr<std::optional<QRectF>> frame = std::make_shared<std::optional<QRectF>>(),
    VRLDesignKit::Appearance* appearance = nullptr)
{
    std::shared_ptr<QQmlEngine> engine(new QQmlEngine(QCoreApplication::instance()),
                                       [](QQmlEngine* gone) { gone->deleteLater(); });
    if (appearance)
        VRLDesignKit::setEngineAppearance(*engine, *appearance);
    return [frame, engine] {
        ShellMainWindowController::Dependencies window;
        window.frames = std::make_unique<MemoryFrames>(frame);
        window.engine = engine.get();
        return window;
    };
}

inline std::function<DictationFlow::DictationFlow::Services()> fakeDictationServices(
    QStringList& journal, QList<DictationFlow::DictionaryEntry> words = {})
{
    using namespace DictationFlow::testing;
    return [&journal, words] {
        auto dictionary = std::make_shared<ScriptedDictionaryService>();
        dictionary->stored = words;
        return DictationFlow::DictationFlow::Services{
            std::make_shared<FakeAudioService>(journal), std::make_shared<FakeSettingsService>(journal), dictionary,
            std::make_shared<JournalAnalytics>(), std::make_shared<FakeStatsService>(journal)};
    };
}

// The module alone, started, as the shell holds it; nothing forwards its requests.
class HeldDictationFlow final : public DictationFlowIntegrating
{
public:
    explicit HeldDictationFlow(DictationFlow::DictationFlow::Services services)
        : m_flow(std::make_shared<DictationFlow::DictationFlow>(std::move(services)))
    {
        m_flow->start();
    }
    const std::shared_ptr<DictationFlow::DictationFlow>& flow() const override { return m_flow; }
    QQuickItem* content(std::optional<DictationFlow::DictationSubRoute> subRoute, QQmlEngine& engine) const override
    {
        return subRoute ? m_flow->createDictionaryPage(engine) : m_flow->createMainPage(engine);
    }

private:
    std::shared_ptr<DictationFlow::DictationFlow> m_flow;
};

inline DictationFlowIntegrationMaker heldDictationFlow(std::function<DictationFlow::DictationFlow::Services()> services)
{
    return [services = std::move(services)](AppNavigationModel&) {
        return std::make_shared<HeldDictationFlow>(services());
    };
}

} // namespace vorela::shell_testing
