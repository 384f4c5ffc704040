#pragma once
// The desktop's application activations and screen layout changes, by hand: a test calls the
// handler the controller gave, and finds it gone once the controller's subscription has ended.

#include "GrammarPolish/Controller/grammar_polish_controller.h"

#include <functional>
#include <optional>

namespace vorela::grammarpolish::testing {

struct FakeDesktopNotifications
{
    std::function<void(std::optional<qint32>)> activation;
    std::function<void()> screenLayout;

    void wire(GrammarPolishControllerServices& services)
    {
        services.observeApplicationActivation = [this](std::function<void(std::optional<qint32>)> handler) {
            activation = std::move(handler);
            return fdn::Subscription([this] { activation = nullptr; });
        };
        services.observeScreenLayout = [this](std::function<void()> handler) {
            screenLayout = std::move(handler);
            return fdn::Subscription([this] { screenLayout = nullptr; });
        };
    }
};

} // namespace vorela::grammarpolish::testing
