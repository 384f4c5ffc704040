// Downloads and installs models into a given application support folder, for the test that kills
// it part way: <folder> <key base64> <url>...; exits 0 once every model is ready.
#include "Tessaline/model_downloader.h"
#include "Tessaline/model_source.h"

#include <QCoreApplication>
#include <QStringList>

#include <atomic>

using namespace Tessaline;

namespace {

class NoPath : public NetworkPath::PathMonitor
{
public:
    void start(Handler) override {}
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return 2;
    setApplicationSupportFolderForTesting(args[1]);
    NetworkMonitor online(std::make_unique<NoPath>());
    online.setNetworkAvailable(true);
    MLModelDownloader downloader(args[2], online);
    const int count = int(args.size()) - 3;
    std::atomic<int> finished{0};
    std::atomic<bool> allReady{true};
    auto subscription = downloader.resultSubject().subscribe([&](const MLModelDownloader::ResultUpdate& update) {
        if (update.result != FileStatus::readyToPlay())
            allReady = false;
        if (++finished == count)
            QMetaObject::invokeMethod(&app, [&app, &allReady] { app.exit(allReady ? 0 : 1); });
    });
    for (int i = 3; i < args.size(); ++i)
        downloader.download(MLModelSource::url(QUrl(args[i])));
    return app.exec();
}
