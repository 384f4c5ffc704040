// Ducking against the private sound server of scripts/headless-desktop, with real playing
// streams of other processes (paplay) and the server's volume memory loaded.

#include "Platform/AudioDucking/duck_journal.h"
#include "Platform/AudioDucking/pulse_output_ducker.h"
#include "Platform/AudioDucking/tests/ducking_test_support.h"
#include "Platform/PulseAudio/pulse_loop.h"
#include "Platform/PulseAudio/testing/sound_server_tools.h"

#include "Foundation/serial_queue.h"
#include "Foundation/testing/desktop.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <sys/wait.h>
#include <thread>

namespace Platform {
namespace {

using namespace std::chrono_literals;
using fdn::testing::eventually;
using namespace Platform::testing;
using Pulse::testing::pactl;

// A stream of this process's own, ready once made (unless `ready()` says otherwise); it is
// disconnected when it goes.
class OwnStream
{
public:
    OwnStream(Pulse::Loop& loop, const pa_sample_spec& spec, const std::function<int(pa_stream*)>& connect)
        : m_loop(loop)
    {
        Pulse::LoopLock lock(loop.mainloop());
        m_stream = pa_stream_new(loop.context(), "own", &spec, nullptr);
        if (!m_stream)
            return;
        pa_stream_set_state_callback(
            m_stream,
            [](pa_stream*, void* user) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(user), 0); },
            loop.mainloop());
        m_ready = connect(m_stream) == 0 && Pulse::waitUntil(loop.mainloop(), 2s, [this] {
                      return pa_stream_get_state(m_stream) == PA_STREAM_READY;
                  });
    }
    ~OwnStream()
    {
        if (!m_stream)
            return;
        Pulse::LoopLock lock(m_loop.mainloop());
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
    }
    OwnStream(const OwnStream&) = delete;
    OwnStream& operator=(const OwnStream&) = delete;

    bool ready() const { return m_ready; }

private:
    Pulse::Loop& m_loop;
    pa_stream* m_stream = nullptr;
    bool m_ready = false;
};

class PulseOutputDuckerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        try {
            server = std::make_unique<Server>();
        } catch (const Pulse::ConnectError& error) {
            if (qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN"))
                FAIL() << error.what();
            GTEST_SKIP() << "no sound server: run under scripts/headless-desktop";
        }
        // The volume memory a desktop's server has; the private one starts without it.
        if (!pactl({QStringLiteral("list"), QStringLiteral("modules"), QStringLiteral("short")})
                 .contains(QStringLiteral("module-stream-restore")))
            pactl({QStringLiteral("load-module"), QStringLiteral("module-stream-restore")});
        ASSERT_TRUE(folder.isValid());
        PulseDuckerOptions options;
        options.journalFolder = folder.path();
        ducker = std::make_unique<PulseOutputDucker>(queue.executor(), options);
    }

    void TearDown() override
    {
        if (ducker)
            queue.sync([this] { ducker.reset(); });
    }

    std::optional<Seen> playing(const Player& player)
    {
        std::optional<Seen> seen;
        eventually([&] { return (seen = server->streamOf(player.pid())).has_value(); });
        return seen;
    }

    bool volumeBecomes(const Player& player, const std::vector<std::uint32_t>& volume)
    {
        return eventually([&] {
            const auto seen = server->streamOf(player.pid());
            return seen && seen->volume == volume;
        });
    }

    bool duck(float level = 0.5f, bool mute = false)
    {
        return queue.sync([&] { return ducker->duck(level, mute); });
    }
    void restore()
    {
        queue.sync([&] { ducker->restore(); });
    }
    QString journal() const { return duckJournalPath(folder.path(), ::getpid()); }

    std::unique_ptr<Server> server;
    QTemporaryDir folder;
    fdn::SerialQueue queue{QStringLiteral("com.vorela.audioDucking")};
    std::unique_ptr<PulseOutputDucker> ducker;
};

TEST_F(PulseOutputDuckerTest, AStreamIsLoweredAndGetsItsExactVolumeBack)
{
    Player player(uniqueApplication());
    ASSERT_EQ(playing(player)->volume, stereo(eightyPercent));

    ASSERT_TRUE(duck());
    EXPECT_EQ(server->streamOf(player.pid())->volume, stereo(fortyPercent));
    // Written down before it was lowered.
    const auto journalled = readDuckJournal(journal());
    ASSERT_EQ(journalled.size(), 1u);
    EXPECT_EQ(journalled[0].originalVolume, stereo(eightyPercent));
    EXPECT_EQ(journalled[0].duckedVolume, stereo(fortyPercent));
    EXPECT_EQ(QFileInfo(journal()).permissions(),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);

    restore();
    EXPECT_EQ(server->streamOf(player.pid())->volume, stereo(eightyPercent));
    EXPECT_FALSE(QFileInfo::exists(journal()));
}

