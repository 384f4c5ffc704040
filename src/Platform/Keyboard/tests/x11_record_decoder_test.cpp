// The record context's data as the server hands it over, decoded without a server.

#include "Platform/Keyboard/x11_record_decoder_p.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

namespace Platform::Keyboard::X11 {
namespace {

constexpr std::int64_t ownPid = 100;
constexpr int xtestOpcode = 132;
constexpr int xiOpcode = 131;
constexpr int keyboardDevice = 3;
constexpr int pointerDevice = 2;
constexpr int xSpace = 65;
constexpr RecordDecoder::Client editor = 0x0200000;
constexpr RecordDecoder::Client ourselves = 0x0400000;
constexpr RecordDecoder::Client prompt = 0x0600000;
constexpr RecordDecoder::Client unknown = 0x0800000;

struct Datum
{
    int category;
    RecordDecoder::Client client;
    std::vector<unsigned char> bytes;
    // Shorter than the bytes when the datum ends before them: what follows it in memory.
    std::optional<std::size_t> length = std::nullopt;
};

Datum deviceEvent(int type, int keycode, std::uint32_t time)
{
    std::vector<unsigned char> bytes(32, 0);
    bytes[0] = std::uint8_t(type);
    bytes[1] = std::uint8_t(keycode);
    std::memcpy(bytes.data() + 4, &time, sizeof time);
    return {XRecordFromServer, 0, bytes};
}

Datum fakeInput(RecordDecoder::Client client, int type, int keycode)
{
    std::vector<unsigned char> bytes(36, 0);
    bytes[0] = xtestOpcode;
    bytes[1] = xtestFakeInput;
    bytes[4] = std::uint8_t(type);
    bytes[5] = std::uint8_t(keycode);
    return {XRecordFromClient, client, bytes};
}

Datum coreRequest(RecordDecoder::Client client, int major)
{
    std::vector<unsigned char> bytes(major == X_GrabKeyboard ? 16 : 8, 0);
    bytes[0] = std::uint8_t(major);
    return {XRecordFromClient, client, bytes};
}

// XIGrabDevice names its device at byte 16, XIUngrabDevice at byte 8.
Datum xiRequest(RecordDecoder::Client client, int minor, int device, std::optional<std::size_t> length = std::nullopt)
{
    const std::size_t offset = minor == xiGrabDevice ? 16 : 8;
    std::vector<unsigned char> bytes(offset + 4, 0);
    bytes[0] = xiOpcode;
    bytes[1] = std::uint8_t(minor);
    const std::uint16_t id = std::uint16_t(device);
    std::memcpy(bytes.data() + offset, &id, sizeof id);
    return {XRecordFromClient, client, bytes, length};
}

Datum lifecycle(int category, RecordDecoder::Client client)
{
    return {category, client, {}};
}

class RecordDecoderTest : public ::testing::Test
{
protected:
    RecordDecoderTest() : decoder(ownPid, handlers())
    {
        decoder.setUp({xtestOpcode, xiOpcode, {keyboardDevice}, {}, false});
    }

    RecordDecoder::Handlers handlers()
    {
        RecordDecoder::Handlers result;
        result.queryPid = [this](RecordDecoder::Client client) {
            ++queries[client];
            const auto it = pids.find(client);
            return it == pids.end() ? std::int64_t(0) : it->second;
        };
        result.onKeyEvent = [this](const KeyEvent& event) { events.push_back(event); };
        result.onForeignGrabChanged = [this](const ForeignGrab& change) { grabs.push_back(change); };
        return result;
    }

    void feed(const Datum& datum)
    {
        decoder.decode(datum.category, datum.client, datum.bytes.data(), datum.length.value_or(datum.bytes.size()));
    }

