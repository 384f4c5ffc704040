#include "VoiceKit/voice_sample.h"

#include <gtest/gtest.h>

using voicekit::VoiceRepresentableSample;

namespace {

const QUrl clip(QStringLiteral("https://example.com/a.mp3"));
const QUrl otherClip(QStringLiteral("https://example.com/b.mp3"));

struct EqualityCase
{
    const char* name;
    VoiceRepresentableSample lhs;
    VoiceRepresentableSample rhs;
    bool equal;
};

TEST(VoiceRepresentableSample, EqualityNeedsTheSameCaseAndPayload)
{
    const EqualityCase cases[] = {
        {"remote, same URL", VoiceRepresentableSample::remote(clip), VoiceRepresentableSample::remote(clip), true},
        {"remote, other URL", VoiceRepresentableSample::remote(clip), VoiceRepresentableSample::remote(otherClip),
         false},
        {"remote vs local, same URL", VoiceRepresentableSample::remote(clip), VoiceRepresentableSample::local(clip),
         false},
        {"text, same", VoiceRepresentableSample::text(QStringLiteral("Hi")),
         VoiceRepresentableSample::text(QStringLiteral("Hi")), true},
        {"text, letter case", VoiceRepresentableSample::text(QStringLiteral("Hi")),
         VoiceRepresentableSample::text(QStringLiteral("hi")), false},
        {"empty text vs missing", VoiceRepresentableSample::text({}), VoiceRepresentableSample::missing(), false},
        {"missing", VoiceRepresentableSample::missing(), VoiceRepresentableSample::missing(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.lhs == c.rhs, c.equal);
        EXPECT_EQ(c.rhs == c.lhs, c.equal);
        if (c.equal) {
            EXPECT_EQ(qHash(c.lhs, 7), qHash(c.rhs, 7));
        }
    }
}

TEST(VoiceRepresentableSample, HashFeedsTheCaseBeforeThePayload)
{
    EXPECT_NE(qHash(VoiceRepresentableSample::remote(clip)), qHash(VoiceRepresentableSample::local(clip)));
    EXPECT_NE(qHash(VoiceRepresentableSample::text({})), qHash(VoiceRepresentableSample::missing()));
}

TEST(VoiceRepresentableSample, OnlyARemoteSampleHasARemoteURL)
{
    EXPECT_EQ(VoiceRepresentableSample::remote(clip).remoteURL(), clip);
    EXPECT_FALSE(VoiceRepresentableSample::local(clip).remoteURL().has_value());
    EXPECT_FALSE(VoiceRepresentableSample::text(QStringLiteral("x")).remoteURL().has_value());
    EXPECT_FALSE(VoiceRepresentableSample::missing().remoteURL().has_value());
}

} // namespace
