// The Text to Speech page of the real executable, used as a user does: the tray item's menu opens
// the window, the page's controls are found over the accessibility bus and clicked with the
// pointer, and what it changes is heard on the null sink, read back from the stored settings and
// from the per-user database.
#include "accessible_vorela.h"
#include "read_aloud_desktop.h"

#include "OnlineServiceStandIns/voice_catalogue_service_fake.h"
#include "OnlineServiceStandIns/voice_sample_server_fake.h"
#include "VMSCore/scope.h"

#include <QBuffer>
#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace vorela::e2e {
namespace {

using statusbar::testing::SniHostProbe;

const QString sentence = QStringLiteral(
    "Every morning she walks to the station with her neighbour and reads the news.");
const QString comboBox = QStringLiteral("combo box");
const QString listItem = QStringLiteral("list item");
const QString menuItem = QStringLiteral("menu item");

// Another speed than the default, and the system voice the page offers for the user's language.
const QString otherSpeed = QStringLiteral("1.5\u00D7");
const QString systemVoiceRow = QStringLiteral("English (America), United States");

class ListeningEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN")) << "needs scripts/headless-desktop";
        ASSERT_TRUE(user.stored());
        ASSERT_TRUE(Platform::Accessibility::testing::setAccessibilityEnabled(true));
        ASSERT_TRUE(desktop.start());
        ASSERT_TRUE(monitor.start());
        ASSERT_TRUE(target.start(sentence, 0, int(sentence.size())));
        ASSERT_TRUE(host.start(QStringLiteral(VORELA_SNI_WATCHER)));
    }

    ::testing::AssertionResult launch()
    {
        vorela = std::make_unique<RunningVorela>(user, host);
        if (!vorela->started())
            return ::testing::AssertionFailure() << vorela->error();
        if (!fdn::testing::eventually([&] { return shortcutsListen(vorela->logs()); }, 30s))
            return ::testing::AssertionFailure() << "the executable did not get ready";
        return ::testing::AssertionSuccess();
    }

    // The window on the Text to Speech page.
    ::testing::AssertionResult openListeningPage()
    {
        if (!vorela->clickMenu(QStringLiteral("Open Vorela")))
            return ::testing::AssertionFailure() << "no Open Vorela entry";
        if (!vorela->click(button, QStringLiteral("Text to Speech")))
            return ::testing::AssertionFailure() << "no Text to Speech row";
        return vorela->shows({{comboBox, QStringLiteral("Speech engine")}});
    }

    // "Play Selected Text" over the GTK field's selection; when it was clicked, once heard.
    std::optional<Monitor::Clock::time_point> playSelection()
    {
        if (!focusWindow(target.window()))
            return std::nullopt;
        const auto clicked = Monitor::Clock::now();
        if (!host.clickWhenEnabled(QStringLiteral("Play Selected Text")))
            return std::nullopt;
        if (!monitor.waitForSound(clicked, 30s))
            return std::nullopt;
        return clicked;
    }

    SignedInUser user;
    Desktop desktop;
    Monitor monitor;
    GtkTarget target;
    SniHostProbe host;
    std::unique_ptr<RunningVorela> vorela;
};

