// Queues capture rows and delivers them to a report endpoint until it is killed: each row id is
// printed once its row is committed. "drain" only runs the launch drain and exits.
// Usage: vorela_capture_outbox_until_killed DATABASE BASE_URL TOKEN GENERATION|drain
#include "EditCapture/Journal/capture_report_poster.h"
#include "EditCapture/Journal/tests/outbox_test_support.h"
#include "Foundation/clock.h"
#include "Foundation/task.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

using namespace std::chrono_literals;

void say(const QString& line)
{
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

QCoro::Task<void> queueUntilKilled(vorela::CaptureRowOutbox* outbox, QString generation)
{
    co_await outbox->drainBacklog(std::nullopt, true);
    if (generation == QStringLiteral("drain")) {
        say(QStringLiteral("drained"));
        QCoreApplication::exit(0);
        co_return;
    }
    say(QStringLiteral("ready"));
    for (int n = 0;; ++n) {
        const QString id = QStringLiteral("g%1-r%2").arg(generation).arg(n);
        // As the engine's row sink does: a blocking append, then an unawaited delivery.
        if (outbox->append(vorela::testing::captureRow(id), QStringLiteral("uid-a"))) {
            say(QStringLiteral("committed ") + id);
            fdn::spawn([outbox, id]() -> QCoro::Task<void> { co_await outbox->deliverNow(id); });
        }
        co_await fdn::defaultClock().sleep(3ms);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 5)
        return 2;
    fdn::HttpClient http;
    const QString token = args[3];
    auto send = [&http](fdn::HttpRequest request) { return http.send(std::move(request)); };
    auto provider = [token]() -> QCoro::Task<QString> {
        QString current = token;
        co_return current;
    };
    auto observability = std::make_shared<vorela::testing::NoObservability>();
    auto poster = std::make_shared<vorela::CaptureReportPoster>(send, QUrl(args[2]), observability, provider);
    vorela::CaptureRowOutbox outbox(args[1], poster, 500, observability);
    auto task = fdn::spawn([&outbox, generation = args[4]] { return queueUntilKilled(&outbox, generation); });
    return QCoreApplication::exec();
}
