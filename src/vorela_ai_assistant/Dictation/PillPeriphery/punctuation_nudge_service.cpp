#include "Dictation/PillPeriphery/punctuation_nudge_service.h"

#include "DictationFlow/dictation_flow_strings.h"
#include "DictationFlow/pill_toast_panel.h"
#include "Foundation/errors.h"
#include "Foundation/executor.h"
#include "Foundation/follow.h"
#include "Telemetry/Service/observability.h"

#include <QGuiApplication>
#include <QHash>

namespace vorela {

namespace {

bool isPunctuationSymbol(QChar c)
{
    return spokenPunctuationWord(c).has_value();
}

QString withoutTrailingSpace(const QString& text)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    return text.left(end);
}

} // namespace

std::optional<QString> spokenPunctuationWord(QChar symbol)
{
    switch (symbol.unicode()) {
    case u',':
        return QStringLiteral("comma");
    case u'.':
        return QStringLiteral("period");
    case u'!':
        return QStringLiteral("exclamation");
    case u'?':
        return QStringLiteral("question mark");
    default:
        return std::nullopt;
    }
}

std::optional<QChar> insertedPunctuation(const QString& before, const QString& after)
{
    QHash<QChar, int> remaining;
    for (const QChar c : before.toLower())
        ++remaining[c];
    QString added;
    for (const QChar c : after.toLower()) {
        auto it = remaining.find(c);
        if (it != remaining.end() && *it > 0)
            --*it;
        else
            added.append(c);
    }
    for (const int left : std::as_const(remaining))
        if (left > 0)
            return std::nullopt;
    std::optional<QChar> first;
    for (const QChar c : std::as_const(added)) {
        if (isPunctuationSymbol(c)) {
            if (!first)
                first = c;
        } else if (!c.isSpace()) {
            return std::nullopt;
        }
    }
    return first;
}

std::optional<QChar> replacedPunctuation(const QString& before, const QString& after)
{
    const QString a = withoutTrailingSpace(before);
    const QString b = withoutTrailingSpace(after);
    if (a.size() != b.size() || a.isEmpty())
        return std::nullopt;
    const QString lowerA = a.toLower();
    const QString lowerB = b.toLower();
    qsizetype at = -1;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (lowerA.at(i) == lowerB.at(i))
            continue;
        if (at >= 0)
            return std::nullopt;
        at = i;
    }
    if (at < 0 || !isPunctuationSymbol(a.at(at)) || !isPunctuationSymbol(b.at(at)))
        return std::nullopt;
    if (at > 0 && at + 1 < a.size() && a.at(at - 1).isDigit() && a.at(at + 1).isDigit())
        return std::nullopt;
    return b.at(at);
}

std::optional<QString> punctuationNudgeMessage(QChar symbol)
{
    const std::optional<QString> word = spokenPunctuationWord(symbol);
    if (!word)
        return std::nullopt;
    return DictationFlow::dictationFormat(QStringLiteral("dictation.punctuation_nudge.message %@"), {*word});
}

PunctuationNudgeToastPresenter::PunctuationNudgeToastPresenter(AppUI::PanelForm::Services forms) : m_forms(forms) {}

PunctuationNudgeToastPresenter::~PunctuationNudgeToastPresenter() = default;

void PunctuationNudgeToastPresenter::present(const QString& message)
{
    // Without a GUI application there is no window to show the toast in.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    std::weak_ptr<PunctuationNudgeToastPresenter> weak = weak_from_this();
    auto dismissal = [weak] {
        if (const auto self = weak.lock())
            self->dismiss();
    };
    if (!m_panel) {
        m_panel = DictationFlow::PillToastPanel::showPunctuationNudge(m_forms);
        m_panel->setOnDismiss(dismissal);
    }
    m_panel->setMessage(message);
    m_panel->updateFrame();
    m_panel->fadeIn();
    m_panel->show(displayDuration, dismissal);
}

void PunctuationNudgeToastPresenter::dismiss()
{
    if (!m_panel)
        return;
    m_panel->cancelCountdown();
    m_panel->fadeOut();
}

std::shared_ptr<PunctuationNudgeService> PunctuationNudgeService::create(Dependencies dependencies)
{
    return std::shared_ptr<PunctuationNudgeService>(new PunctuationNudgeService(std::move(dependencies)));
}

PunctuationNudgeService::PunctuationNudgeService(Dependencies dependencies)
    : m_deps(std::move(dependencies))
    , m_logger(QStringLiteral("com.vorela.PunctuationNudgeService"))
{
}