TEST_F(ListeningEndToEnd, AnotherSpeedAndVoicePickedOnThePageDriveTheNextReading)
{
    ASSERT_TRUE(launch());
    ASSERT_TRUE(openListeningPage());
    const QString dataHome = vorela->dataHome();
    // A run before this one may have left its choice in the user's settings: start from the
    // default speed and no voice.
    ASSERT_TRUE(vorela->click(comboBox, QStringLiteral("1\u00D7")) || vorela->click(comboBox, otherSpeed));
    ASSERT_TRUE(vorela->click(menuItem, QStringLiteral("1\u00D7")));
    ASSERT_TRUE(vorela->click(comboBox, QStringLiteral("1\u00D7")));
    ASSERT_TRUE(vorela->click(menuItem, otherSpeed));
    EXPECT_TRUE(vorela->shows({{comboBox, otherSpeed}}));
    const QString chip = storedSetting(dataHome, QStringLiteral("playback.voiceId")).toString().isEmpty()
        ? QStringLiteral("Default voice")
        : QStringLiteral("English (America)");
    ASSERT_TRUE(vorela->click(comboBox, chip));
    ASSERT_TRUE(vorela->click(listItem, systemVoiceRow));
    EXPECT_TRUE(vorela->shows({{comboBox, QStringLiteral("English (America)")}}));
    QString voice;
    ASSERT_TRUE(fdn::testing::eventually(
        [&] {
        voice = storedSetting(dataHome, QStringLiteral("playback.voiceId")).toString();
        return voice.startsWith(QStringLiteral("espeak-ng:"));
        },
        10s))
        << voice.toStdString();
    EXPECT_TRUE(fdn::testing::eventually(
        [&] {
        return std::abs(storedSetting(dataHome, QStringLiteral("playback.speedRate")).toDouble() - 1.5) < 0.001;
        },
        10s));

    // The reading starts with both. The event's own record, not the telemetry thread's note that
    // names it, which can land after it in the log.
    const qsizetype before = vorela->logs().size();
    ASSERT_TRUE(playSelection()) << vorela->logs().mid(before).toStdString();
    QByteArray started;
    ASSERT_TRUE(fdn::testing::eventually(
        [&] {
        for (const QByteArray& line : vorela->logs().mid(before).split('\n')) {
            if (line.contains("[cloudSignal] tts.started "))
                started = line;
        }
        return !started.isEmpty();
        },
        10s));
    EXPECT_TRUE(started.contains("tts.rate=1.5 ")) << started.toStdString();
    EXPECT_TRUE(QString::fromUtf8(started).remove(u'\\').contains(QStringLiteral("tts.voice_id=") + voice + u' '))
        << started.toStdString();
    EXPECT_GT(monitor.soundAfter(Monitor::Clock::now(), 2s), 500ms);
    EXPECT_TRUE(vorela->quit());
    EXPECT_EQ(storedSetting(dataHome, QStringLiteral("playback.voiceId")).toString(), voice);
}

TEST_F(ListeningEndToEnd, ClearingTheHistoryEmptiesTheUsersListeningSessions)
{
    ASSERT_TRUE(launch());
    const QString dataHome = vorela->dataHome();
    ASSERT_TRUE(playSelection());
    ASSERT_TRUE(fdn::testing::eventually([&] { return listeningSessionTexts(dataHome).contains(sentence); }, 30s));
    // The session of a reading still in playback is kept: the reading ends first.
    ASSERT_TRUE(fdn::testing::eventually([&] { return monitor.silentFor(1s); }, 30s));

    ASSERT_TRUE(openListeningPage());
    const QString saved = QStringLiteral("%1 sessions saved").arg(listeningSessionTexts(dataHome).size());
    EXPECT_TRUE(vorela->shows({{QStringLiteral("label"), saved}}));
    // The history card is below the window's fold: the wheel brings it into view.
    ASSERT_TRUE(vorela->scrollOver(comboBox, QStringLiteral("Speech engine"), 15));
    ASSERT_TRUE(vorela->click(button, QStringLiteral("Clear")));
    ASSERT_TRUE(vorela->click(button, QStringLiteral("Clear history"))) << a11y::describe(vorela->waitFor({}));
    EXPECT_TRUE(fdn::testing::eventually([&] { return listeningSessionTexts(dataHome).isEmpty(); }, 10s))
        << listeningSessionTexts(dataHome).join(u'|').toStdString();
    EXPECT_TRUE(vorela->shows({{QStringLiteral("label"), QStringLiteral("0 sessions saved")}}));
    EXPECT_TRUE(vorela->quit());
    EXPECT_TRUE(listeningSessionTexts(dataHome).isEmpty());
}

