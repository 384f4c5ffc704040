#include "DictationFlow/dictation_service_contracts.h"

#include "Foundation/testing/run.h"

#include <QJsonObject>
#include <QSet>
#include <gtest/gtest.h>

using namespace DictationFlow;
using fdn::testing::runTask;

namespace {

TEST(DictionaryEntryTest, EncodesDecodesAndComparesByEveryField)
{
    const DictionaryEntry entry{QUuid::createUuid(), QStringLiteral("kubectl"), QStringLiteral("Kube Control")};
    const DictionaryEntry bare{entry.id, entry.word, std::nullopt};
    const DictionaryEntry empty{entry.id, entry.word, QString()};
    const fdn::JsonEncoder encoder;
    const fdn::JsonDecoder decoder;
    for (const DictionaryEntry& e : {entry, bare, empty})
        EXPECT_EQ(decoder.fromValue<DictionaryEntry>(encoder.toValue(e)), e)
            << e.replacement.value_or("<none>").toStdString();
    // An absent replacement and an empty one are different entries.
    EXPECT_NE(bare, empty);
    EXPECT_EQ((QSet<DictionaryEntry>{entry, bare, empty, entry}).size(), 3);
    EXPECT_EQ(encoder.toValue(entry).toObject().value(QStringLiteral("word")).toString(), QStringLiteral("kubectl"));
}

// Records what reached the contract.
class RecordingSettingsService final : public DictationSettingsServiceType
{
public:
    using DictationSettingsServiceType::setMicrophoneDeviceUID;
    QCoro::Task<void> loadSettings(std::shared_ptr<DictationSettingsState>) override { co_return; }
    QCoro::Task<void> setMicrophoneDeviceUID(std::optional<QString> uid,
                                             DictationMicrophoneSelectionSource source) override
    {
        stored = {uid, source};
        co_return;
    }
    QCoro::Task<void> setInputVolumeLevel(double) override { co_return; }
    QCoro::Task<void> setEngine(DictationEngine) override { co_return; }
    QCoro::Task<void> setPillMode(DictationPillMode) override { co_return; }
    QCoro::Task<void> resetPillPosition() override { co_return; }
    QCoro::Task<void> setSoundEffectsEnabled(bool) override { co_return; }
    QCoro::Task<void> setAutoCopyEnabled(bool) override { co_return; }
    QCoro::Task<void> setPolishEnabled(bool) override { co_return; }
    QCoro::Task<void> setSaveHistoryEnabled(bool) override { co_return; }
    QCoro::Task<std::int64_t> dictationHistoryCount() override { co_return 0; }
    QCoro::Task<void> clearAllHistory() override { co_return; }
    QCoro::Task<void> setPrivacyModeEnabled(bool) override { co_return; }
    QCoro::Task<void> resetToDefaults() override { co_return; }

    std::optional<std::pair<std::optional<QString>, DictationMicrophoneSelectionSource>> stored;
};

TEST(DictationSettingsServiceTypeTest, TheShortMicrophoneFormIsTheUsersPick)
{
    RecordingSettingsService service;
    DictationSettingsServiceType& contract = service;
    runTask(contract.setMicrophoneDeviceUID(QStringLiteral("usb")));
    ASSERT_TRUE(service.stored.has_value());
    EXPECT_EQ(service.stored->first, QStringLiteral("usb"));
    EXPECT_EQ(service.stored->second, DictationMicrophoneSelectionSource::userPicker);
}

TEST(PreviewServicesTest, AnswerWithoutEffect)
{
    const auto state = std::make_shared<DictationSettingsState>();
    PreviewAudioService audio;
    PreviewSettingsService settings;
    runTask(audio.refreshDevices(state));
    EXPECT_TRUE(runTask(audio.selectDevice(std::nullopt)));
    runTask(settings.loadSettings(state));
    runTask(settings.setEngine(DictationEngine::parakeetMultilingual));
    EXPECT_EQ(runTask(settings.dictationHistoryCount()), 0);
    EXPECT_EQ(state->engine(), DictationEngine::vorelaCloud);
    EXPECT_TRUE(state->availableDevices().isEmpty());
}

} // namespace
