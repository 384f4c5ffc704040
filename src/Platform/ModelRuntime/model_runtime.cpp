#include "Platform/ModelRuntime/model_runtime.h"

#include "Foundation/shared_library.h"

#include <QFile>
#include <QFileInfo>

// The runtime is opened with the first model, not with the program: a start that runs no model
// never maps or relocates it.
#define ORT_API_MANUAL_INIT
#include <onnxruntime_cxx_api.h>
#undef ORT_API_MANUAL_INIT

#include <dlfcn.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>

namespace ModelRuntime {

namespace {

// Found through the program's run path: the build tree's, or lib/vorela of an installed copy.
constexpr const char* runtimeLibrary = "libonnxruntime.so.1";

// The runtime while a session or a bound run holds it: its library, function table and
// environment. Once the last holder goes it is unloaded (its operator tables and code, some 25 MB
// resident, are of no use to an idle program); the next open loads it again.
class LoadedRuntime
{
public:
    LoadedRuntime(void* library, const OrtApi* api) : m_library(library)
    {
        Ort::InitApi(api);
        m_environment.emplace(ORT_LOGGING_LEVEL_ERROR, "vorela");
    }
    ~LoadedRuntime()
    {
        m_environment.reset();
#if defined(__SANITIZE_ADDRESS__)
        // The leak checker names the runtime's own leaks (suppressed) only while it is mapped.
        static_cast<void>(m_library);
#else
        dlclose(m_library);
#endif
    }
    LoadedRuntime(const LoadedRuntime&) = delete;
    LoadedRuntime& operator=(const LoadedRuntime&) = delete;

    Ort::Env& environment()
    {
        return *m_environment;
    }

private:
    void* m_library;
    std::optional<Ort::Env> m_environment;
};

struct RuntimeHolders
{
    std::mutex mutex;
    std::weak_ptr<LoadedRuntime> current;
    // What kept it from loading: a library that is not there stays missing for every later open.
    QString failure;
};

RuntimeHolders& holders()
{
    // Never destroyed: a session may end after the statics, at exit.
    static auto* held = new RuntimeHolders;
    return *held;
}

// Loaded and unloaded under the holders' lock, so a load never meets an unload on another thread.
std::shared_ptr<LoadedRuntime> holdRuntime()
{
    RuntimeHolders& h = holders();
    const std::lock_guard lock(h.mutex);
    if (auto held = h.current.lock())
        return held;
    if (!h.failure.isEmpty())
        throw ModelRuntimeError(0, QStringLiteral("the model runtime could not be loaded: ") + h.failure);
    QString failure;
    void* library = fdn::openProgramLibrary(runtimeLibrary, &failure);
    const OrtApi* api = nullptr;
    if (library) {
        using GetApiBase = const OrtApiBase* (*)();
        const auto getApiBase = reinterpret_cast<GetApiBase>(dlsym(library, "OrtGetApiBase"));
        const OrtApiBase* base = getApiBase ? getApiBase() : nullptr;
        api = base ? base->GetApi(ORT_API_VERSION) : nullptr;
        if (!api) {
            failure =
                QStringLiteral("%1 has no API version %2").arg(QLatin1String(runtimeLibrary)).arg(ORT_API_VERSION);
            dlclose(library);
        }
    }
    if (!api) {
        h.failure = failure;
        throw ModelRuntimeError(0, QStringLiteral("the model runtime could not be loaded: ") + failure);
    }
    std::shared_ptr<LoadedRuntime> loaded(new LoadedRuntime(library, api), [](LoadedRuntime* runtime) {
        RuntimeHolders& last = holders();
        const std::lock_guard unloading(last.mutex);
        delete runtime;
        // A runtime loaded meanwhile set the function table again; none left, no call may use it.
        if (last.current.expired())
            Ort::InitApi(nullptr);
    });
    h.current = loaded;
    return loaded;
}

ElementType fromOrt(ONNXTensorElementDataType type)
{
    switch (type) {
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT:
        return ElementType::float32;
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32:
        return ElementType::int32;
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64:
        return ElementType::int64;
    default:
        return ElementType::other;
    }
}

ONNXTensorElementDataType toOrt(ElementType type)
{
    switch (type) {
    case ElementType::float32:
        return ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT;
    case ElementType::int32:
        return ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32;
    case ElementType::int64:
        return ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64;
    case ElementType::other:
        break;
    }
    return ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
}

size_t elementSize(ElementType type)
{
    return type == ElementType::int64 ? 8 : 4;
}

template<typename T>
Tensor make(ElementType type, std::vector<int64_t> shape, const std::vector<T>& values)
{
    Tensor tensor;
    tensor.type = type;
    tensor.shape = std::move(shape);
    tensor.data = QByteArray(reinterpret_cast<const char*>(values.data()),
                             static_cast<qsizetype>(values.size() * sizeof(T)));
    return tensor;
}

TensorInfo describe(const QString& name, const Ort::TypeInfo& info)
{
    TensorInfo described;
    described.name = name;
    if (info.GetONNXType() != ONNX_TYPE_TENSOR) {
        described.isTensor = false;
        return described;
    }
    const auto tensorInfo = info.GetTensorTypeAndShapeInfo();
    described.type = fromOrt(tensorInfo.GetElementType());
    described.shape = tensorInfo.GetShape();
    return described;
}

class OrtBoundRun : public BoundRun
{
public:
    OrtBoundRun(std::shared_ptr<LoadedRuntime> runtime, Ort::Session& session,
                const std::map<QString, TensorBuffer>& inputs, const std::map<QString, TensorBuffer>& outputs)
        : m_runtime(std::move(runtime))
        , m_session(session)
    {
        const auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
        const auto add = [&memory](const QString& name, const TensorBuffer& buffer, std::vector<QByteArray>& names,
                                   std::vector<Ort::Value>& values) {
            int64_t count = 1;
            for (const int64_t dimension : buffer.shape)
                count = dimension < 0 ? -1 : count * dimension;
            if (buffer.type == ElementType::other || !buffer.data || count < 0)
                throw ModelRuntimeError(0, QStringLiteral("tensor ") + name + QStringLiteral(" has no buffer to bind"));
            names.push_back(name.toUtf8());
            values.push_back(Ort::Value::CreateTensor(memory, buffer.data,
                                                      static_cast<size_t>(count) * elementSize(buffer.type),
                                                      buffer.shape.data(), buffer.shape.size(), toOrt(buffer.type)));
        };
        try {
            for (const auto& [name, buffer] : inputs)
                add(name, buffer, m_inputNames, m_inputs);
            for (const auto& [name, buffer] : outputs)
                add(name, buffer, m_outputNames, m_outputs);
        } catch (const Ort::Exception& e) {
            throw ModelRuntimeError(e.GetOrtErrorCode(), QString::fromUtf8(e.what()));
        }
        for (const auto& name : m_inputNames)
            m_inputPointers.push_back(name.constData());
        for (const auto& name : m_outputNames)
            m_outputPointers.push_back(name.constData());
    }