// The read shortcut recorded anew on the Shortcuts page: the click on its row takes the keyboard
// and the recording waits for the keys (the window keeps its activation under the recording's
// own grab), the keys typed meanwhile read nothing, and the new combination reads at once.
TEST_F(ListeningEndToEnd, ANewReadShortcutRecordedOnTheShortcutsPageReadsTheSelection)
{
    constexpr Platform::Input::Keysym r = 0x72;
    ASSERT_TRUE(launch());
    ASSERT_TRUE(vorela->clickMenu(QStringLiteral("Open Vorela")));
    ASSERT_TRUE(vorela->click(button, QStringLiteral("Shortcuts")));
    const QString readRow = QStringLiteral("Alt A");
    ASSERT_TRUE(vorela->shows({{button, readRow}}));

    const qsizetype before = vorela->logs().size();
    // A window still settling into place can move the row under a click: click again then.
    const auto recordingStarted = [&] {
        return fdn::testing::eventually([&] { return vorela->logs().mid(before).contains("Recording active: true"); },
                                        5s);
    };
    bool started = false;
    for (int attempt = 0; attempt < 3 && !started; ++attempt)
        started = vorela->click(button, readRow) && recordingStarted();
    ASSERT_TRUE(started) << vorela->logs().mid(before).toStdString();
    // Well past the 100 ms in which a lost activation would end it, the recording waits.
    settle(1s);
    EXPECT_FALSE(vorela->logs().mid(before).contains("Recording active: false"))
        << vorela->logs().mid(before).toStdString();

    Keyboard keys;
    keys.tapWithAlt(r);
    ASSERT_TRUE(
        fdn::testing::eventually([&] { return vorela->logs().mid(before).contains("Recording active: false"); }, 10s));
    EXPECT_TRUE(vorela->shows({{button, QStringLiteral("Alt R")}}));
    EXPECT_TRUE(monitor.silentFor(1s));
    EXPECT_FALSE(vorela->logs().mid(before).contains("tts.started"));

    // The new combination over the GTK field's selection reads it.
    ASSERT_TRUE(focusWindow(target.window()));
    const auto pressed = keys.tapWithAlt(r);
    EXPECT_TRUE(monitor.waitForSound(pressed, 30s)) << vorela->logs().mid(before).toStdString();
    EXPECT_TRUE(vorela->quit());
}

const QColor pictureColour(0x2E, 0x7D, 0x32);

bool containsColour(const QImage& image, const QColor& colour)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor seen = image.pixelColor(x, y);
            if (std::abs(seen.red() - colour.red()) + std::abs(seen.green() - colour.green())
                    + std::abs(seen.blue() - colour.blue())
                < 12)
                return true;
        }
    }
    return false;
}

struct PrivateUserFolders
{
    UserFolders folders;
};

// A voice of the catalogue with a sample: the catalogue stand-in answers where the application is
// built to fetch its catalogue, and the sample comes from a loopback sample server. The user's
// folders are the test's own, so the catalogue the application keeps goes with them.
class VoicePreviewEndToEnd : private PrivateUserFolders, public ListeningEndToEnd
{
protected:
    VoicePreviewEndToEnd()
    {
        QImage picture(64, 64, QImage::Format_RGB32);
        picture.fill(pictureColour);
        QByteArray png;
        QBuffer buffer(&png);
        picture.save(&buffer, "PNG");
        samples.addSample(QStringLiteral("amelia.png"), png, "image/png");
        samples.addSample(QStringLiteral("amelia.mp3"),
                          Platform::ServiceFakes::VoiceSampleServerFake::espeakSample(
                              QStringLiteral("Hello, I am Amelia. This is how I sound when I read to you."),
                              Platform::ServiceFakes::VoiceSampleServerFake::Encoding::mp3));
        catalogue.setVoices(vms::VMSScope::defaultScope().rawValue(),
                            {{QStringLiteral("amelia"),
                              QStringLiteral("Amelia"),
                              QStringLiteral("en-US"),
                              QStringLiteral("female"),
                              samples.sampleUrl(QStringLiteral("amelia.png")),
                              {samples.sampleUrl(QStringLiteral("amelia.mp3"))}}});
    }

