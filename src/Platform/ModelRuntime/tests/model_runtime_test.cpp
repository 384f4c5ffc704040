#include "Platform/ModelRuntime/model_runtime.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace ModelRuntime;

namespace {

class ModelRuntimeTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral(MODEL_RUNTIME_TESTS_DIR "/make_models.py"), s_dir->path()});
        ASSERT_TRUE(python.waitForFinished(60000));
        ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    static QString path(const char* name) { return s_dir->path() + QLatin1Char('/') + QLatin1String(name); }

    static QTemporaryDir* s_dir;
};

QTemporaryDir* ModelRuntimeTest::s_dir = nullptr;

bool runtimeMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libonnxruntime");
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool keptMappedForLeakReports = true;
#else
constexpr bool keptMappedForLeakReports = false;
#endif

} // namespace

TEST_F(ModelRuntimeTest, FileAndFolderEntriesLoadTheSameModel)
{
    for (const char* entry : {"doubler.onnx", "doubler_folder"}) {
        const auto session = Session::open(path(entry));
        EXPECT_EQ(session->inputNames(), (QStringList{QStringLiteral("x"), QStringLiteral("count")})) << entry;
        EXPECT_EQ(session->outputNames(), (QStringList{QStringLiteral("y"), QStringLiteral("n")}));
        EXPECT_TRUE(session->hasInput(QStringLiteral("count")));
        EXPECT_EQ(session->inputs()[0].type, ElementType::float32);
        EXPECT_EQ(session->inputs()[0].shape, (std::vector<int64_t>{1, -1}));
        EXPECT_EQ(session->outputs()[1].type, ElementType::int64);
    }
}

// The death test's child is a process of its own, so no earlier test has opened a model in it.
TEST_F(ModelRuntimeTest, TheRuntimeIsMappedWithTheFirstModelAndNotBefore)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (runtimeMapped())
                std::_Exit(1);
            const auto session = Session::open(path("doubler.onnx"));
            std::_Exit(session && runtimeMapped() ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

// An idle program holds none of the runtime's tables or code; a model opened after still runs.
// In a child process, whose runtime no earlier test holds; each exit code names what failed.
TEST_F(ModelRuntimeTest, TheRuntimeGoesWithTheLastSessionAndComesBackForTheNext)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto first = Session::open(path("doubler.onnx"));
            auto second = Session::open(path("doubler_folder"));
            first.reset();
            if (!runtimeMapped())
                std::_Exit(1);
            second.reset();
            if (runtimeMapped() != keptMappedForLeakReports)
                std::_Exit(2);
            for (int round = 0; round < 2; ++round) {
                const auto again = Session::open(path("doubler.onnx"));
                const auto outputs = again->run({{QStringLiteral("x"), Tensor::floats({1, 2}, {1.5f, -1.0f})},
                                                 {QStringLiteral("count"), Tensor::int32s({1}, {2})}});
                if (outputs.at(QStringLiteral("y")).toFloats() != std::vector<float>{3.0f, -2.0f})
                    std::_Exit(3);
            }
            std::_Exit(runtimeMapped() != keptMappedForLeakReports ? 4 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(ModelRuntimeTest, RunReturnsNamedTensorsWithShapesAndTypes)
{
    const auto session = Session::open(path("doubler.onnx"));
    const auto outputs = session->run({{QStringLiteral("x"), Tensor::floats({1, 3}, {1.0f, -2.5f, 0.0f})},
                                       {QStringLiteral("count"), Tensor::int32s({1}, {3})}});
    const Tensor& y = outputs.at(QStringLiteral("y"));
    EXPECT_EQ(y.shape, (std::vector<int64_t>{1, 3}));
    EXPECT_EQ(y.toFloats(), (std::vector<float>{2.0f, -5.0f, 0.0f}));
    const Tensor& n = outputs.at(QStringLiteral("n"));
    EXPECT_EQ(n.type, ElementType::int64);
    EXPECT_TRUE(n.toFloats().empty());
    EXPECT_EQ(*reinterpret_cast<const int64_t*>(n.data.constData()), 3);
}

TEST_F(ModelRuntimeTest, FailuresAreTypedAndTheSessionStaysUsable)
{
    EXPECT_THROW(Session::open(path("absent.onnx")), ModelRuntimeError);
    EXPECT_THROW(Session::open(path("garbage.onnx")), ModelRuntimeError);

    const auto session = Session::open(path("doubler.onnx"));
    const Tensor count = Tensor::int32s({1}, {1});
    struct Case
    {
        const char* what;
        std::map<QString, Tensor> inputs;
    };
    const std::vector<Case> cases{
        {"missing input", {{QStringLiteral("x"), Tensor::floats({1, 1}, {1.0f})}}},
        {"wrong type", {{QStringLiteral("x"), Tensor::int32s({1, 1}, {1})}, {QStringLiteral("count"), count}}},
        {"wrong rank", {{QStringLiteral("x"), Tensor::floats({1}, {1.0f})}, {QStringLiteral("count"), count}}},
        {"data shorter than shape",
         {{QStringLiteral("x"), Tensor::floats({1, 4}, {1.0f})}, {QStringLiteral("count"), count}}},
    };
    for (const auto& c : cases)
        EXPECT_THROW(session->run(c.inputs), ModelRuntimeError) << c.what;
    const auto outputs = session->run(
        {{QStringLiteral("x"), Tensor::floats({1, 1}, {4.0f})}, {QStringLiteral("count"), count}});
    EXPECT_EQ(outputs.at(QStringLiteral("y")).toFloats(), std::vector<float>{8.0f});
}

TEST_F(ModelRuntimeTest, ABoundRunReadsAndWritesTheCallersBuffersInPlace)
{
    const auto session = Session::open(path("doubler.onnx"));
    std::vector<float> x{1.0f, 2.0f};
    int32_t count = 2;
    std::vector<float> y(2, 0.0f);
    const auto bound = session->bind({{QStringLiteral("x"), {ElementType::float32, {1, 2}, x.data()}},
                                      {QStringLiteral("count"), {ElementType::int32, {1}, &count}}},
                                     {{QStringLiteral("y"), {ElementType::float32, {1, 2}, y.data()}}});
    bound->run();
    EXPECT_EQ(y, (std::vector<float>{2.0f, 4.0f}));
    x[0] = -3.0f;
    x[1] = 0.5f;
    bound->run();
    EXPECT_EQ(y, (std::vector<float>{-6.0f, 1.0f}));

    // An output buffer of another shape than the real output fails the run, not the program.
    std::vector<float> small(1, 0.0f);
    const auto mismatched = session->bind({{QStringLiteral("x"), {ElementType::float32, {1, 2}, x.data()}},
                                           {QStringLiteral("count"), {ElementType::int32, {1}, &count}}},
                                          {{QStringLiteral("y"), {ElementType::float32, {1, 1}, small.data()}}});
    EXPECT_THROW(mismatched->run(), ModelRuntimeError);
    EXPECT_THROW(session->bind({{QStringLiteral("x"), {ElementType::float32, {1, 2}, nullptr}}}, {}),
                 ModelRuntimeError);
}