TEST_F(PulseOutputDuckerTest, MuteModeMutesAndUnmutes)
{
    Player player(uniqueApplication());
    ASSERT_FALSE(playing(player)->mute);
    ASSERT_TRUE(duck(0.5f, true));
    const Seen ducked = *server->streamOf(player.pid());
    EXPECT_TRUE(ducked.mute);
    EXPECT_EQ(ducked.volume, stereo(eightyPercent));
    restore();
    EXPECT_FALSE(server->streamOf(player.pid())->mute);
}

TEST_F(PulseOutputDuckerTest, AStreamThatStartsDuringTheDuckIsDuckedToo)
{
    ASSERT_TRUE(duck());
    Player late(uniqueApplication());
    EXPECT_TRUE(volumeBecomes(late, stereo(fortyPercent)));
    restore();
    EXPECT_EQ(server->streamOf(late.pid())->volume, stereo(eightyPercent));
}

// The server remembers the ducked volume for the program's next stream: it gets the old one back.
TEST_F(PulseOutputDuckerTest, AStreamThatEndsDuringTheDuckIsRestoredInTheServersMemory)
{
    const QString application = uniqueApplication();
    Player first(application);
    ASSERT_TRUE(playing(first));
    ASSERT_TRUE(duck());
    first.stop();
    {
        // Unrestored, the program's next stream would start ducked.
        Player meanwhile(application, std::nullopt);
        ASSERT_EQ(playing(meanwhile)->volume, stereo(fortyPercent));
        // Ducked already: not lowered a second time.
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(server->streamOf(meanwhile.pid())->volume, stereo(fortyPercent));
        meanwhile.stop();
    }
    restore();
    Player next(application, std::nullopt);
    EXPECT_EQ(playing(next)->volume, stereo(eightyPercent));
}

TEST_F(PulseOutputDuckerTest, AVolumeSomeoneSetDuringTheDuckStands)
{
    Player player(uniqueApplication());
    ASSERT_TRUE(playing(player));
    ASSERT_TRUE(duck());
    const auto index = [&] {
        for (const DuckedStream& s : readDuckJournal(journal()))
            return s.sinkInput;
        return PA_INVALID_INDEX;
    }();
    pactl({QStringLiteral("set-sink-input-volume"), QString::number(index), QStringLiteral("30000")});
    ASSERT_TRUE(volumeBecomes(player, stereo(30000)));
    restore();
    EXPECT_EQ(server->streamOf(player.pid())->volume, stereo(30000));
}