    static quint16 cataloguePort()
    {
        return quint16(QUrl(fdn::Bundle::configValue(QStringLiteral("VMS_BASE_URL"))).port());
    }

    // The voice picker's chip: the page's one combo box that is neither the engine nor the speed.
    std::optional<a11y::AccessibleNode> voiceChip()
    {
        for (const a11y::AccessibleNode& node : vorela->waitFor({{comboBox, QStringLiteral("Speech engine")}})) {
            if (node.roleName == comboBox && node.name != QStringLiteral("Speech engine")
                && !node.name.endsWith(u'\u00D7'))
                return node;
        }
        return std::nullopt;
    }

    Platform::ServiceFakes::VoiceSampleServerFake samples;
    Platform::ServiceFakes::VoiceCatalogueServiceFake catalogue{cataloguePort()};
};

TEST_F(VoicePreviewEndToEnd, TheSampleOfACatalogueVoicePlaysFromItsRowInThePicker)
{
    ASSERT_FALSE(samples.espeakSample(QStringLiteral("x"), Platform::ServiceFakes::VoiceSampleServerFake::Encoding::mp3)
                     .isEmpty())
        << "needs espeak-ng and an MP3 encoder";
    ASSERT_TRUE(launch());
    // The application asked the stand-in for its catalogue.
    ASSERT_TRUE(fdn::testing::eventually([&] { return !catalogue.requests().empty(); }, 30s));
    ASSERT_TRUE(openListeningPage());
    const std::optional<a11y::AccessibleNode> chip = voiceChip();
    ASSERT_TRUE(chip) << a11y::describe(vorela->waitFor({}));
    ASSERT_TRUE(vorela->click(comboBox, chip->name));
    // The catalogue voice's row is listed, and only it offers a sample: system voices have none.
    std::optional<a11y::AccessibleNode> row;
    ASSERT_TRUE(fdn::testing::eventually(
        [&] {
        for (const a11y::AccessibleNode& node : vorela->waitFor({{button, QStringLiteral("Play a sample")}})) {
            if (node.roleName == listItem && node.name.startsWith(QStringLiteral("Amelia, ")))
                row = node;
        }
        return row.has_value();
        },
        15s))
        << a11y::describe(vorela->waitFor({}));
    // Its picture, fetched once the row is on screen, replaces the placeholder.
    EXPECT_TRUE(fdn::testing::eventually([&] { return containsColour(vorela->picture(*row), pictureColour); }, 10s));
    const std::size_t fetchedBefore = samples.requests().size();
    const auto pressed = Monitor::Clock::now();
    ASSERT_TRUE(vorela->click(button, QStringLiteral("Play a sample"))) << a11y::describe(vorela->waitFor({}));
    const std::optional<Monitor::Clock::time_point> heard = monitor.waitForSound(pressed, 15s);
    ASSERT_TRUE(heard) << vorela->logs().toStdString();
    bool sampleFetched = false;
    for (const auto& request : samples.requests())
        sampleFetched = sampleFetched || request.path == QStringLiteral("/samples/amelia.mp3");
    EXPECT_TRUE(sampleFetched);
    EXPECT_GT(samples.requests().size(), fetchedBefore);
    // The sample itself: seconds of speech, not a click.
    EXPECT_GT(monitor.soundAfter(*heard, 2s), 1s);
    // A preview is not a reading: no listening session is stored for it.
    EXPECT_TRUE(listeningSessionTexts(vorela->dataHome()).isEmpty());
    EXPECT_TRUE(vorela->quit());
}

} // namespace
} // namespace vorela::e2e
