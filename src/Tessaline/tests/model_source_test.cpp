#include "Tessaline/model_source.h"
#include "test_support.h"

#include "Foundation/bundle.h"
#include "Foundation/paths.h"
#include "Foundation/user_defaults.h"

#include <QCryptographicHash>
#include <QFileInfo>

using namespace Tessaline;
using Tessaline::testing::FrameworkTest;

namespace {

class ModelSourceTest : public FrameworkTest
{
protected:
    ModelStorageSettings m_storage{QStringLiteral("storage.example.com"), QStringLiteral("voices-bucket")};
};

} // namespace

TEST_F(ModelSourceTest, ContentHashIsTheSha256TextOfTheUrl)
{
    const QString text = QStringLiteral("https://example.com/voices/a.onnx");
    const auto hash = MLModelSource::url(QUrl(text)).contentHash();
    EXPECT_EQ(hash,
              QStringLiteral("SHA256 digest: ")
                  + QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex()));
    EXPECT_EQ(hash.size(), 79);
}

TEST_F(ModelSourceTest, CatalogueEntryAndItsUrlTextAreOneSource)
{
    const auto named = MLModelSource::name(MLModelName::vitsVocoderModel, m_storage);
    const auto location = url(MLModelName::vitsVocoderModel, m_storage);
    ASSERT_TRUE(location);
    EXPECT_EQ(
        location->toString(),
        QStringLiteral("https://storage.example.com/v0/b/voices-bucket/o/encryptedMLModels%2F"
                       "brevard_decoder_model_encrypted.dat?alt=media&token=2b9e4d07-c6a3-4f51-9e8d-a0c7f35b1e64"));
    const auto text = MLModelSource::urlString(location->toString());
    EXPECT_EQ(named, text);
    EXPECT_EQ(qHash(named), qHash(text));
    EXPECT_EQ(named.localFilePath(), text.localFilePath());
    EXPECT_TRUE(url(MLModelName::mbMelGan, m_storage)
                    ->toString()
                    .contains(QStringLiteral("/o/mlModels%2Fmb_melgan.tflite?alt=media&token=")));
}

TEST_F(ModelSourceTest, DownloadTokenIsASettingThatStartsAtTheBuiltInValue)
{
    EXPECT_EQ(m_storage.tokens[static_cast<size_t>(MLModelName::vitsAcousticModel)],
              QStringLiteral("e8c1d4a6-0b9f-4a75-b6e3-52f7c9d0a81e"));
    const auto builtIn = MLModelSource::name(MLModelName::vitsAcousticModel, m_storage).contentHash();
    m_storage.tokens[static_cast<size_t>(MLModelName::vitsAcousticModel)] = QStringLiteral("t-2");
    EXPECT_TRUE(
        url(MLModelName::vitsAcousticModel, m_storage)->toString().endsWith(QStringLiteral("?alt=media&token=t-2")));
    EXPECT_NE(MLModelSource::name(MLModelName::vitsAcousticModel, m_storage).contentHash(), builtIn);
    EXPECT_TRUE(url(MLModelName::mbMelGan, m_storage)
                    ->toString()
                    .endsWith(QStringLiteral("?alt=media&token=c07e2d58-6f1a-4b39-a4d6-0e8b73f1c25a")));
}

TEST_F(ModelSourceTest, FragmentLeavesTheDownloadButChangesTheIdentity)
{
    const auto plain = MLModelSource::url(QUrl(QStringLiteral("https://example.com/m.bin")));
    const auto withFragment = MLModelSource::url(QUrl(QStringLiteral("https://example.com/m.bin#v2")));
    EXPECT_EQ(withFragment.downloadURL(), QUrl(QStringLiteral("https://example.com/m.bin")));
    EXPECT_NE(plain, withFragment);
}

TEST_F(ModelSourceTest, UnresolvableSourceLogsEachTimeAndEqualsNothingNotEvenItself)
{
    const auto broken = MLModelSource::urlString(QStringLiteral("not a url"));
    EXPECT_FALSE(broken.downloadURL());
    EXPECT_NE(broken, broken);
    EXPECT_EQ(linesContaining(LogType::fault, QStringLiteral("MLModelSource: Invalid URL string: not a url")), 3);
    EXPECT_TRUE(logged(LogType::error,
                       QStringLiteral("MLModelSource: Cannot create download URL - invalid direct access URL")));
    EXPECT_TRUE(
        logged(LogType::fault, QStringLiteral("MLModelSource: Cannot create hash - invalid URL or encoding failure")));

    const auto missingResource = MLModelSource::bundle(QStringLiteral("absent"), QStringLiteral("onnx"));
    EXPECT_FALSE(missingResource.sourceURL());
    EXPECT_NE(missingResource, missingResource);
}

// A download URL carries its token in the query: a text that does not parse is logged without it.
TEST_F(ModelSourceTest, UnparsableUrlTextIsLoggedWithoutItsQuery)
{
    const auto broken = MLModelSource::urlString(
        QStringLiteral("https://store age/o/m%2Fv.dat?alt=media&token=SECRET#x"));
    EXPECT_FALSE(broken.downloadURL());
    EXPECT_TRUE(
        logged(LogType::fault, QStringLiteral("MLModelSource: Invalid URL string: https://store age/o/m%2Fv.dat?…")));
    for (const auto& entry : m_log->entries())
        EXPECT_FALSE(entry.text.contains(QStringLiteral("SECRET"))) << entry.text.toStdString();
}