// Write-ahead: a stream that cannot be written down first is not lowered at all.
TEST_F(PulseOutputDuckerTest, NothingIsLoweredWhenTheJournalCannotBeWritten)
{
    QFile blocker(folder.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    PulseDuckerOptions options;
    options.journalFolder = blocker.fileName() + QStringLiteral("/AudioDucking");
    queue.sync([&] { ducker = std::make_unique<PulseOutputDucker>(queue.executor(), options); });
    Player player(uniqueApplication());
    ASSERT_TRUE(playing(player));
    duck();
    EXPECT_EQ(server->streamOf(player.pid())->volume, stereo(eightyPercent));
    restore();
    EXPECT_EQ(server->streamOf(player.pid())->volume, stereo(eightyPercent));
}

// Our own sound (read aloud, prompts) is never lowered.
TEST_F(PulseOutputDuckerTest, OurOwnStreamsAreLeftAlone)
{
    const OwnStream own(server->loop(), {PA_SAMPLE_S16LE, 44100, 2}, [](pa_stream* stream) {
        pa_cvolume volume;
        pa_cvolume_set(&volume, 2, eightyPercent);
        return pa_stream_connect_playback(stream, nullptr, nullptr, PA_STREAM_START_CORKED, &volume, nullptr);
    });
    ASSERT_TRUE(own.ready());
    Player other(uniqueApplication());
    ASSERT_TRUE(playing(other));
    ASSERT_TRUE(duck());
    EXPECT_EQ(server->streamOf(::getpid())->volume, stereo(eightyPercent));
    EXPECT_EQ(server->streamOf(other.pid())->volume, stereo(fortyPercent));
    restore();
}

// A ducker on the sound server at `address`, journalling into `folder`.
std::unique_ptr<PulseOutputDucker> duckerOn(fdn::SerialQueue& queue, const QString& address, const QString& folder)
{
    PulseDuckerOptions options;
    options.server = address;
    options.journalFolder = folder;
    return std::make_unique<PulseOutputDucker>(queue.executor(), options);
}

// A server that restarts forgets its streams and numbers new ones anew; what it remembers per
// program survives on disk and is given back there.
TEST(PulseOutputDuckerRestartTest, AfterTheServerRestartedItsMemoryGetsTheVolumeBack)
{
    Pulse::testing::PrivateSoundServer sound("load-module module-null-sink sink_name=privatesink\n"
                                             "load-module module-stream-restore\n");
    ASSERT_TRUE(sound.start());
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    fdn::SerialQueue queue(QStringLiteral("com.vorela.audioDucking"));
    auto ducker = duckerOn(queue, sound.address(), folder.path());
    const QString application = uniqueApplication();
    {
        Server server(sound.address());
        Player player(application, eightyPercent, sound.address());
        ASSERT_TRUE(eventually([&] { return server.streamOf(player.pid()).has_value(); }));
        ASSERT_TRUE(queue.sync([&] { return ducker->duck(0.5f, false); }));
        ASSERT_EQ(server.streamOf(player.pid())->volume, stereo(fortyPercent));
    }
    sound.kill();
    ASSERT_TRUE(sound.start());
    queue.sync([&] { ducker->restore(); });
    EXPECT_TRUE(duckJournals(folder.path()).isEmpty());

    Server server(sound.address());
    Player next(application, std::nullopt, sound.address());
    ASSERT_TRUE(eventually([&] { return server.streamOf(next.pid()).has_value(); }));
    EXPECT_EQ(server.streamOf(next.pid())->volume, stereo(eightyPercent));
    queue.sync([&] { ducker.reset(); });
}

// A record stream of this process's own on the source named `source`: what we record.
std::unique_ptr<OwnStream> recordingOf(Server& server, const char* source)
{
    return std::make_unique<OwnStream>(server.loop(), pa_sample_spec{PA_SAMPLE_S16LE, 16000, 1},
                                       [source](pa_stream* stream) {
        return pa_stream_connect_record(stream, source, nullptr, PA_STREAM_NOFLAGS);
    });
}

// The volume of the stream a module plays into the sink named `sink`.
std::optional<std::vector<std::uint32_t>> moduleStreamInto(Server& server, const QByteArray& sink)
{
    Pulse::Loop& loop = server.loop();
    Pulse::LoopLock lock(loop.mainloop());
    std::uint32_t index = PA_INVALID_INDEX;
    auto onSink = [](pa_context*, const pa_sink_info* info, int eol, void* user) {
        if (!eol && info)
            *static_cast<std::uint32_t*>(user) = info->index;
    };
    EXPECT_TRUE(Pulse::awaitOperation(loop.mainloop(), 2s, [&] {
        return pa_context_get_sink_info_by_name(loop.context(), sink.constData(), onSink, &index);
    }));
    struct Result
    {
        std::uint32_t sink;
        std::optional<std::vector<std::uint32_t>> volume;
    } result{index, std::nullopt};
    auto onInput = [](pa_context*, const pa_sink_input_info* info, int eol, void* user) {
        auto* r = static_cast<Result*>(user);
        if (!eol && info && info->sink == r->sink && info->owner_module != PA_INVALID_INDEX)
            r->volume = std::vector<std::uint32_t>(info->volume.values, info->volume.values + info->volume.channels);
    };
    EXPECT_TRUE(Pulse::awaitOperation(
        loop.mainloop(), 2s, [&] { return pa_context_get_sink_input_info_list(loop.context(), onInput, &result); }));
    return result.volume;
}

// A microphone cleaned on its way (a loopback into a sink whose monitor is remapped as the source
// we record): the loopback carries what we record and keeps its volume; a loopback to the
// speakers and a program's sound are lowered.
TEST(PulseOutputDuckerRoutesTest, TheStreamThatFeedsTheRecordedMicrophoneIsNotLowered)
{
    Pulse::testing::PrivateSoundServer sound("load-module module-null-sink sink_name=speakers\n"
                                             "load-module module-null-sink sink_name=raw\n"
                                             "load-module module-null-sink sink_name=cleaned\n"
                                             "load-module module-remap-source master=cleaned.monitor "
                                             "source_name=cleanmic\n"
                                             "load-module module-loopback source=raw.monitor sink=cleaned\n"
                                             "load-module module-loopback source=raw.monitor sink=speakers\n"
                                             "set-default-sink speakers\n");
    ASSERT_TRUE(sound.start());
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    Server server(sound.address());
    Player player(uniqueApplication(), eightyPercent, sound.address());
    ASSERT_TRUE(eventually([&] { return server.streamOf(player.pid()).has_value(); }));
    const auto full = moduleStreamInto(server, "cleaned");
    const auto heard = moduleStreamInto(server, "speakers");
    ASSERT_TRUE(full && heard);

    // We record the cleaned microphone.
    const auto recording = recordingOf(server, "cleanmic");
    ASSERT_TRUE(recording->ready());

    fdn::SerialQueue queue(QStringLiteral("com.vorela.audioDucking"));
    auto ducker = duckerOn(queue, sound.address(), folder.path());
    ASSERT_TRUE(queue.sync([&] { return ducker->duck(0.5f, false); }));
    EXPECT_EQ(moduleStreamInto(server, "cleaned"), full);
    std::vector<std::uint32_t> halved = *heard;
    for (std::uint32_t& v : halved)
        v = std::uint32_t(std::lround(double(v) * 0.5));
    EXPECT_EQ(moduleStreamInto(server, "speakers"), halved);
    EXPECT_EQ(server.streamOf(player.pid())->volume, stereo(fortyPercent));

    queue.sync([&] { ducker->restore(); });
    EXPECT_EQ(moduleStreamInto(server, "cleaned"), full);
    EXPECT_EQ(moduleStreamInto(server, "speakers"), heard);
    queue.sync([&] { ducker.reset(); });
}

// A program that cleans a microphone as a noise suppressor does: one process that records
// `source` and plays what it read into `sink`, through the sound server's simple interface.
class CleaningProgram
{
public:
    CleaningProgram(const QString& server, const QString& source, const QString& sink)
    {
        static const char* const script = R"(
import ctypes, sys
pa = ctypes.CDLL("libpulse-simple.so.0")
class Spec(ctypes.Structure):
    _fields_ = [("format", ctypes.c_int), ("rate", ctypes.c_uint32), ("channels", ctypes.c_uint8)]
spec = Spec(3, 16000, 1)  # 16-bit little-endian mono
error = ctypes.c_int(0)
pa.pa_simple_new.restype = ctypes.c_void_p
pa.pa_simple_new.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int, ctypes.c_char_p, ctypes.c_char_p,
                             ctypes.POINTER(Spec), ctypes.c_void_p, ctypes.c_void_p, ctypes.POINTER(ctypes.c_int)]
for name in ("pa_simple_read", "pa_simple_write"):
    getattr(pa, name).argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t, ctypes.POINTER(ctypes.c_int)]
server, source, sink = (argument.encode() for argument in sys.argv[1:4])
heard = pa.pa_simple_new(server, b"cleaner", 2, source, b"microphone", ctypes.byref(spec), None, None, ctypes.byref(error))
cleaned = pa.pa_simple_new(server, b"cleaner", 1, sink, b"cleaned", ctypes.byref(spec), None, None, ctypes.byref(error))
if not heard or not cleaned:
    sys.exit(1)
block = ctypes.create_string_buffer(640)
while pa.pa_simple_read(heard, block, 640, ctypes.byref(error)) == 0:
    if pa.pa_simple_write(cleaned, block, 640, ctypes.byref(error)) != 0:
        break
)";
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        {QStringLiteral("-c"), QString::fromLatin1(script), server, source, sink});
        EXPECT_TRUE(m_process.waitForStarted(5000));
    }
    ~CleaningProgram()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    CleaningProgram(const CleaningProgram&) = delete;
    CleaningProgram& operator=(const CleaningProgram&) = delete;

    qint64 pid() const { return m_process.processId(); }

