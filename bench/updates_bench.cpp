// The update framework's two costs the user waits on: the Ed25519 check of a 100 MB archive
// (mapped, never read into the heap) and the parse of a 500-item feed; and the banner queue's
// main-thread work from a dismissal to the next queued banner's presentation.
#include "bench_support.h"

#include "Banners/Panels/banner_queue.h"
#include "OnlineServiceStandIns/update_feed_fake.h"
#include "Platform/Updates/update_feed.h"
#include "Platform/Updates/update_signature.h"

#include "Foundation/executor.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

void BM_UpdateSignatureCheck100MB(benchmark::State& state)
{
    bench::bootstrapDiscardingLogs();
    Platform::ServiceFakes::UpdateFeedFake signer;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("update.zip"));
    QByteArray archive(100 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < archive.size(); ++i)
        archive[i] = char((i * 2654435761u) >> 24);
    const QByteArray signature = signer.sign(archive);
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(archive);
    }
    archive = QByteArray();
    for (auto _ : state) {
        const auto result = Platform::Updates::verifyFileSignature(path, signer.publicKey(), signature);
        if (result)
            state.SkipWithError("signature rejected");
    }
    state.SetBytesProcessed(state.iterations() * 100 * 1024 * 1024);
}
BENCHMARK(BM_UpdateSignatureCheck100MB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UpdateFeedParse500Items(benchmark::State& state)
{
    QByteArray feed =
        "<?xml version=\"1.0\"?><rss version=\"2.0\" xmlns:vorela=\"https://vorela.app/xml/update-feed/1\">"
        "<channel><title>Vorela</title>";
    const QByteArray signature = QByteArray(64, 's').toBase64();
    for (int i = 0; i < 500; ++i)
        feed += "<item><title>Version 1." + QByteArray::number(i) + "</title><vorela:version>" + QByteArray::number(i)
            + "</vorela:version><vorela:shortVersionString>1." + QByteArray::number(i)
            + "</vorela:shortVersionString><vorela:releaseNote>Faster start and fewer dropped "
              "words</vorela:releaseNote>"
              "<enclosure url=\"https://updates.example/archives/"
            + QByteArray::number(i) + ".zip\" length=\"104857600\" type=\"application/zip\" vorela:edSignature=\""
            + signature + "\"/></item>";
    feed += "</channel></rss>";
    for (auto _ : state) {
        const auto parsed = Platform::Updates::parseUpdateFeed(feed);
        if (parsed.items.size() != 500)
            state.SkipWithError("feed not parsed");
        benchmark::DoNotOptimize(parsed);
    }
}
BENCHMARK(BM_UpdateFeedParse500Items)->Unit(benchmark::kMillisecond);

struct NullPresenter final : vorela::BannerPresenter
{
    void present(const QString&, const vorela::BannerContent&, const vorela::BannerPlacement&,
                 std::function<void(vorela::BannerDismissReason)> dismissed) override
    {
        onDismiss = std::move(dismissed);
    }
    void dismiss(const QString&, vorela::BannerDismissReason) override {}
    bool reposition(const QString&, QRectF, double) override { return true; }
    std::function<void(vorela::BannerDismissReason)> onDismiss;
};

// Dismissal callback and the job that presents the next queued banner, with telemetry off.
void BM_BannerDismissalToNextQueued(benchmark::State& state)
{
    bench::bootstrapDiscardingLogs();
    auto presenter = std::make_shared<NullPresenter>();
    auto service = std::make_shared<vorela::BannerService>(presenter, nullptr);
    vorela::BannerContent content;
    content.title = QStringLiteral("The cloud voice took over");
    content.body = QStringLiteral("Your on-device voice failed; playback goes on.");
    int n = 0;
    service->show(content, QStringLiteral("first"), vorela::BannerPlacement::topRightOfCursorScreen);
    for (auto _ : state) {
        service->show(content, QString::number(++n), vorela::BannerPlacement::topRightOfCursorScreen);
        presenter->onDismiss(vorela::BannerDismissReason::closeButton);
        fdn::mainExecutor().runPending();
    }
}
BENCHMARK(BM_BannerDismissalToNextQueued)->Unit(benchmark::kMicrosecond);

} // namespace