    std::map<RecordDecoder::Client, std::int64_t> pids{{editor, 42}, {ourselves, ownPid}, {prompt, 77}};
    std::map<RecordDecoder::Client, int> queries;
    std::vector<KeyEvent> events;
    std::vector<ForeignGrab> grabs;
    RecordDecoder decoder;
};

TEST_F(RecordDecoderTest, AKeysSourceIsTheHardwareOrTheClientWhoseFakeInputPrecededItAndOursAreDropped)
{
    struct Step
    {
        std::vector<Datum> data;
        std::optional<std::int64_t> sourcePid;
    };
    const Step steps[] = {
        {{deviceEvent(KeyPress, xSpace, 5)}, 0},
        {{deviceEvent(KeyRelease, xSpace, 6)}, 0},
        {{fakeInput(editor, KeyPress, xSpace), deviceEvent(KeyPress, xSpace, 7)}, 42},
        {{fakeInput(editor, KeyRelease, xSpace), deviceEvent(KeyRelease, xSpace, 8)}, 42},
        // A synthesizing client whose process cannot be told.
        {{fakeInput(unknown, KeyPress, xSpace), deviceEvent(KeyPress, xSpace, 9)}, -1},
        {{deviceEvent(KeyRelease, xSpace, 10)}, 0},
        {{fakeInput(ourselves, KeyPress, xSpace), deviceEvent(KeyPress, xSpace, 11)}, std::nullopt},
        // A FakeInput of another key is no claim on this one.
        {{fakeInput(editor, KeyRelease, xSpace + 1), deviceEvent(KeyRelease, xSpace, 12)}, 0},
    };
    int index = 0;
    for (const Step& step : steps) {
        events.clear();
        for (const Datum& datum : step.data)
            feed(datum);
        if (step.sourcePid) {
            ASSERT_EQ(events.size(), 1u) << "step " << index;
            EXPECT_EQ(events[0].sourcePid, *step.sourcePid) << "step " << index;
            EXPECT_EQ(events[0].keyCode, 49) << "step " << index;
        } else {
            EXPECT_TRUE(events.empty()) << "step " << index;
        }
        ++index;
    }
    EXPECT_EQ(events.empty() ? 0 : events.back().timestampNs, 12'000'000u);
    EXPECT_TRUE(grabs.empty());
}

TEST_F(RecordDecoderTest, GrabRequestsOfKeyboardsStartAndEndAForeignGrab)
{
    struct Step
    {
        Datum datum;
        std::optional<ForeignGrab> change;
    };
    const Step steps[] = {
        {coreRequest(prompt, X_GrabKeyboard), ForeignGrab{true, 77}},
        {coreRequest(prompt, X_UngrabKeyboard), ForeignGrab{false, 0}},
        // A pointer's grab is no keyboard grab.
        {xiRequest(editor, xiGrabDevice, pointerDevice), std::nullopt},
        {xiRequest(editor, xiGrabDevice, keyboardDevice), ForeignGrab{true, 42}},
        {xiRequest(editor, xiUngrabDevice, pointerDevice), std::nullopt},
        // Requests that end before their device are ignored, whatever follows them.
        {xiRequest(editor, xiUngrabDevice, keyboardDevice, 8), std::nullopt},
        {xiRequest(editor, xiUngrabDevice, keyboardDevice), ForeignGrab{false, 0}},
        {xiRequest(editor, xiGrabDevice, keyboardDevice, 16), std::nullopt},
        {coreRequest(prompt, X_GrabKeyboard), ForeignGrab{true, 77}},
        {lifecycle(XRecordClientDied, prompt), ForeignGrab{false, 0}},
    };
    int index = 0;
    for (const Step& step : steps) {
        grabs.clear();
        feed(step.datum);
        if (step.change) {
            ASSERT_EQ(grabs.size(), 1u) << "step " << index;
            EXPECT_EQ(grabs[0], *step.change) << "step " << index;
        } else {
            EXPECT_TRUE(grabs.empty()) << "step " << index;
        }
        ++index;
    }
}

TEST_F(RecordDecoderTest, OurPassiveGrabFiringProvesTheKeyboardFree)
{
    feed(coreRequest(prompt, X_GrabKeyboard));
    ASSERT_EQ(grabs.size(), 1u);
    decoder.keyboardProvedFree();
    ASSERT_EQ(grabs.size(), 2u);
    EXPECT_EQ(grabs[1], (ForeignGrab{false, 0}));
}

TEST_F(RecordDecoderTest, APidIsAskedWhenAClientStartsAndAgainOnlyAfterItDied)
{
    feed(lifecycle(XRecordClientStarted, editor));
    EXPECT_EQ(queries[editor], 1);
    feed(fakeInput(editor, KeyPress, xSpace));
    feed(deviceEvent(KeyPress, xSpace, 1));
    feed(coreRequest(editor, X_GrabKeyboard));
    EXPECT_EQ(queries[editor], 1);
    feed(lifecycle(XRecordClientDied, editor));
    // The same client id, given to a new client.
    pids[editor] = 43;
    feed(lifecycle(XRecordClientStarted, editor));
    EXPECT_EQ(queries[editor], 2);
    feed(coreRequest(editor, X_GrabKeyboard));
    ASSERT_FALSE(grabs.empty());
    EXPECT_EQ(grabs.back(), (ForeignGrab{true, 43}));
    // A pid that cannot be told is asked again next time.
    feed(coreRequest(unknown, X_GrabKeyboard));
    feed(coreRequest(unknown, X_UngrabKeyboard));
    feed(coreRequest(unknown, X_GrabKeyboard));
    EXPECT_EQ(queries[unknown], 2);
}

TEST_F(RecordDecoderTest, DataTooShortForItsKindIsIgnored)
{
    Datum press = deviceEvent(KeyPress, xSpace, 1);
    press.length = 4;
    feed(press);
    Datum grab = coreRequest(prompt, X_GrabKeyboard);
    grab.length = 4;
    feed(grab);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(grabs.empty());
}

} // namespace
} // namespace Platform::Keyboard::X11