private:
    QProcess m_process;
};

// We record a null sink's monitor into which a program plays the microphone it cleans: the
// program's stream carries what we record and keeps its volume. A program that only plays, into
// that sink or into the speakers, is lowered.
TEST(PulseOutputDuckerRoutesTest, AProgramThatCleansTheRecordedMicrophoneIsNotLowered)
{
    Pulse::testing::PrivateSoundServer sound("load-module module-null-sink sink_name=speakers\n"
                                             "load-module module-null-sink sink_name=raw\n"
                                             "load-module module-null-sink sink_name=cleaned\n"
                                             "set-default-sink speakers\n");
    ASSERT_TRUE(sound.start());
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    Server server(sound.address());
    const CleaningProgram cleaner(sound.address(), QStringLiteral("raw.monitor"), QStringLiteral("cleaned"));
    Player music(uniqueApplication(), eightyPercent, sound.address());
    Player mixedIn(uniqueApplication(), eightyPercent, sound.address(), QStringLiteral("cleaned"));
    std::optional<Seen> cleaning;
    ASSERT_TRUE(eventually([&] { return (cleaning = server.streamOf(cleaner.pid())).has_value(); }))
        << "the cleaning program does not play";
    ASSERT_TRUE(eventually([&] { return server.streamOf(music.pid()) && server.streamOf(mixedIn.pid()); }));

    const auto recording = recordingOf(server, "cleaned.monitor");
    ASSERT_TRUE(recording->ready());

    fdn::SerialQueue queue(QStringLiteral("com.vorela.audioDucking"));
    auto ducker = duckerOn(queue, sound.address(), folder.path());
    ASSERT_TRUE(queue.sync([&] { return ducker->duck(0.5f, false); }));
    EXPECT_EQ(server.streamOf(cleaner.pid())->volume, cleaning->volume);
    EXPECT_EQ(server.streamOf(music.pid())->volume, stereo(fortyPercent));
    EXPECT_EQ(server.streamOf(mixedIn.pid())->volume, stereo(fortyPercent));

    queue.sync([&] { ducker->restore(); });
    EXPECT_EQ(server.streamOf(cleaner.pid())->volume, cleaning->volume);
    EXPECT_EQ(server.streamOf(music.pid())->volume, stereo(eightyPercent));
    queue.sync([&] { ducker.reset(); });
}

