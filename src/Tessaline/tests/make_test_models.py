"""Writes small VITS-shaped models for the framework's tests into the folder given as argument.

Every model has the inputs and outputs of the real voices (names, element types, shapes) and a
trivial body whose results the tests can predict:
- vits*: audio of input_lengths * 256 samples, each noise_scale (+ speaker_id when declared);
  durations 1.0 for each real token and 0.0 for padding.
- acoustic*: mel_features [1, 192, input_lengths] whose value is the channel index; durations as above.
- vocoder*: audio [1, 1, T], each sample the mean over the 192 channels of its frame times 0.001.
"""
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

OUT = sys.argv[1]


def const(name, array):
    return helper.make_node("Constant", [], [name], value=numpy_helper.from_array(np.asarray(array), name + "_v"))


def save(graph, name, as_folder=False):
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
    model.ir_version = 8
    onnx.checker.check_model(model)
    path = os.path.join(OUT, name)
    if as_folder:
        os.makedirs(path, exist_ok=True)
        path = os.path.join(path, "model.onnx")
    onnx.save(model, path)


def token_inputs(length, speaker):
    inputs = [
        helper.make_tensor_value_info("input", TensorProto.INT32, [1, length]),
        helper.make_tensor_value_info("input_lengths", TensorProto.INT32, [1]),
        helper.make_tensor_value_info("noise_scale", TensorProto.FLOAT, [1]),
        helper.make_tensor_value_info("length_scale", TensorProto.FLOAT, [1]),
        helper.make_tensor_value_info("noise_scale_w", TensorProto.FLOAT, [1]),
    ]
    if speaker:
        inputs.append(helper.make_tensor_value_info("speaker_id", TensorProto.INT32, [1]))
    return inputs


def durations_nodes(length):
    return [
        const("positions", np.arange(length, dtype=np.int32)),
        helper.make_node("Less", ["positions", "input_lengths"], ["real"]),
        helper.make_node("Cast", ["real"], ["real_f"], to=TensorProto.FLOAT),
        const("dur_shape", np.array([1, length], dtype=np.int64)),
        helper.make_node("Reshape", ["real_f", "dur_shape"], ["durations"]),
    ]


def vits(name, audio="normal", durations=True, speaker=False, declared_length=512, audio_type=TensorProto.FLOAT,
         as_folder=False):
    nodes = [
        helper.make_node("Cast", ["input_lengths"], ["len64"], to=TensorProto.INT64),
        const("frame", np.array([256], dtype=np.int64)),
        helper.make_node("Mul", ["len64", "frame"], ["samples"]),
        const("zero", np.array([0], dtype=np.int64)),
    ]
    if audio == "empty":
        nodes.append(helper.make_node("Mul", ["samples", "zero"], ["count"]))
    else:
        nodes.append(helper.make_node("Identity", ["samples"], ["count"]))
    nodes += [
        const("one_one", np.array([1, 1], dtype=np.int64)),
        helper.make_node("Concat", ["one_one", "count"], ["audio_shape"], axis=0),
        helper.make_node("ConstantOfShape", ["audio_shape"], ["ones"],
                         value=numpy_helper.from_array(np.array([1.0], dtype=np.float32), "one")),
        helper.make_node("Mul", ["ones", "noise_scale"], ["scaled"]),
    ]
    last = "scaled"
    if speaker:
        nodes += [helper.make_node("Cast", ["speaker_id"], ["speaker_f"], to=TensorProto.FLOAT),
                  helper.make_node("Add", [last, "speaker_f"], ["voiced"])]
        last = "voiced"
    factor = {"normal": 1.0, "empty": 1.0, "nan": float("nan"), "loud": 1000.0}[audio]
    nodes += [const("factor", np.array([factor], dtype=np.float32)), helper.make_node("Mul", [last, "factor"], ["wave"])]
    outputs_name = "audio" if audio_type is not None else "wave_out"
    if audio_type == TensorProto.FLOAT:
        nodes.append(helper.make_node("Identity", ["wave"], ["audio"]))
    elif audio_type is None:
        nodes.append(helper.make_node("Identity", ["wave"], ["wave_out"]))
    else:
        nodes.append(helper.make_node("Cast", ["wave"], ["audio"], to=audio_type))
    outputs = [helper.make_tensor_value_info(outputs_name, audio_type or TensorProto.FLOAT, [1, 1, "S"])]
    if durations:
        nodes += durations_nodes(declared_length)
        outputs.append(helper.make_tensor_value_info("durations", TensorProto.FLOAT, [1, declared_length]))
    graph = helper.make_graph(nodes, name, token_inputs(declared_length, speaker), outputs)
    save(graph, name, as_folder)


def acoustic(name, empty=False):
    nodes = [
        helper.make_node("Cast", ["input_lengths"], ["len64"], to=TensorProto.INT64),
        const("zero", np.array([0], dtype=np.int64)),
        helper.make_node("Mul" if empty else "Add", ["len64", "zero"], ["frames"]),
        const("one_one", np.array([1, 1], dtype=np.int64)),
        helper.make_node("Concat", ["one_one", "frames"], ["ones_shape"], axis=0),
        helper.make_node("ConstantOfShape", ["ones_shape"], ["ones"],
                         value=numpy_helper.from_array(np.array([1.0], dtype=np.float32), "one")),
        const("channels", np.arange(192, dtype=np.float32).reshape(1, 192, 1)),
        helper.make_node("Mul", ["channels", "ones"], ["mel_features"]),
    ] + durations_nodes(1024)
    outputs = [helper.make_tensor_value_info("mel_features", TensorProto.FLOAT, [1, 192, "T"]),
               helper.make_tensor_value_info("durations", TensorProto.FLOAT, [1, 1024])]
    save(helper.make_graph(nodes, name, token_inputs(1024, False), outputs), name)


def vocoder(name, audio_name="audio"):
    nodes = [
        helper.make_node("ReduceMean", ["mel_features"], ["mean"], axes=[1], keepdims=1),
        const("gain", np.array([0.001], dtype=np.float32)),
        helper.make_node("Mul", ["mean", "gain"], [audio_name]),
    ]
    graph = helper.make_graph(nodes, name, [helper.make_tensor_value_info("mel_features", TensorProto.FLOAT, [1, 192, "T"])],
                              [helper.make_tensor_value_info(audio_name, TensorProto.FLOAT, [1, 1, "T"])])
    save(graph, name)


vits("vits.onnx")
vits("vits_folder", as_folder=True)
vits("vits_speaker.onnx", speaker=True)
vits("vits_no_audio.onnx", audio_type=None)
vits("vits_int64_audio.onnx", audio_type=TensorProto.INT64)
vits("vits_no_durations.onnx", durations=False)
vits("vits_wrong_shape.onnx", declared_length=10)
vits("vits_nan.onnx", audio="nan")
vits("vits_loud.onnx", audio="loud")
vits("vits_empty.onnx", audio="empty")
acoustic("acoustic.onnx")
acoustic("acoustic_empty.onnx", empty=True)
vocoder("vocoder.onnx")
vocoder("vocoder_no_audio.onnx", audio_name="samples")
with open(os.path.join(OUT, "garbage.onnx"), "wb") as f:
    f.write(b"\x00not a model at all")