    void run() override
    {
        try {
            m_session.Run(Ort::RunOptions{nullptr}, m_inputPointers.data(), m_inputs.data(), m_inputs.size(),
                          m_outputPointers.data(), m_outputs.data(), m_outputs.size());
        } catch (const Ort::Exception& e) {
            throw ModelRuntimeError(e.GetOrtErrorCode(), QString::fromUtf8(e.what()));
        }
    }

private:
    // First: it goes after the tensors.
    std::shared_ptr<LoadedRuntime> m_runtime;
    Ort::Session& m_session;
    std::vector<QByteArray> m_inputNames;
    std::vector<QByteArray> m_outputNames;
    std::vector<const char*> m_inputPointers;
    std::vector<const char*> m_outputPointers;
    std::vector<Ort::Value> m_inputs;
    std::vector<Ort::Value> m_outputs;
};

class OrtSession : public Session
{
public:
    explicit OrtSession(const QString& file) : m_runtime(holdRuntime())
    {
        Ort::SessionOptions options;
        options.SetIntraOpNumThreads(1);
        options.SetGraphOptimizationLevel(GraphOptimizationLevel::ORT_ENABLE_ALL);
        const QByteArray path = QFile::encodeName(file);
        m_session = std::make_unique<Ort::Session>(m_runtime->environment(), path.constData(), options);
        Ort::AllocatorWithDefaultOptions allocator;
        for (size_t i = 0; i < m_session->GetInputCount(); ++i) {
            const QString name = QString::fromUtf8(m_session->GetInputNameAllocated(i, allocator).get());
            m_inputs.push_back(describe(name, m_session->GetInputTypeInfo(i)));
        }
        for (size_t i = 0; i < m_session->GetOutputCount(); ++i) {
            const QString name = QString::fromUtf8(m_session->GetOutputNameAllocated(i, allocator).get());
            m_outputs.push_back(describe(name, m_session->GetOutputTypeInfo(i)));
        }
    }

    const std::vector<TensorInfo>& inputs() const override { return m_inputs; }
    const std::vector<TensorInfo>& outputs() const override { return m_outputs; }

    std::map<QString, Tensor> run(const std::map<QString, Tensor>& inputs) const override
    {
        try {
            return runUnchecked(inputs);
        } catch (const Ort::Exception& e) {
            throw ModelRuntimeError(e.GetOrtErrorCode(), QString::fromUtf8(e.what()));
        }
    }

