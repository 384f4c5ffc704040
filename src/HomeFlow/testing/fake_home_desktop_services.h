#pragma once
// Test doubles of the Home page's save dialog, clipboard and recording player.

#include "HomeFlow/home_desktop_services.h"
#include "HomeFlow/home_recording_player.h"

#include <QStringList>

#include <map>
#include <vector>

namespace HomeFlow::testing {

class FakeSavePanel final : public HomeSavePanel
{
public:
    // The path the "user" picks; nothing = cancel.
    std::optional<QString> answer;
    std::vector<HomeSavePanelRequest> requests;

    std::optional<QString> run(const HomeSavePanelRequest& request) override
    {
        requests.push_back(request);
        return answer;
    }
};

class FakePasteboard final : public HomePasteboard
{
public:
    QStringList strings;
    void setString(const QString& text) override { strings.append(text); }
};

class FakeRecordingPlayer final : public HomeRecordingPlayer
{
public:
    struct Record
    {
        QString path;
        int plays = 0;
        int stops = 0;
        bool alive = true;
    };

    FakeRecordingPlayer(std::shared_ptr<Record> record, double duration)
        : m_record(std::move(record))
        , m_duration(duration)
    {
    }
    ~FakeRecordingPlayer() override { m_record->alive = false; }
    void play() override { ++m_record->plays; }
    void stop() override { ++m_record->stops; }
    double duration() const override { return m_duration; }

private:
    std::shared_ptr<Record> m_record;
    double m_duration;
};

// Opens every path listed in `durations`; any other path fails as a missing file would.
class FakeRecordingPlayerFactory final : public HomeRecordingPlayerFactory
{
public:
    std::map<QString, double> durations;
    std::vector<std::shared_ptr<FakeRecordingPlayer::Record>> opened;

    std::unique_ptr<HomeRecordingPlayer> open(const QString& path) override
    {
        const auto it = durations.find(path);
        if (it == durations.end())
            throw HomeRecordingError("no such recording");
        auto record = std::make_shared<FakeRecordingPlayer::Record>();
        record->path = path;
        opened.push_back(record);
        return std::make_unique<FakeRecordingPlayer>(record, it->second);
    }
};

} // namespace HomeFlow::testing