QString PunctuationNudgeService::countKey(const std::optional<QString>& userId)
{
    return QStringLiteral("punctuationNudgeShownCount.") + userId.value_or(QStringLiteral("anonymous"));
}

fdn::UserDefaults& PunctuationNudgeService::defaults()
{
    return *m_deps.defaults;
}

void PunctuationNudgeService::startObserving()
{
    if (m_isObserving)
        return;
    m_isObserving = true;
    m_logger.info("startObserving");
    if (!m_deps.liveEditStreamFactory)
        return;
    auto stream = std::make_shared<fdn::AsyncStream<LiveEdit>>(m_deps.liveEditStreamFactory());
    std::weak_ptr<PunctuationNudgeService> weak = weak_from_this();
    m_consumerTask.replace(fdn::mainExecutor(),
                           [weak, stream](std::stop_token stop) { return consume(weak, stream, stop); });
}

void PunctuationNudgeService::stopObserving()
{
    if (!m_isObserving)
        return;
    m_isObserving = false;
    m_logger.info("stopObserving");
    m_consumerTask.cancel();
    m_settleTask.cancel();
    m_nudgedSessionKeys.clear();
}

QCoro::Task<void> PunctuationNudgeService::consume(std::weak_ptr<PunctuationNudgeService> weak,
                                                   std::shared_ptr<fdn::AsyncStream<LiveEdit>> stream,
                                                   std::stop_token stop)
{
    auto settle = [](PunctuationNudgeService& self, LiveEdit& edit) { self.settle(std::move(edit)); };
    co_await fdn::forEachWhileAlive(std::move(weak), std::move(*stream), std::move(stop), settle);
}

void PunctuationNudgeService::settle(LiveEdit edit)
{
    std::weak_ptr<PunctuationNudgeService> weak = weak_from_this();
    const auto delay = std::chrono::milliseconds(m_deps.settleDebounceMs);
    m_settleTask.replace(fdn::mainExecutor(),
                         [weak, delay, edit = std::move(edit)](std::stop_token stop) -> QCoro::Task<void> {
                             const auto self = weak.lock();
                             if (!self)
                                 co_return;
                             QCoro::Task<void> waiting = self->m_deps.clock->sleepContinuous(delay, stop);
                             co_await std::move(waiting);
                             if (!stop.stop_requested())
                                 self->evaluate(edit);
                         });
}

void PunctuationNudgeService::evaluate(const LiveEdit& edit)
{
    const QString key = countKey(m_deps.userIdProvider ? m_deps.userIdProvider() : std::nullopt);
    std::optional<qint64> stored;
    if (const std::optional<QJsonValue> value = defaults().object(key); value && value->isDouble()) {
        const double number = value->toDouble();
        if (number == double(qint64(number)))
            stored = qint64(number);
    }
    if (stored && *stored >= m_deps.lifetimeCap) {
        m_logger.debug("Skipped: lifetime cap reached");
        return;
    }
    const QString sessionKey = edit.serverSessionId.value_or(QStringLiteral("none"));
    if (m_nudgedSessionKeys.contains(sessionKey)) {
        m_logger.debug("Skipped: already nudged this session");
        return;
    }
    if (edit.baseline.isEmpty())
        return;
    std::optional<QChar> symbol = insertedPunctuation(edit.baseline, edit.edited);
    if (!symbol)
        symbol = replacedPunctuation(edit.baseline, edit.edited);
    if (!symbol)
        return;
    const std::optional<QString> message = punctuationNudgeMessage(*symbol);
    if (!message)
        return;
    if (m_deps.presenter)
        m_deps.presenter->present(*message);
    const qint64 count = stored.value_or(0) + 1;
    defaults().set(key, QJsonValue(count));
    m_nudgedSessionKeys.insert(sessionKey);
    if (m_deps.observability)
        m_deps.observability->makeScope(TelemetryFeatureArea::dictation)
            .emit({TelemetryEventName("dictation.punctuation_nudge.shown"), TelemetrySeverity::info,
                   TelemetryRoute::cloudSignal, TelemetryPrivacyClass::operational, TelemetryCardinality::low},
                  {{"dictation.punctuation_nudge.trigger_kind", "punctuation"},
                   {"dictation.punctuation_nudge.symbol", QString(*symbol)},
                   {"dictation.punctuation_nudge.server_session_id", sessionKey}});
    m_logger.info(QStringLiteral("Nudge shown (mark=%1, lifetime count=%2)").arg(*symbol).arg(count));
}

} // namespace vorela
