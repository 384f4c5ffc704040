#include "Tessaline/mapper.h"
#include "test_support.h"

#include <QCoreApplication>
#include <QFile>

using namespace Tessaline;

TEST(MapperTest, DecodingNeedsAllFourKeysWithTheirTypes)
{
    struct Case
    {
        const char* json;
        bool decodes;
    };
    const std::vector<Case> cases{
        {R"({"symbol_to_id":{},"id_to_symbol":{},"speakers_map":{},"processor_name":"p","extra":1})", true},
        {R"({"symbol_to_id":{},"id_to_symbol":{},"speakers_map":{}})", false},
        {R"({"symbol_to_id":{"a":4294967296},"id_to_symbol":{},"speakers_map":{},"processor_name":"p"})", false},
        {R"({"symbol_to_id":{"a":1.5},"id_to_symbol":{},"speakers_map":{},"processor_name":"p"})", false},
        {R"({"symbol_to_id":{},"id_to_symbol":{"1":2},"speakers_map":{},"processor_name":"p"})", false},
        {R"({"symbol_to_id":{},"id_to_symbol":{},"speakers_map":[],"processor_name":"p"})", false},
        {R"(not json)", false},
    };
    for (const auto& c : cases) {
        if (c.decodes)
            EXPECT_NO_THROW(Mapper::decode(c.json)) << c.json;
        else
            EXPECT_THROW(Mapper::decode(c.json), MapperDecodingError) << c.json;
    }
}

TEST(MapperTest, EncodingRoundTrips)
{
    Mapper mapper;
    mapper.symbolToID = {{QStringLiteral("ə"), 70}, {QStringLiteral("_"), 0}};
    mapper.idToSymbol = {{QStringLiteral("70"), QStringLiteral("ə")}};
    mapper.speakersMap = {{QStringLiteral("anna"), -2}};
    mapper.processorName = QStringLiteral("p");
    const Mapper back = Mapper::decode(mapper.encode());
    EXPECT_EQ(back.symbolToID, mapper.symbolToID);
    EXPECT_EQ(back.idToSymbol, mapper.idToSymbol);
    EXPECT_EQ(back.speakersMap, mapper.speakersMap);
    EXPECT_EQ(back.processorName, mapper.processorName);
}

// The shipped table covers what the tokenizer needs: the three special symbols, space, the marks
// the phonemizer keeps and every symbol espeak-ng gives for American English, with ids below 1000.
TEST(MapperTest, ShippedTableHoldsTheSpecialSymbolsAndTheEnglishInventory)
{
    QFile file(QStringLiteral(TESSALINE_RESOURCES_DIR "/vitsMapper.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const Mapper mapper = Mapper::decode(file.readAll());
    const QString needed = QStringLiteral(
        "^_$ .,!?;:-\"()abdefhijklmnoprstuvwxzæçðŋɐɑɔəɚɛɜɡɪɬɹɾʃʊʌʒʔʲˈˌːθᵻ\u0303\u0329");
    for (const char32_t symbol : needed.toStdU32String())
        EXPECT_TRUE(mapper.symbolToID.contains(QString::fromStdU32String(std::u32string(1, symbol))))
            << QString::fromStdU32String(std::u32string(1, symbol)).toStdString();
    QSet<qint32> ids;
    for (const qint32 id : mapper.symbolToID) {
        EXPECT_GE(id, 0);
        EXPECT_LE(id, 999);
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), mapper.symbolToID.size());
}

TEST(MapperTest, ResourceBundleIsFoundBesideTheExecutable)
{
    ResourceBundle::setPathForTesting({});
    const auto file = ResourceBundle::resource(QStringLiteral("vitsMapper"), QStringLiteral("json"));
    ASSERT_TRUE(file);
    EXPECT_EQ(*file,
              QCoreApplication::applicationDirPath() + QStringLiteral("/Tessaline_Tessaline.bundle/vitsMapper.json"));
    EXPECT_FALSE(ResourceBundle::resource(QStringLiteral("absent"), QStringLiteral("json")));
}