    std::unique_ptr<BoundRun> bind(const std::map<QString, TensorBuffer>& inputs,
                                   const std::map<QString, TensorBuffer>& outputs) const override
    {
        return std::make_unique<OrtBoundRun>(m_runtime, *m_session, inputs, outputs);
    }

private:
    std::map<QString, Tensor> runUnchecked(const std::map<QString, Tensor>& inputs) const
    {
        const auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
        std::vector<QByteArray> inputNames;
        std::vector<Ort::Value> values;
        std::vector<QByteArray> buffers;
        for (const auto& [name, tensor] : inputs) {
            if (tensor.type == ElementType::other)
                throw ModelRuntimeError(0, QStringLiteral("input ") + name + QStringLiteral(" has no element type"));
            const int64_t count = tensor.elementCount();
            if (count < 0
                || static_cast<size_t>(count) * elementSize(tensor.type) != static_cast<size_t>(tensor.data.size()))
                throw ModelRuntimeError(0,
                                        QStringLiteral("input ") + name + QStringLiteral(" does not match its shape"));
            inputNames.push_back(name.toUtf8());
            buffers.push_back(tensor.data);
            buffers.back().detach();
            values.push_back(Ort::Value::CreateTensor(memory, buffers.back().data(),
                                                      static_cast<size_t>(buffers.back().size()), tensor.shape.data(),
                                                      tensor.shape.size(), toOrt(tensor.type)));
        }
        std::vector<const char*> inputPointers;
        for (const auto& name : inputNames)
            inputPointers.push_back(name.constData());
        std::vector<QByteArray> outputNames;
        for (const auto& output : m_outputs)
            outputNames.push_back(output.name.toUtf8());
        std::vector<const char*> outputPointers;
        for (const auto& name : outputNames)
            outputPointers.push_back(name.constData());

        auto results = m_session->Run(Ort::RunOptions{nullptr}, inputPointers.data(), values.data(), values.size(),
                                      outputPointers.data(), outputPointers.size());
        std::map<QString, Tensor> outputs;
        for (size_t i = 0; i < results.size(); ++i) {
            if (!results[i].IsTensor())
                continue;
            const auto info = results[i].GetTensorTypeAndShapeInfo();
            Tensor tensor;
            tensor.type = fromOrt(info.GetElementType());
            tensor.shape = info.GetShape();
            if (tensor.type != ElementType::other) {
                const size_t bytes = info.GetElementCount() * elementSize(tensor.type);
                tensor.data = QByteArray(static_cast<const char*>(results[i].GetTensorRawData()),
                                         static_cast<qsizetype>(bytes));
            }
            outputs.emplace(m_outputs[i].name, std::move(tensor));
        }
        return outputs;
    }

    // First: it goes after the session.
    std::shared_ptr<LoadedRuntime> m_runtime;
    std::unique_ptr<Ort::Session> m_session;
    std::vector<TensorInfo> m_inputs;
    std::vector<TensorInfo> m_outputs;
};

} // namespace

QString elementTypeName(ElementType type)
{
    switch (type) {
    case ElementType::float32:
        return QStringLiteral("float32");
    case ElementType::int32:
        return QStringLiteral("int32");
    case ElementType::int64:
        return QStringLiteral("int64");
    case ElementType::other:
        break;
    }
    return QStringLiteral("other");
}

Tensor Tensor::floats(std::vector<int64_t> shape, const std::vector<float>& values)
{
    return make(ElementType::float32, std::move(shape), values);
}
Tensor Tensor::int32s(std::vector<int64_t> shape, const std::vector<int32_t>& values)
{
    return make(ElementType::int32, std::move(shape), values);
}
Tensor Tensor::int64s(std::vector<int64_t> shape, const std::vector<int64_t>& values)
{
    return make(ElementType::int64, std::move(shape), values);
}

int64_t Tensor::elementCount() const
{
    int64_t count = 1;
    for (const int64_t dimension : shape) {
        if (dimension < 0)
            return -1;
        count *= dimension;
    }
    return count;
}

std::vector<float> Tensor::toFloats() const
{
    if (type != ElementType::float32)
        return {};
    std::vector<float> values(static_cast<size_t>(data.size()) / sizeof(float));
    if (!values.empty())
        std::memcpy(values.data(), data.constData(), values.size() * sizeof(float));
    return values;
}

ModelRuntimeError::ModelRuntimeError(int code, QString message)
    : m_code(code)
    , m_message(std::move(message))
    , m_what(m_message.toUtf8())
{
}

std::unique_ptr<Session> Session::open(const QString& path)
{
    QString file = path;
    if (QFileInfo(path).isDir())
        file = path + QStringLiteral("/model.onnx");
    if (!QFileInfo(file).isFile())
        throw ModelRuntimeError(ORT_NO_SUCHFILE, QStringLiteral("no model file at ") + file);
    try {
        return std::make_unique<OrtSession>(file);
    } catch (const Ort::Exception& e) {
        throw ModelRuntimeError(e.GetOrtErrorCode(), QString::fromUtf8(e.what()));
    }
}

QStringList Session::inputNames() const
{
    QStringList names;
    for (const auto& input : inputs())
        names.append(input.name);
    return names;
}

QStringList Session::outputNames() const
{
    QStringList names;
    for (const auto& output : outputs())
        names.append(output.name);
    return names;
}

bool Session::hasInput(const QString& name) const
{
    return inputNames().contains(name);
}

} // namespace ModelRuntime
