#include "Tessaline/tessaline_framework.h"

#include "Foundation/bundle.h"
#include "Foundation/paths.h"
#include "Foundation/testing/own_defaults.h"
#include "Foundation/testing/run.h"
#include "test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

using namespace Tessaline;
using Tessaline::testing::FrameworkTest;

namespace {

class NoPath : public NetworkPath::PathMonitor
{
public:
    void start(Handler) override {}
};

class CountingReporter : public TessalineTelemetryReporter
{
public:
    void tessalineDidStartModelDownload(const QString&, const MLModelSource&, ModelRole) override { ++starts; }
    void tessalineDidFinishModelDownload(const QString&, const MLModelSource&, ModelRole, const ModelOperationResult&,
                                         double) override
    {
        ++finishes;
    }
    void tessalineDidStartModelLoad(const QString&, const MLModelSource&, ModelRole, const QString&) override {}
    void tessalineDidFinishModelLoad(const QString&, const MLModelSource&, ModelRole, const QString&,
                                     const ModelOperationResult&, double) override
    {
    }
    void tessalineDidUnloadModel(const QString&) override {}
    void tessalineDidStartModelUpdate(const QString&, const MLModelSource&, ModelRole) override {}
    int starts = 0;
    int finishes = 0;
};

std::shared_ptr<LocalPhonemizer> phonemizerWithoutEngine()
{
    return std::make_shared<LocalPhonemizer>(
        []() -> std::unique_ptr<WordBoundaryPhonemizer> { throw std::runtime_error("no engine here"); });
}

class TessalineFrameworkTest : public FrameworkTest
{
protected:
    NetworkMonitor m_offline{std::make_unique<NoPath>()};
};

} // namespace

TEST_F(TessalineFrameworkTest, FacadesShareTheConfigurationAndEachResetsTheStrategy)
{
    ASSERT_TRUE(QDir().mkpath(modelsFolder() + QStringLiteral("/.staging-interrupted.unpacked")));
    const auto configuration = std::make_shared<Configuration>();
    const auto defaults = fdn::testing::ownDefaults();
    TessalineFramework first(QStringLiteral("a2V5"), nullptr, m_offline, configuration, *defaults,
                             phonemizerWithoutEngine());
    first.configuration().setSynthesisStrategy(SynthesisStrategy::alwaysRemote);
    TessalineFramework second(QStringLiteral("a2V5"), nullptr, m_offline, configuration, *defaults,
                              phonemizerWithoutEngine());
    EXPECT_EQ(&first.configuration(), &second.configuration());
    EXPECT_EQ(first.configuration().synthesisStrategy(), SynthesisStrategy::automatic);
    EXPECT_EQ(linesContaining(LogType::debug, QStringLiteral("Tessaline service instantiated.")), 2);
    EXPECT_FALSE(QFileInfo::exists(modelsFolder() + QStringLiteral("/.staging-interrupted.unpacked")));
}

TEST_F(TessalineFrameworkTest, ComponentsKeepReportingToTheReporterGivenAtCreation)
{
    auto reporter = std::make_shared<CountingReporter>();
    TessalineFramework framework(QStringLiteral("a2V5"), reporter, m_offline, std::make_shared<Configuration>(),
                                 *fdn::testing::ownDefaults(), phonemizerWithoutEngine());
    framework.setTelemetryReporter(nullptr);
    const auto synthesizer = MLModelSource::url(QUrl(QStringLiteral("http://127.0.0.1:9/s")));
    const auto vocoder = MLModelSource::url(QUrl(QStringLiteral("http://127.0.0.1:9/v")));
    const Voice voice(QStringLiteral("v"), synthesizer, SynthesizerEngine::vits, vocoder, VocoderEngine::identity,
                      AudioProcessingMetadata(), std::nullopt);
    EXPECT_EQ(framework.voiceProvider().fileStatus(voice), FileStatus::toBeDownloaded());
    framework.voiceProvider().downloadFiles(voice, {});
    fdn::testing::runUntilIdle();
    EXPECT_EQ(reporter->starts, 2);
    EXPECT_EQ(reporter->finishes, 2); // no network: both fail at once
}

TEST_F(TessalineFrameworkTest, CreationAppliesTheStorageSettings)
{
    const fdn::paths::ScopedRootOverride root(m_home.path());
    fdn::Bundle::setConfigValueForTesting(ModelStorageSettings::hostBuildKey(), QStringLiteral("build.example"));
    fdn::Bundle::setConfigValueForTesting(ModelStorageSettings::bucketBuildKey(), QStringLiteral("voices"));
    fdn::UserDefaults defaults(QStringLiteral("tessaline-framework-test"));
    defaults.registerDefaults(
        {{ModelStorageSettings::hostDefaultsKey(), QStringLiteral("chosen.example")},
         {ModelStorageSettings::tokenDefaultsKey(MLModelName::vitsAcousticModel), QStringLiteral("t-9")}});
    {
        TessalineFramework framework(QStringLiteral("a2V5"), nullptr, m_offline, std::make_shared<Configuration>(),
                                     defaults, phonemizerWithoutEngine());
        const auto location = url(MLModelName::vitsAcousticModel, framework.modelStorage());
        ASSERT_TRUE(location);
        EXPECT_EQ(location->toString(),
                  QStringLiteral("https://chosen.example/v0/b/voices/o/encryptedMLModels%2F"
                                 "acoustic_model.dat?alt=media&token=t-9"));
    }
    fdn::Bundle::resetConfigForTesting();
}
