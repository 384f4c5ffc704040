// The read shortcut's press: the selection and the voice's first chunk made ready before the
// release decides, taken by the release that reads and dropped by any other end of the press.
#include "ReadAloud/headless_interactor.h"

#include "Foundation/attempt.h"

#include <utility>

namespace vorela::readaloud {

namespace {

const QString kShortcutEntrypoint = QStringLiteral("shortcut");

} // namespace

void HeadlessInteractor::prepareSelection()
{
    // The same gates as the release's, without the telemetry a refusal reports there.
    if (m_state.isPlaybackSuspended() || !passesSignedInGate() || m_neighbours->isDictationRecording())
        return;
    dropPreparedSelection();
    const quint64 number = ++m_preparedCount;
    std::weak_ptr<HeadlessInteractor> weak = weak_from_this();
    PreparedSelection prepared;
    prepared.number = number;
    prepared.read = fdn::spawn(fdn::mainExecutor(),
                               [weak, number](std::stop_token token) -> QCoro::Task<std::optional<EarlySelection>> {
                                   auto self = weak.lock();
                                   if (!self)
                                       co_return std::nullopt;
                                   co_return co_await self->prepareEarly(number, token);
                               });
    fdn::Clock* clock = m_clock;
    prepared.expiry = fdn::spawn(fdn::mainExecutor(),
                                 [weak, number, clock](std::stop_token token) -> QCoro::Task<void> {
                                     co_await clock->sleep(preparedSelectionLifetime, token);
                                     auto self = weak.lock();
                                     if (self && self->m_prepared && self->m_prepared->number == number)
                                         self->dropPreparedSelection();
                                 });
    m_prepared = std::move(prepared);
}

QCoro::Task<std::optional<EarlySelection>> HeadlessInteractor::prepareEarly(quint64 number, std::stop_token token)
{
    std::shared_ptr<ContentSelectorService> selector = m_contentSelector;
    std::weak_ptr<HeadlessInteractor> weak = weak_from_this();
    std::optional<EarlySelection> early = co_await selector->readSelectionEarly(token);
    auto self = weak.lock();
    if (!self || token.stop_requested() || !early || !self->m_prepared || self->m_prepared->number != number)
        co_return early;
    const SelectionOutcome outcome = outcomeOf(early->status);
    // A reading in progress keeps its engine to itself.
    if (outcome.kind == SelectionKind::ready && self->m_audio->state() == AudioState::idle)
        self->m_audio->prepare(outcome.result->content.value);
    co_return early;
}

void HeadlessInteractor::dropPreparedSelection()
{
    if (!m_prepared)
        return;
    PreparedSelection prepared = std::move(*m_prepared);
    m_prepared.reset();
    prepared.read.cancel();
    prepared.expiry.cancel();
    m_audio->dropPrepared();
}

void HeadlessInteractor::takePreparedSelectionNow()
{
    PreparedSelection prepared = std::move(*m_prepared);
    m_prepared.reset();
    prepared.expiry.cancel();
    std::weak_ptr<HeadlessInteractor> weak = weak_from_this();
    fdn::spawn([weak, prepared]() -> QCoro::Task<void> {
        auto self = weak.lock();
        if (!self)
            co_return;
        co_await self->readPreparedSelection(prepared);
    });
}

void HeadlessInteractor::prepareScreenshot()
{
    if (m_state.isPlaybackSuspended() || !passesSignedInGate() || m_neighbours->isDictationRecording())
        return;
    dropPreparedScreenshot();
    m_neighbours->prepareScreenshotCapture();
    std::weak_ptr<HeadlessInteractor> weak = weak_from_this();
    fdn::Clock* clock = m_clock;
    m_preparedScreenshotExpiry = fdn::spawn(fdn::mainExecutor(),
                                            [weak, clock](std::stop_token token) -> QCoro::Task<void> {
                                                co_await clock->sleep(preparedSelectionLifetime, token);
                                                if (auto self = weak.lock())
                                                    self->dropPreparedScreenshot();
                                            });
}

void HeadlessInteractor::dropPreparedScreenshot()
{
    if (!m_preparedScreenshotExpiry.isValid())
        return;
    // Moved out first: the expiry may be the caller.
    fdn::TaskHandle<void> expiry = std::exchange(m_preparedScreenshotExpiry, {});
    expiry.cancel();
    m_neighbours->dropPreparedScreenshotCapture();
}

// The release's selection read, over what the press found.
QCoro::Task<void> HeadlessInteractor::readPreparedSelection(PreparedSelection prepared)
{
    const QUuid sessionId = recordListenRequested(kShortcutEntrypoint, QStringLiteral("listen_selection"));
    std::weak_ptr<HeadlessInteractor> weak = weak_from_this();
    SelectionOutcome outcome = co_await takePreparedSelection(std::move(prepared), sessionId);
    auto self = weak.lock();
    if (!self)
        co_return;
    if (outcome.kind != SelectionKind::ready)
        self->replayUnlessRefused(outcome, sessionId, kShortcutEntrypoint);
    // Whatever did not start from the prepared chunk lets it go.
    if (!self->m_listening.isCurrent(sessionId))
        self->m_audio->dropPrepared();
}

QCoro::Task<HeadlessInteractor::SelectionOutcome> HeadlessInteractor::takePreparedSelection(PreparedSelection prepared,
                                                                                            QUuid sessionId)
{
    std::weak_ptr<HeadlessInteractor> weak = weak_from_this();
    std::shared_ptr<ContentSelectorService> selector = m_contentSelector;
    std::optional<EarlySelection> early;
    auto readCall = [&]() -> QCoro::Task<std::optional<EarlySelection>> { co_return co_await prepared.read.value(); };
    auto readAttempt = co_await fdn::attempt(readCall);
    std::exception_ptr failure = std::move(readAttempt).into(early);
    if (!weak.lock())
        co_return SelectionOutcome{};
    // The press's read sent no key: one that failed is made again the usual way, as is the
    // one not made at the press (no permission, nothing in front, a copy needed).
    if (failure || !early)
        co_return co_await playSelectionIfPresent(kShortcutEntrypoint, sessionId);
    // The user may have selected elsewhere while holding: only PRIMARY can tell without a copy.
    if (early->primaryOwnerWindow) {
        const bool changed = co_await selector->primaryOwnerChanged(*early->primaryOwnerWindow);
        auto self = weak.lock();
        if (!self)
            co_return SelectionOutcome{};
        if (changed)
            co_return co_await self->playSelectionIfPresent(kShortcutEntrypoint, sessionId);
    }
    selector->adopt(*early, ContentSelectionTelemetryContext{sessionId, kShortcutEntrypoint});
    const SelectionOutcome outcome = outcomeOf(early->status);
    playFound(outcome, kShortcutEntrypoint, sessionId);
    co_return outcome;
}

} // namespace vorela::readaloud
