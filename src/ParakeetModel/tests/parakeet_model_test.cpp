#include "ParakeetModel/parakeet_model.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ParakeetModel {
namespace {

class ParakeetModelResourcesTest : public ::testing::Test
{
protected:
    void TearDown() override { ParakeetModelResources::setBundlePathForTesting(std::nullopt); }
};

TEST_F(ParakeetModelResourcesTest, RawValuesAreExactAndInOrder)
{
    using F = ParakeetModelFiles;
    const std::array expected{F::preprocessor, F::encoder, F::decoder, F::joint, F::vocabulary};
    EXPECT_EQ(fdn::allCases<F>(), expected);
    for (const F file : expected)
        EXPECT_EQ(fdn::fromRawValue<F>(fdn::rawValue(file)), file);
    EXPECT_EQ(fdn::rawValue(F::joint), QStringLiteral("JointDecisionv3.mlmodelc"));
    EXPECT_EQ(fdn::fromRawValue<F>(u"encoder.mlmodelc"), std::nullopt);
    EXPECT_EQ(fdn::fromRawValue<F>(u"JointDecision.mlmodelc"), std::nullopt);
    EXPECT_EQ(fdn::fromRawValue<F>(u""), std::nullopt);
}

TEST_F(ParakeetModelResourcesTest, AnInstalledBundleWithoutAModelGivesNoPlaces)
{
    QTemporaryDir data;
    ASSERT_TRUE(QDir(data.path()).mkpath(QStringLiteral("vorela/OnDeviceSTT_ParakeetModel.bundle")));
    const QByteArray home = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    EXPECT_EQ(ParakeetModelResources::bundlePath(),
              data.path() + QStringLiteral("/vorela/OnDeviceSTT_ParakeetModel.bundle"));
    qputenv("XDG_DATA_HOME", home);
    EXPECT_EQ(ParakeetModelResources::modelDirectory(), std::nullopt);
    for (const auto file : fdn::allCases<ParakeetModelFiles>())
        EXPECT_EQ(ParakeetModelResources::fileURL(file), std::nullopt);
    EXPECT_FALSE(ParakeetModelResources::isAvailable());
}

TEST_F(ParakeetModelResourcesTest, APresentModelFolderGivesFilePlacesButStaysUnavailable)
{
    QTemporaryDir bundle;
    ASSERT_TRUE(QDir(bundle.path()).mkdir(QStringLiteral("parakeet-tdt-0.6b-v3-coreml")));
    ParakeetModelResources::setBundlePathForTesting(bundle.path());
    const QString folder = bundle.path() + QStringLiteral("/parakeet-tdt-0.6b-v3-coreml");
    EXPECT_EQ(ParakeetModelResources::modelDirectory(), folder);
    EXPECT_EQ(ParakeetModelResources::fileURL(ParakeetModelFiles::joint),
              folder + QStringLiteral("/JointDecisionv3.mlmodelc"));
    EXPECT_EQ(ParakeetModelResources::fileURL(ParakeetModelFiles::vocabulary),
              folder + QStringLiteral("/parakeet_vocab.json"));
    EXPECT_FALSE(ParakeetModelResources::isAvailable());
}

TEST(ParakeetModelResourcesDeathTest, MissingBundleStopsTheProgram)
{
    const auto findNowhere = [] {
        ParakeetModelResources::setBundlePathForTesting(std::nullopt);
        qputenv("XDG_DATA_HOME", "/nonexistent-vorela-data");
        qputenv("XDG_DATA_DIRS", "/nonexistent-vorela-data");
        ParakeetModelResources::bundlePath();
    };
    EXPECT_DEATH(findNowhere(), "unable to find bundle named OnDeviceSTT_ParakeetModel");
}

} // namespace
} // namespace ParakeetModel
