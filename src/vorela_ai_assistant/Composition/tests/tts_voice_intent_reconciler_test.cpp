#include "Composition/tts_voice_intent_reconciler.h"

#include "Playback/testing/playback_fakes.h"
#include "Settings/playback_user_settings.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

using playback::VoiceRef;
using playback::testing::PlaybackTestVoice;

VoiceRef voiceWithId(const QString& id, const QString& provider = QStringLiteral("vorela"))
{
    return std::make_shared<const PlaybackTestVoice>(id, provider);
}

struct Case
{
    const char* name;
    QString persistedVoice;
    qint64 persistedEngine;
    bool storeKnowsIt;
    QString playingVoice; // empty: nothing playing
    speech::TTSEngine target;
    bool verifyEngine;
    QString changedMeanwhile; // empty: the user chooses nothing during the look-up
    QString expectedApplied; // empty: nothing applied
    QString expectedProvider;
};

TEST(TTSVoiceIntentReconciler, AppliesThePersistedVoiceOnlyWhenPlaybackDoesNotHaveItAlready)
{
    const QString system = QStringLiteral("espeak-ng:gmw/en-US");
    const QString cloud = QStringLiteral("mervane");
    const std::vector<Case> cases{
        {"no voice chosen", QString(), 0, false, QString(), speech::TTSEngine::vorelaCloud, true, QString(), QString(),
         QString()},
        {"a voice the store knows", cloud, 0, true, QString(), speech::TTSEngine::vorelaCloud, true, QString(), cloud,
         QStringLiteral("catalogue")},
        {"already playing that voice", cloud, 0, false, cloud, speech::TTSEngine::vorelaCloud, true, QString(),
         QString(), QString()},
        {"an unknown system voice is built from its identifier", system, 0, false, QString(),
         speech::TTSEngine::vorelaCloud, true, QString(), system, QStringLiteral("system")},
        {"an unknown cloud voice is built from its identifier", cloud, 0, false, cloud + QStringLiteral("-old"),
         speech::TTSEngine::vorelaCloud, false, QString(), cloud, QStringLiteral("vorela")},
        {"the stored engine is no longer the target", cloud, 1, true, QString(), speech::TTSEngine::vorelaCloud, true,
         QString(), QString(), QString()},
        {"the same without verification", cloud, 1, true, QString(), speech::TTSEngine::vorelaCloud, false, QString(),
         cloud, QStringLiteral("catalogue")},
        {"the user chose another voice during the look-up", cloud, 0, true, QString(), speech::TTSEngine::vorelaCloud,
         true, system, QString(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto settings = std::make_shared<PlaybackUserSettings>();
        fdn::testing::runTask(settings->voiceId->set(c.persistedVoice));
        fdn::testing::runTask(settings->ttsEngineRaw->set(c.persistedEngine));
        QList<VoiceRef> applied;
        TTSVoiceIntentReconciler::Dependencies d;
        d.settings = [settings] { return settings; };
        d.storedVoice = [&c, settings](QString id) -> QCoro::Task<VoiceRef> {
            if (!c.changedMeanwhile.isEmpty())
                co_await settings->voiceId->set(c.changedMeanwhile);
            co_return c.storeKnowsIt ? voiceWithId(id, QStringLiteral("catalogue")) : VoiceRef();
        };
        d.currentVoice = [&c] { return c.playingVoice.isEmpty() ? VoiceRef() : voiceWithId(c.playingVoice); };
        d.setVoice = [&applied](VoiceRef voice) { applied.push_back(std::move(voice)); };
        TTSVoiceIntentReconciler reconciler(std::move(d));

        fdn::testing::runTask(reconciler.reconcile(c.target, c.verifyEngine));

        if (c.expectedApplied.isEmpty()) {
            EXPECT_TRUE(applied.isEmpty());
            continue;
        }
        ASSERT_EQ(applied.size(), 1);
        EXPECT_EQ(applied.first()->voiceID(), c.expectedApplied);
        EXPECT_EQ(applied.first()->provider(), c.expectedProvider);
    }
}

} // namespace
} // namespace vorela
