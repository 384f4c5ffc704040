#include "OnboardingFlow/onboarding_node_view.h"

#include <utility>

namespace OnboardingFlow {

OnboardingNodeView::OnboardingNodeView(QString viewType, QString nodeID, std::shared_ptr<QObject> viewModel,
                                       std::function<void()> onBack, QVariantMap arguments, QObject* parent)
    : QObject(parent)
    , m_viewType(std::move(viewType))
    , m_nodeID(std::move(nodeID))
    , m_viewModel(std::move(viewModel))
    , m_onBack(std::move(onBack))
    , m_arguments(std::move(arguments))
{
}

OnboardingNodeView::~OnboardingNodeView() = default;

void OnboardingNodeView::back() const
{
    if (m_onBack)
        m_onBack();
}

} // namespace OnboardingFlow
