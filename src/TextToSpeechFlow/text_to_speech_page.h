#pragma once
// Builds the listening page: the root view over the page's view model and the totals, with the
// settings rows' and the voice picker's models made for it and owned by it.

#include "TextToSpeechFlow/text_to_speech_main_page_view_model.h"

#include <memory>

class QQmlEngine;
class QQuickItem;

namespace TextToSpeechFlow {

// Owned by the caller; null (and logged) when it cannot be built.
QQuickItem* createTextToSpeechPage(QQmlEngine& engine, const std::shared_ptr<TextToSpeechMainPageViewModel>& viewModel,
                                   const std::shared_ptr<TextToSpeechStatsState>& statsState);

} // namespace TextToSpeechFlow
