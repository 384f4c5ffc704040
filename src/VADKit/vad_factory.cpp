#include "VADKit/vad_factory.h"

#include "Foundation/actor.h"
#include "Foundation/bundle.h"
#include "Foundation/oneshot.h"
#include "Foundation/thread_pool.h"
#include "VADKit/silero_vad.h"

#include <QFileInfo>

#include <mutex>
#include <stdexcept>

namespace VADKit {
namespace {

struct BundleCache
{
    std::mutex mutex;
    std::optional<QString> path;
};

BundleCache& bundleCache()
{
    static BundleCache cache;
    return cache;
}

// Main thread only. Never destroyed: the detector's model must not be freed after the runtime
// that runs it at exit.
std::shared_ptr<SileroVAD>& sharedDetector()
{
    static auto* detector = new std::shared_ptr<SileroVAD>();
    return *detector;
}

std::shared_ptr<SileroVAD> makeSharedDetector(VADConfiguration configuration)
{
    const auto model = VADKitResources::sileroVADModelURL();
    if (!model)
        return nullptr;
    try {
        return std::make_shared<SileroVAD>(*model, configuration, ModelIdleRelease{nullptr, sharedDetectorIdleRelease});
    } catch (const std::exception&) {
        return nullptr;
    }
}

} // namespace

QString VADKitResources::bundlePath()
{
    auto& cache = bundleCache();
    std::lock_guard lock(cache.mutex);
    if (!cache.path) {
        cache.path = fdn::Bundle::findResourceFolder(QStringLiteral("VADKit_VADKit.bundle"));
        if (!cache.path)
            qFatal("unable to find bundle named VADKit_VADKit");
    }
    return *cache.path;
}

std::optional<QString> VADKitResources::sileroVADModelURL()
{
    const QString path = bundlePath() + QStringLiteral("/silero_vad.onnx");
    if (!QFileInfo::exists(path))
        return std::nullopt;
    return path;
}

void VADKitResources::setBundlePathForTesting(std::optional<QString> path)
{
    auto& cache = bundleCache();
    std::lock_guard lock(cache.mutex);
    cache.path = std::move(path);
}

std::shared_ptr<TrimmingVoiceActivityDetector> VADFactory::createSilero(VADConfiguration configuration)
{
    const auto model = VADKitResources::sileroVADModelURL();
    if (!model)
        return nullptr;
    return createSilero(*model, configuration);
}

std::shared_ptr<TrimmingVoiceActivityDetector> VADFactory::createSilero(const QString& modelURL,
                                                                        VADConfiguration configuration)
{
    try {
        return std::make_shared<SileroVAD>(modelURL, configuration);
    } catch (const std::exception&) {
        return nullptr;
    }
}

QCoro::Task<std::shared_ptr<TrimmingVoiceActivityDetector>> VADFactory::sharedSilero(VADConfiguration configuration)
{
    fdn::MainActor::assertIsolated();
    std::shared_ptr<SileroVAD> detector = sharedDetector();
    if (!detector) {
        // The bundle is looked up here: a missing one stops the program on the caller's thread.
        VADKitResources::bundlePath();
        fdn::OneShot<std::shared_ptr<SileroVAD>> made;
        fdn::startInThreadPool([made, configuration] { made.resolve(makeSharedDetector(configuration)); });
        detector = (co_await made.wait()).value_or(nullptr);
        if (!detector)
            co_return std::shared_ptr<TrimmingVoiceActivityDetector>();
        sharedDetector() = detector;
    }
    // A held one's model may have been released while idle: opened again here, before any audio.
    const bool ready = co_await detector->prepare();
    if (!ready) {
        if (sharedDetector() == detector)
            sharedDetector().reset();
        co_return std::shared_ptr<TrimmingVoiceActivityDetector>();
    }
    co_return detector;
}

void VADFactory::resetSharedForTesting()
{
    sharedDetector().reset();
}

} // namespace VADKit
