#include "OnboardingFlow/flow_error.h"
#include "OnboardingFlow/flow_graph_loader.h"
#include "OnboardingFlow/no_op_services.h"
#include "OnboardingFlow/onboarding_flow_configuration.h"
#include "OnboardingFlow/onboarding_progress_persistence.h"
#include "OnboardingFlow/testing/in_memory_progress_persistence.h"

#include "Foundation/paths.h"
#include "Foundation/testing/run.h"
#include "Foundation/user_defaults.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace OnboardingFlow {
namespace {

using fdn::testing::runTask;
using Persistence = UserDefaultsOnboardingProgressPersistence;

class ProgressPersistenceTest : public ::testing::Test
{
protected:
    ProgressPersistenceTest()
    {
        fdn::UserDefaults::resetForTesting();
        defaults = fdn::UserDefaults::suite(QStringLiteral("onboarding-progress-test"));
        persistence.emplace(*defaults);
    }
    ~ProgressPersistenceTest() override { fdn::UserDefaults::resetForTesting(); }

    // The store as the next launch reads it.
    Persistence relaunched()
    {
        fdn::UserDefaults::resetForTesting();
        return Persistence(*defaults);
    }

    QTemporaryDir root;
    fdn::paths::ScopedRootOverride useRoot{root.path()};
    std::shared_ptr<fdn::UserDefaults> defaults;
    std::optional<Persistence> persistence;
};

TEST_F(ProgressPersistenceTest, AFreshStoreHasNothing)
{
    EXPECT_FALSE(persistence->loadPersonalization());
    EXPECT_FALSE(persistence->loadLockedFlowGraph());
    EXPECT_FALSE(persistence->loadSessionState());
}

TEST_F(ProgressPersistenceTest, ValuesSurviveARelaunch)
{
    UserPersonalizationModel model;
    model.userName = QStringLiteral("Ada");
    model.selectedUseCases = {QStringLiteral("dictate")};
    model.lastCheckpointNodeID = QStringLiteral("welcome");
    const QByteArray graph("{\"initial_node_id\": \"a\",\n \"nodes\": []}\0tail", 40);
    persistence->savePersonalization(model);
    persistence->saveLockedFlowGraph(graph);
    persistence->saveSessionState(FlowSessionState{{QStringLiteral("a"), QStringLiteral("b")}});
    auto next = relaunched();
    EXPECT_EQ(next.loadPersonalization(), model);
    EXPECT_EQ(next.loadLockedFlowGraph(), graph);
    EXPECT_EQ(next.loadSessionState(), (FlowSessionState{{QStringLiteral("a"), QStringLiteral("b")}}));
}

TEST_F(ProgressPersistenceTest, ClearRemovesOnlyItsThreeKeys)
{
    defaults->set(QStringLiteral("unrelated"), QStringLiteral("kept"));
    persistence->savePersonalization({});
    persistence->saveLockedFlowGraph("{}");
    persistence->saveSessionState({});
    persistence->clear();
    EXPECT_FALSE(persistence->loadPersonalization());
    EXPECT_FALSE(persistence->loadLockedFlowGraph());
    EXPECT_FALSE(persistence->loadSessionState());
    EXPECT_EQ(defaults->string(QStringLiteral("unrelated")), QStringLiteral("kept"));
}

TEST_F(ProgressPersistenceTest, ChangedStoredValuesReadAsNothing)
{
    struct Case
    {
        const char* name;
        QJsonValue stored;
    };
    const std::vector<Case> cases{
        {"bad base64", QStringLiteral("%%%not base64")},
        {"a number", 42},
        {"an object", QJsonObject{{QStringLiteral("userName"), QStringLiteral("x")}}},
        {"base64 of bad JSON", QString::fromLatin1(QByteArray("{\"userName\": ").toBase64())},
        {"base64 of wrong types",
         QString::fromLatin1(QByteArray(R"({"completedNodeIDs": 1, "userName": 2})").toBase64())},
    };
    for (const auto& c : cases) {
        defaults->set(Persistence::progressKey, c.stored);
        defaults->set(Persistence::sessionStateKey, c.stored);
        EXPECT_FALSE(persistence->loadPersonalization()) << c.name;
        EXPECT_FALSE(persistence->loadSessionState()) << c.name;
    }
    defaults->set(Persistence::flowGraphKey, 7);
    EXPECT_FALSE(persistence->loadLockedFlowGraph());
    // The next save replaces what could not be read.
    UserPersonalizationModel model;
    model.userName = QStringLiteral("Bo");
    persistence->savePersonalization(model);
    EXPECT_EQ(persistence->loadPersonalization(), model);
}

TEST_F(ProgressPersistenceTest, ADocumentWithoutTheSetKeysStillLoads)
{
    defaults->set(Persistence::progressKey,
                  QString::fromLatin1(QByteArray(R"({"lastCheckpointNodeID": "welcome"})").toBase64()));
    const auto loaded = persistence->loadPersonalization();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->lastCheckpointNodeID, QStringLiteral("welcome"));
    EXPECT_TRUE(loaded->selectedUseCases.isEmpty());
}

