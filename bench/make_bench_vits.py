"""Writes a VITS-shaped model of fixed size for the synthesis benchmarks into the file given as
argument: 12 dense layers of width 1024 over the token embeddings (about 58 MB of weights), audio of
256 samples per real token and one frame of duration per real token. Weights are seeded, so every
build gives the same model."""
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

LENGTH, WIDTH, LAYERS, VOCAB, FRAME = 512, 1024, 12, 1000, 256
rng = np.random.default_rng(7)


def weight(name, shape, scale):
    return numpy_helper.from_array((rng.standard_normal(shape) * scale).astype(np.float32), name)


def const(name, array):
    return helper.make_node("Constant", [], [name], value=numpy_helper.from_array(np.asarray(array), name + "_v"))


initializers = [weight("embedding", [VOCAB, WIDTH], 0.5)]
nodes = [
    helper.make_node("Gather", ["embedding", "input"], ["h0"], axis=0),  # [1, L, W]
]
for i in range(LAYERS):
    initializers += [weight(f"w{i}", [WIDTH, WIDTH], 1.0 / np.sqrt(WIDTH)), weight(f"b{i}", [WIDTH], 0.01)]
    nodes += [
        helper.make_node("MatMul", [f"h{i}", f"w{i}"], [f"m{i}"]),
        helper.make_node("Add", [f"m{i}", f"b{i}"], [f"a{i}"]),
        helper.make_node("Tanh", [f"a{i}"], [f"h{i + 1}"]),
    ]
initializers.append(weight("project", [WIDTH, FRAME], 0.5 / np.sqrt(WIDTH)))
nodes += [
    helper.make_node("MatMul", [f"h{LAYERS}", "project"], ["frames"]),  # [1, L, 256]
    helper.make_node("Tanh", ["frames"], ["bounded"]),
    const("flat_shape", np.array([1, LENGTH * FRAME], dtype=np.int64)),
    helper.make_node("Reshape", ["bounded", "flat_shape"], ["flat"]),
    # The audio of the real tokens only: input_lengths * 256 samples.
    helper.make_node("Cast", ["input_lengths"], ["length64"], to=TensorProto.INT64),
    const("frame", np.array([FRAME], dtype=np.int64)),
    helper.make_node("Mul", ["length64", "frame"], ["end"]),
    const("zero", np.array([0], dtype=np.int64)),
    const("axis", np.array([1], dtype=np.int64)),
    helper.make_node("Slice", ["flat", "zero", "end", "axis"], ["sliced"]),
    const("audio_shape", np.array([1, 1, -1], dtype=np.int64)),
    helper.make_node("Reshape", ["sliced", "audio_shape"], ["audio"]),
    # One frame per real token, none for padding.
    const("positions", np.arange(LENGTH, dtype=np.int32).reshape(1, LENGTH)),
    helper.make_node("Less", ["positions", "input_lengths"], ["real"]),
    helper.make_node("Cast", ["real"], ["durations"], to=TensorProto.FLOAT),
]
inputs = [
    helper.make_tensor_value_info("input", TensorProto.INT32, [1, LENGTH]),
    helper.make_tensor_value_info("input_lengths", TensorProto.INT32, [1]),
    helper.make_tensor_value_info("noise_scale", TensorProto.FLOAT, [1]),
    helper.make_tensor_value_info("length_scale", TensorProto.FLOAT, [1]),
    helper.make_tensor_value_info("noise_scale_w", TensorProto.FLOAT, [1]),
]
outputs = [
    helper.make_tensor_value_info("audio", TensorProto.FLOAT, [1, 1, "samples"]),
    helper.make_tensor_value_info("durations", TensorProto.FLOAT, [1, LENGTH]),
]
graph = helper.make_graph(nodes, "bench_vits", inputs, outputs, initializers)
model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
model.ir_version = 8
onnx.checker.check_model(model)
onnx.save(model, sys.argv[1])
