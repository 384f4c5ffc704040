#include "VMSCore/voice.h"

#include <gtest/gtest.h>

namespace vms {
namespace {

using ClientPreset = VMSVoice::AvatarClientPreset;

VMSVoice voiceWithAvatar(const char* url)
{
    VMSVoice voice = VMSVoice::sample();
    voice.avatarURL = QUrl(QString::fromLatin1(url));
    return voice;
}

TEST(AvatarPresetsTest, ClientPresetsAppendWidthThenHeight)
{
    const VMSVoice voice = voiceWithAvatar("https://cdn.example/a.webp");
    const std::pair<ClientPreset, const char*> cases[] = {
        {ClientPreset::voiceWizard(), "https://cdn.example/a.webp?width=720&height=720"},
        {ClientPreset::voicePicker(), "https://cdn.example/a.webp?width=260&height=260"},
        {ClientPreset::custom(100.9, 50.2), "https://cdn.example/a.webp?width=100&height=50"},
    };
    for (const auto& [preset, expected] : cases) {
        EXPECT_EQ(voice.sizedAvatarURL(preset), QUrl(QString::fromLatin1(expected))) << expected;
        EXPECT_EQ(voice.sizedAvatarURL(preset), voice.sizedAvatarURL(preset.size().width(), preset.size().height()));
    }
    EXPECT_EQ(voiceWithAvatar("https://cdn.example/a.webp?v=2").sizedAvatarURL(ClientPreset::voicePicker()),
              QUrl(QStringLiteral("https://cdn.example/a.webp?v=2&width=260&height=260")));
}

TEST(AvatarPresetsTest, ClassPresetAppendsOneItem)
{
    const VMSVoice::AvatarPreset preset{QStringLiteral("thumb")};
    EXPECT_EQ(voiceWithAvatar("https://cdn.example/a.webp").presetAvatarURL(preset),
              QUrl(QStringLiteral("https://cdn.example/a.webp?class=thumb")));
    EXPECT_EQ(VMSVoice::AvatarPreset::fromRawValue(QStringLiteral("thumb")), preset);
}

TEST(AvatarPresetsTest, NoAvatarGivesNothing)
{
    VMSVoice voice = VMSVoice::sample();
    voice.avatarURL.reset();
    EXPECT_EQ(voice.sizedAvatarURL(ClientPreset::voiceWizard()), std::nullopt);
    EXPECT_EQ(voice.presetAvatarURL({QStringLiteral("thumb")}), std::nullopt);
}

TEST(AvatarPresetsTest, CustomSizeIsNotTheNamedPreset)
{
    EXPECT_NE(ClientPreset::custom(720, 720), ClientPreset::voiceWizard());
    EXPECT_EQ(ClientPreset::custom(1, 2), ClientPreset::custom(1, 2));
    EXPECT_EQ(qHash(ClientPreset::custom(1, 2), 9), qHash(ClientPreset::custom(1, 2), 9));
}

} // namespace
} // namespace vms
