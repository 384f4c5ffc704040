// Neural models behind a small interface of our own: a session loaded from a model file, its
// named inputs and outputs, and named tensors of 32-bit floats or 32/64-bit integers. Runs on the
// CPU. A model entry that is a folder loads the "model.onnx" inside it.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <vector>

namespace ModelRuntime {

enum class ElementType { float32, int32, int64, other };
QString elementTypeName(ElementType type);

// A dense tensor in row-major order; `data` holds the elements in native byte order.
struct Tensor
{
    ElementType type = ElementType::float32;
    std::vector<int64_t> shape;
    QByteArray data;

    static Tensor floats(std::vector<int64_t> shape, const std::vector<float>& values);
    static Tensor int32s(std::vector<int64_t> shape, const std::vector<int32_t>& values);
    static Tensor int64s(std::vector<int64_t> shape, const std::vector<int64_t>& values);

    int64_t elementCount() const;
    // The elements as floats; empty unless the type is float32.
    std::vector<float> toFloats() const;
};

// What the model declares; -1 marks a dimension of any size.
struct TensorInfo
{
    QString name;
    ElementType type = ElementType::other;
    std::vector<int64_t> shape;
    // False for outputs that are not tensors (sequences, maps).
    bool isTensor = true;
};

class ModelRuntimeError : public std::exception
{
public:
    ModelRuntimeError(int code, QString message);
    // The runtime's own error code (0 when the failure is ours).
    int code() const { return m_code; }
    const QString& message() const { return m_message; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    int m_code;
    QString m_message;
    QByteArray m_what;
};

inline constexpr const char* errorDomain = "onnxruntime";

// Caller-owned memory of one tensor; it must stay where it is, at its size, while bound.
struct TensorBuffer
{
    ElementType type = ElementType::float32;
    std::vector<int64_t> shape;
    void* data = nullptr;
};

// A run over caller-owned buffers bound once: each run reads the inputs' current values and writes
// the outputs in place, with no copies of ours. For models run many times a second.
class BoundRun
{
public:
    virtual ~BoundRun() = default;
    // Throws ModelRuntimeError, also when an output's real shape differs from its buffer's.
    virtual void run() = 0;
};

class Session
{
public:
    virtual ~Session() = default;

    // Loads the model at `path` (a file, or a folder holding "model.onnx"); throws ModelRuntimeError.
    static std::unique_ptr<Session> open(const QString& path);

    virtual const std::vector<TensorInfo>& inputs() const = 0;
    virtual const std::vector<TensorInfo>& outputs() const = 0;
    QStringList inputNames() const;
    QStringList outputNames() const;
    bool hasInput(const QString& name) const;

    // Runs the model; returns every tensor output by name. Throws ModelRuntimeError. Safe to call
    // from several threads at once.
    virtual std::map<QString, Tensor> run(const std::map<QString, Tensor>& inputs) const = 0;

    // Binds every input and the outputs named (others are not computed). Throws ModelRuntimeError
    // for a buffer without data or element type. Only one thread may run a binding at a time.
    virtual std::unique_ptr<BoundRun> bind(const std::map<QString, TensorBuffer>& inputs,
                                           const std::map<QString, TensorBuffer>& outputs) const = 0;
};

} // namespace ModelRuntime
