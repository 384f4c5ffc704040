#include "OnboardingFlow/flow_graph_loader.h"

#include "OnboardingFlow/flow_error.h"

#include "Foundation/json.h"

#include <QFile>

namespace OnboardingFlow {
namespace {

const QString decodeFailurePrefix = QStringLiteral("Failed to decode flow graph: ");

} // namespace

FlowGraphReadError::FlowGraphReadError(QString path, QString reason)
    : std::runtime_error(QString(QStringLiteral("cannot read ") + path + QStringLiteral(": ") + reason).toStdString())
    , m_path(std::move(path))
    , m_reason(std::move(reason))
{
}

OnboardingFlowGraph FlowGraphLoader::decode(const QByteArray& data) const
{
    if (data.size() > maxFlowGraphBytes)
        throw OnboardingFlowError::graphLoadFailed(
            decodeFailurePrefix + QStringLiteral("The data is larger than %1 bytes.").arg(maxFlowGraphBytes));
    QString parseError;
    const auto value = fdn::parseJson(data, &parseError);
    if (!value)
        throw OnboardingFlowError::graphLoadFailed(
            decodeFailurePrefix + QStringLiteral("The given data was not valid JSON: ") + parseError);
    try {
        return decodeFlowGraph(*value);
    } catch (const fdn::DecodingError& error) {
        throw OnboardingFlowError::graphLoadFailed(decodeFailurePrefix + error.fullDescription());
    }
}

QByteArray readFlowGraphResource(const QString& name, const ResourceBundle& bundle)
{
    const auto path = bundle.pathForResource(name, QStringLiteral("json"));
    if (!path)
        throw OnboardingFlowError::graphLoadFailed(name + QStringLiteral(".json not found in bundle"));
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        throw FlowGraphReadError(*path, file.errorString());
    // One byte past the cap is enough to refuse the file when it is decoded.
    const QByteArray data = file.read(maxFlowGraphBytes + 1);
    if (file.error() != QFileDevice::NoError)
        throw FlowGraphReadError(*path, file.errorString());
    return data;
}

OnboardingFlowGraph FlowGraphLoader::load(const QString& name, const ResourceBundle& bundle) const
{
    return decode(readFlowGraphResource(name, bundle));
}

OnboardingFlowGraph FlowGraphLoader::loadFromModuleBundle(const QString& name) const
{
    return load(name, moduleBundle());
}

} // namespace OnboardingFlow