TEST(InMemoryProgressPersistence, ReadsChangedBytesAsTheRealStoreDoes)
{
    testing::InMemoryProgressPersistence store;
    UserPersonalizationModel model;
    model.lastCheckpointNodeID = QStringLiteral("welcome");
    store.savePersonalization(model);
    store.saveSessionState(FlowSessionState{{QStringLiteral("welcome")}});
    EXPECT_EQ(store.loadPersonalization(), model);
    store.personalizationBytes->chop(3);
    store.sessionStateBytes = QByteArray(R"({"completedNodeIDs": [1]})");
    EXPECT_FALSE(store.loadPersonalization());
    EXPECT_FALSE(store.loadSessionState());
    store.clear();
    EXPECT_FALSE(store.loadLockedFlowGraph());
    EXPECT_EQ(store.calls.count(QStringLiteral("savePersonalization")), 1);
}

class FlowGraphLoaderTest : public ::testing::Test
{
protected:
    ResourceBundle bundleWith(const QByteArray& graph, const QString& name = QStringLiteral("flow.json"))
    {
        QFile file(QDir(dir.path()).filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(graph);
        return ResourceBundle(dir.path());
    }
    static QString loadFailure(const std::function<void()>& body)
    {
        try {
            body();
        } catch (const OnboardingFlowError& error) {
            EXPECT_EQ(error.errorCase(), OnboardingFlowError::Case::graphLoadFailed);
            return error.reason();
        }
        return QStringLiteral("loaded");
    }

    QTemporaryDir dir;
};

TEST_F(FlowGraphLoaderTest, LoadsAGraphFromTheBundleItIsGiven)
{
    const auto bundle = bundleWith(
        R"({"initial_node_id": "a", "nodes": [{"type": "screen", "identifier": "a", "screen_type": "intro"}]})");
    EXPECT_EQ(FlowGraphLoader().load(QStringLiteral("flow"), bundle).initialNodeID, QStringLiteral("a"));
}

TEST_F(FlowGraphLoaderTest, MissingResourcesNameThemselves)
{
    const auto bundle = bundleWith("{}");
    EXPECT_EQ(loadFailure([&] { FlowGraphLoader().load(QStringLiteral("other"), bundle); }),
              QStringLiteral("other.json not found in bundle"));
    EXPECT_EQ(loadFailure([&] { FlowGraphLoader().load(QStringLiteral("flow.json"), bundle); }),
              QStringLiteral("flow.json.json not found in bundle"));
    EXPECT_EQ(loadFailure([&] { FlowGraphLoader().load(QString(), bundle); }),
              QStringLiteral(".json not found in bundle"));
    EXPECT_TRUE(loadFailure([&] {
                    FlowGraphLoader().load(QStringLiteral("flow"), bundle);
                }).startsWith(QStringLiteral("Failed to decode flow graph: ")));
}

TEST_F(FlowGraphLoaderTest, AnUnreadableFileIsNotAGraphError)
{
    // Opens, then fails every read: the read failure is passed on as it is.
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc/self/mem"), QDir(dir.path()).filePath(QStringLiteral("flow.json"))));
    const ResourceBundle bundle(dir.path());
    EXPECT_THROW(readFlowGraphResource(QStringLiteral("flow"), bundle), FlowGraphReadError);
}

TEST_F(FlowGraphLoaderTest, TheModuleBundleHoldsTheStringTable)
{
    EXPECT_TRUE(moduleBundle().exists());
    EXPECT_TRUE(moduleBundle().pathForResource(QStringLiteral("en"), QStringLiteral("json")));
}

TEST_F(FlowGraphLoaderTest, AConfigurationStoresTheBytesUndecoded)
{
    const auto bundle = bundleWith("{ not json");
    auto configuration = OnboardingFlowConfiguration::make({}, nullptr, {}, bundle, QStringLiteral("flow"), true, {},
                                                           nullptr);
    EXPECT_EQ(configuration.flowGraphData, QByteArray("{ not json"));
    EXPECT_TRUE(configuration.reauthMode);
    EXPECT_TRUE(loadFailure([&] {
                    FlowGraphLoader().decode(configuration.flowGraphData);
                }).startsWith(QStringLiteral("Failed to decode flow graph: ")));
    EXPECT_EQ(loadFailure([&] {
                  OnboardingFlowConfiguration::make({}, nullptr, {}, bundle, QStringLiteral("absent"), false, {},
                                                    nullptr);
              }),
              QStringLiteral("absent.json not found in bundle"));
}

template<typename T>
std::size_t countElements(fdn::AsyncStream<T> stream)
{
    return runTask([](fdn::AsyncStream<T> s) -> QCoro::Task<std::size_t> {
        std::size_t count = 0;
        while (auto value = co_await s.next())
            ++count;
        co_return count;
    }(std::move(stream)));
}

TEST(NoOpServices, AnswerEmptyOrDefaultAndNeverFail)
{
    NoOpDictationService dictation;
    EXPECT_EQ(countElements(dictation.states()), 0U);
    EXPECT_EQ(countElements(dictation.audioLevels()), 0U);
    runTask(dictation.startDictation(QStringLiteral("slack")));
    EXPECT_EQ(runTask(dictation.stopDictation()), QString());

    NoOpMicrophoneService microphone;
    EXPECT_EQ(countElements(microphone.audioLevels()), 0U);
    EXPECT_EQ(countElements(microphone.deviceChanges()), 0U);
    EXPECT_TRUE(runTask(microphone.availableDevices()).isEmpty());
    EXPECT_EQ(runTask(microphone.savedDeviceUID()), std::nullopt);
    EXPECT_FALSE(runTask(microphone.isClamshellModeActive()));

    NoOpLanguageService languages;
    EXPECT_EQ(runTask(languages.loadLanguages()), OnboardingLanguageSelection::storedCodes({}));
    EXPECT_TRUE(runTask(languages.saveLanguages({QStringLiteral("de")})));

    NoOpSpeedService speed;
    EXPECT_EQ(runTask(speed.loadSpeed()), 1.0F);
    runTask(speed.saveSpeed(2.0F));
    EXPECT_EQ(runTask(speed.loadSpeed()), 1.0F);

    NoOpScreenshotService screenshot;
    bool called = false;
    EXPECT_EQ(runTask(screenshot.captureAndRead([&] { called = true; }, [&] { called = true; })),
              OnboardingScreenshotResult::cancelled);
    EXPECT_FALSE(called);

    NoOpAuthenticationService authentication;
    EXPECT_TRUE(authentication.authenticationState().isIdle());
    const auto result = runTask(authentication.signIn(OnboardingAuthMethod::google(), nullptr));
    EXPECT_TRUE(result.isNewUser);
    EXPECT_TRUE(result.userId.isEmpty());
    EXPECT_FALSE(result.hasCompletedFullOnboarding);
    EXPECT_TRUE(authentication.authenticationState().isIdle());
}

TEST(NoOpServices, ShortcutsAreFixedAndEveryChangeIsAccepted)
{
    using ShortcutsKit::ShortcutActivationType;
    NoOpShortcutService shortcuts;
    const auto dictation = runTask(shortcuts.currentDictationShortcut());
    EXPECT_EQ(dictation, shortcuts.defaultDictationShortcut());
    EXPECT_EQ(dictation.activationType, ShortcutActivationType::hold);
    EXPECT_TRUE(dictation.keyCombo->isFnKeyAlone());
    EXPECT_FALSE(dictation.isActivationModifiable);
    EXPECT_EQ(dictation.availableActivationTypes, std::vector{ShortcutActivationType::hold});
    const auto listening = runTask(shortcuts.currentListeningShortcut());
    EXPECT_EQ(listening.activationType, ShortcutActivationType::tap);
    EXPECT_EQ(*listening.keyCombo,
              *ShortcutsKit::KeyCombo::fromRawModifiers(0, ShortcutsKit::EventModifierFlag::option));
    const auto screenshot = runTask(shortcuts.currentScreenshotShortcut());
    EXPECT_EQ(*screenshot.keyCombo,
              *ShortcutsKit::KeyCombo::fromRawModifiers(7, ShortcutsKit::EventModifierFlag::option));
    EXPECT_EQ(screenshot.availableActivationTypes, std::vector{ShortcutActivationType::tap});
    // A new combination object on every call.
    EXPECT_NE(shortcuts.defaultListeningShortcut().keyCombo.get(), shortcuts.defaultListeningShortcut().keyCombo.get());
    EXPECT_EQ(runTask(shortcuts.applyDictationShortcut(listening)), std::nullopt);
    EXPECT_EQ(runTask(shortcuts.applyListeningShortcut(dictation)), std::nullopt);
    EXPECT_EQ(runTask(shortcuts.applyScreenshotShortcut(dictation)), std::nullopt);
    EXPECT_EQ(runTask(shortcuts.currentDictationShortcut()), dictation);
    EXPECT_EQ(countElements(shortcuts.events()), 0U);
}

} // namespace
} // namespace OnboardingFlow