class HolderTest : public PulseOutputDuckerTest
{
protected:
    // The holder has lowered every other stream when this returns.
    void startHolder(const QString& guardian)
    {
        holder.start(QStringLiteral(VORELA_DUCK_TEST_HOLDER), {folder.path(), guardian});
        ASSERT_TRUE(holder.waitForReadyRead(10000));
        ASSERT_EQ(holder.readLine().trimmed(), "ducked");
    }
    void killHolder()
    {
        ::kill(pid_t(holder.processId()), SIGKILL);
        holder.waitForFinished(5000);
    }

    QProcess holder;
};

TEST_F(HolderTest, TheGuardianGivesTheVolumeBackWhenItsParentIsKilled)
{
    Player player(uniqueApplication());
    ASSERT_TRUE(playing(player));
    startHolder(QStringLiteral(VORELA_DUCK_TEST_HOLDER));
    // The guardian waits while its parent lives.
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(server->streamOf(player.pid())->volume, stereo(fortyPercent));
    killHolder();
    EXPECT_TRUE(volumeBecomes(player, stereo(eightyPercent)));
    EXPECT_TRUE(eventually([&] { return duckJournals(folder.path()).isEmpty(); }));
}

TEST_F(HolderTest, AJournalLeftWithoutAGuardianIsReplayedAtTheNextStart)
{
    const QString application = uniqueApplication();
    Player player(application);
    Player ending(application + QStringLiteral("-ending"));
    ASSERT_TRUE(playing(player));
    ASSERT_TRUE(playing(ending));
    startHolder(QStringLiteral("-"));
    killHolder();
    ending.stop();
    ASSERT_EQ(server->streamOf(player.pid())->volume, stereo(fortyPercent));
    ASSERT_EQ(duckJournals(folder.path()).size(), 1);

    queue.sync([&] { ducker->restoreLeftovers(); });
    EXPECT_EQ(server->streamOf(player.pid())->volume, stereo(eightyPercent));
    EXPECT_TRUE(duckJournals(folder.path()).isEmpty());
    Player next(application + QStringLiteral("-ending"), std::nullopt);
    EXPECT_EQ(playing(next)->volume, stereo(eightyPercent));
}

} // namespace
} // namespace Platform