TEST_F(ModelSourceTest, CatalogueWithoutStorageSettingsHasNoUrl)
{
    EXPECT_FALSE(url(MLModelName::vitsAcousticModel, {}));
    EXPECT_TRUE(
        logged(LogType::fault, QStringLiteral("MLModelName: Invalid URL format for encrypted model acoustic_model")));
}

TEST_F(ModelSourceTest, LocalFileLiesDirectlyInTheModelsFolderWithoutExtension)
{
    const auto source = MLModelSource::url(QUrl(QStringLiteral("https://example.com/m.onnx")));
    const QFileInfo info(source.localFilePath());
    EXPECT_EQ(info.absolutePath(), m_home.path() + QStringLiteral("/Vorela/MLModels"));
    EXPECT_EQ(info.fileName(), source.contentHash());
    EXPECT_TRUE(source.localFileURL().isLocalFile());
}

TEST_F(ModelSourceTest, JoinedHashesAndCatalogueNames)
{
    const auto a = MLModelSource::url(QUrl(QStringLiteral("https://example.com/a")));
    const auto b = MLModelSource::url(QUrl(QStringLiteral("https://example.com/b")));
    EXPECT_EQ(joinedSourceHashes({a}), a.contentHash());
    EXPECT_EQ(joinedSourceHashes({a, b}), a.contentHash() + QLatin1Char('|') + b.contentHash());
    EXPECT_EQ(joinedSourceHashes({}), QString());
    EXPECT_EQ(modelNameFromRawValue(QStringLiteral("acoustic_model")), MLModelName::vitsAcousticModel);
    EXPECT_FALSE(modelNameFromRawValue(QStringLiteral("vitsAcousticModel")));
}

// Each storage value: the user's defaults win over the build configuration, which wins over the
// built-in value; an empty text at either place counts as absent.
TEST_F(ModelSourceTest, StorageSettingsComeFromDefaultsThenBuildConfigurationThenBuiltIn)
{
    const fdn::paths::ScopedRootOverride root(m_home.path());
    struct Case
    {
        const char* name;
        std::optional<QString> build; // nullopt: the key is not in the build configuration
        std::optional<QString> chosen; // nullopt: nothing in the user's defaults
        QString host;
        QString token;
    };
    const QString builtIn = QStringLiteral("2b9e4d07-c6a3-4f51-9e8d-a0c7f35b1e64");
    const std::vector<Case> cases = {
        {"absent everywhere", std::nullopt, std::nullopt, QString(), builtIn},
        {"empty build value", QString(), std::nullopt, QString(), builtIn},
        {"build value", QStringLiteral("b.example"), std::nullopt, QStringLiteral("b.example"),
         QStringLiteral("b.example")},
        {"empty user value", QStringLiteral("b.example"), QString(), QStringLiteral("b.example"),
         QStringLiteral("b.example")},
        {"user value", QStringLiteral("b.example"), QStringLiteral("u.example"), QStringLiteral("u.example"),
         QStringLiteral("u.example")},
        {"user value only", std::nullopt, QStringLiteral("u.example"), QStringLiteral("u.example"),
         QStringLiteral("u.example")},
    };
    const auto vocoder = MLModelName::vitsVocoderModel;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fdn::Bundle::setConfigValueForTesting(ModelStorageSettings::hostBuildKey(), c.build);
        fdn::Bundle::setConfigValueForTesting(ModelStorageSettings::bucketBuildKey(), c.build);
        fdn::Bundle::setConfigValueForTesting(ModelStorageSettings::tokenBuildKey(vocoder), c.build);
        fdn::UserDefaults defaults(QStringLiteral("tessaline-storage-test"));
        if (c.chosen) {
            defaults.registerDefaults({{ModelStorageSettings::hostDefaultsKey(), *c.chosen},
                                       {ModelStorageSettings::bucketDefaultsKey(), *c.chosen},
                                       {ModelStorageSettings::tokenDefaultsKey(vocoder), *c.chosen}});
        }
        const auto settings = ModelStorageSettings::resolved(defaults);
        EXPECT_EQ(settings.host, c.host);
        EXPECT_EQ(settings.bucket, c.host);
        EXPECT_EQ(settings.tokens[static_cast<size_t>(vocoder)], c.token);
        // The other entries keep their own tokens.
        EXPECT_EQ(settings.tokens[static_cast<size_t>(MLModelName::mbMelGan)],
                  QStringLiteral("c07e2d58-6f1a-4b39-a4d6-0e8b73f1c25a"));
    }
    fdn::Bundle::resetConfigForTesting();
}

TEST_F(ModelSourceTest, BuildConfigurationNamesEveryStorageSetting)
{
    fdn::Bundle::resetConfigForTesting();
    EXPECT_EQ(ModelStorageSettings::tokenBuildKey(MLModelName::vitsAcousticModel),
              QStringLiteral("ML_DOWNLOAD_TOKEN_ACOUSTIC_MODEL"));
    QStringList keys{ModelStorageSettings::hostBuildKey(), ModelStorageSettings::bucketBuildKey()};
    for (size_t i = 0; i < 8; ++i)
        keys.append(ModelStorageSettings::tokenBuildKey(static_cast<MLModelName>(i)));
    for (const auto& key : keys)
        EXPECT_TRUE(fdn::Bundle::optionalConfigValue(key)) << key.toStdString();
}
