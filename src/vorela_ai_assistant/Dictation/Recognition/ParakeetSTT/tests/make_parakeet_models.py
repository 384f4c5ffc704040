"""Writes tiny Parakeet model folders for the tests into the folder given as the only argument.

The graphs keep the real models' tensor names and widths but spell what the audio encodes: each
sample n/32768 with n = token*256 + k*4 + skip stands for one encoder frame. The joint emits the
frame's token when k equals the number of decoder runs so far (one per emitted token plus the
start), staying on the frame; otherwise it answers blank and moves `skip` frames on.
"""
import json
import os
import shutil
import sys

import onnx
from onnx import TensorProto, helper

OUT = sys.argv[1]
F = TensorProto.FLOAT
I32 = TensorProto.INT32
I64 = TensorProto.INT64
PIECES = ["<unk>", "\u2581hel", "lo", "\u2581wor", "ld", "\u2581a", "gain", "!"]
BLANK = len(PIECES)


def const(name, dtype, dims, values):
    return helper.make_node("Constant", [], [name], value=helper.make_tensor(name + "_v", dtype, dims, values))


def save(folder, file, nodes, inputs, outputs):
    graph = helper.make_graph(nodes, file, inputs, outputs)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
    model.ir_version = 8
    onnx.checker.check_model(model)
    onnx.save(model, os.path.join(folder, file))


def preprocessor(folder, samples="S"):
    save(folder, "Preprocessor.onnx",
         [const("axis", I64, [1], [1]), const("reps", I64, [3], [1, 128, 1]),
          helper.make_node("Unsqueeze", ["audio_signal", "axis"], ["one"]),
          helper.make_node("Tile", ["one", "reps"], ["mel"]),
          helper.make_node("Cast", ["audio_length"], ["mel_length"], to=I64)],
         [helper.make_tensor_value_info("audio_signal", F, [1, samples]),
          helper.make_tensor_value_info("audio_length", I32, [1])],
         [helper.make_tensor_value_info("mel", F, [1, 128, samples]),
          helper.make_tensor_value_info("mel_length", I64, [1])])


def encoder(folder, width=1024, declared=1024, nan=False):
    nodes = [const("s", I64, [1], [0]), const("e", I64, [1], [1]), const("ax", I64, [1], [1]),
             const("reps", I64, [3], [1, width, 1]),
             helper.make_node("Slice", ["mel", "s", "e", "ax"], ["row"]),
             helper.make_node("Tile", ["row", "reps"], ["tiled"]),
             helper.make_node("Cast", ["mel_length"], ["encoder_length"], to=I64)]
    if nan:
        nodes += [const("nan", F, [], [float("nan")]), helper.make_node("Add", ["tiled", "nan"], ["encoder"])]
    elif isinstance(declared, str):
        # A width that depends on the input's values, so the runtime cannot know it before a run.
        nodes += [const("z", I64, [1], [0]), const("w", I64, [1], [width]), const("lead", I64, [1], [1]),
                  const("rest", I64, [1], [-1]),
                  helper.make_node("Cast", ["mel_length"], ["len64"], to=I64),
                  helper.make_node("Mul", ["len64", "z"], ["nothing"]),
                  helper.make_node("Add", ["nothing", "w"], ["width"]),
                  helper.make_node("Concat", ["lead", "width", "rest"], ["shape"], axis=0),
                  helper.make_node("Reshape", ["tiled", "shape"], ["encoder"])]
    else:
        nodes += [helper.make_node("Identity", ["tiled"], ["encoder"])]
    save(folder, "Encoder.onnx", nodes,
         [helper.make_tensor_value_info("mel", F, [1, 128, "F"]),
          helper.make_tensor_value_info("mel_length", I32, [1])],
         [helper.make_tensor_value_info("encoder", F, [1, declared, "T"]),
          helper.make_tensor_value_info("encoder_length", I64, [1])])


def decoder(folder):
    # h counts the runs; the prediction is that count in every channel.
    save(folder, "Decoder.onnx",
         [const("one", F, [], [1.0]), const("s", I64, [1], [0]), const("e", I64, [1], [1]), const("ax", I64, [1], [0]),
          const("shape", I64, [3], [1, 640, 1]),
          helper.make_node("Add", ["h_in", "one"], ["h_out"]),
          helper.make_node("Identity", ["c_in"], ["c_out"]),
          helper.make_node("Slice", ["h_out", "s", "e", "ax"], ["layer"]),
          helper.make_node("Reshape", ["layer", "shape"], ["decoder"])],
         [helper.make_tensor_value_info("targets", I32, [1, 1]),
          helper.make_tensor_value_info("target_length", I32, [1]),
          helper.make_tensor_value_info("h_in", F, [2, 1, 640]),
          helper.make_tensor_value_info("c_in", F, [2, 1, 640])],
         [helper.make_tensor_value_info("decoder", F, [1, 640, 1]),
          helper.make_tensor_value_info("h_out", F, [2, 1, 640]),
          helper.make_tensor_value_info("c_out", F, [2, 1, 640])])


def joint(folder, token_output="token_id", always_emit=False):
    nodes = [const("s", I64, [1], [0]), const("e", I64, [1], [1]), const("ax", I64, [1], [1]),
             helper.make_node("Slice", ["encoder", "s", "e", "ax"], ["ev"]),
             helper.make_node("Slice", ["decoder", "s", "e", "ax"], ["runs"]),
             const("scale", F, [], [32768.0]), const("c256", F, [], [256.0]), const("c4", F, [], [4.0]),
             const("zero", F, [], [0.0]), const("blank", F, [], [float(BLANK)]), const("half", F, [], [0.5]),
             const("low", F, [], [0.25]),
             helper.make_node("Mul", ["ev", "scale"], ["scaled"]),
             helper.make_node("Round", ["scaled"], ["n"]),
             helper.make_node("Div", ["n", "c256"], ["q"]),
             helper.make_node("Floor", ["q"], ["token"]),
             helper.make_node("Mul", ["token", "c256"], ["t256"]),
             helper.make_node("Sub", ["n", "t256"], ["rem"]),
             helper.make_node("Div", ["rem", "c4"], ["kq"]),
             helper.make_node("Floor", ["kq"], ["k"]),
             helper.make_node("Mul", ["k", "c4"], ["k4"]),
             helper.make_node("Sub", ["rem", "k4"], ["skip"]),
             helper.make_node("Div", ["token", "c256"], ["tokenShare"]),
             helper.make_node("Add", ["half", "tokenShare"], ["emitProb"])]
    if always_emit:
        nodes += [const("yes", TensorProto.BOOL, [1, 1, 1], [True]), helper.make_node("Identity", ["yes"], ["emit"])]
    else:
        nodes += [helper.make_node("Equal", ["k", "runs"], ["emit"])]
    nodes += [helper.make_node("Where", ["emit", "token", "blank"], ["tokenF"]),
              helper.make_node("Where", ["emit", "zero", "skip"], ["durationF"]),
              helper.make_node("Where", ["emit", "emitProb", "low"], ["token_prob"]),
              helper.make_node("Cast", ["tokenF"], [token_output], to=I32),
              helper.make_node("Cast", ["durationF"], ["duration"], to=I32)]
    save(folder, "JointDecisionv3.onnx", nodes,
         [helper.make_tensor_value_info("encoder", F, [1, 1024, "T"]),
          helper.make_tensor_value_info("decoder", F, [1, 640, "U"])],
         [helper.make_tensor_value_info(token_output, I32, [1, "T", "U"]),
          helper.make_tensor_value_info("token_prob", F, [1, "T", "U"]),
          helper.make_tensor_value_info("duration", I32, [1, "T", "U"])])


def folder(name, samples="S", width=1024, declared=1024, nan=False, token_output="token_id", always_emit=False,
           vocabulary=None):
    path = os.path.join(OUT, name)
    os.makedirs(path, exist_ok=True)
    preprocessor(path, samples)
    encoder(path, width, declared, nan)
    decoder(path)
    joint(path, token_output, always_emit)
    with open(os.path.join(path, "parakeet_vocab.json"), "w", encoding="utf-8") as f:
        f.write(vocabulary if vocabulary is not None else json.dumps({str(i): p for i, p in enumerate(PIECES)}))
    return path


folder("good")
folder("fixed_length", samples=8)
folder("always_emits", always_emit=True)
folder("nan_output", nan=True)
folder("wrong_width", width=512, declared=512)
folder("open_width", width=512, declared="W")
folder("wrong_names", token_output="token_ids")
folder("bad_vocabulary", vocabulary='["<unk>", "a"]')
os.remove(os.path.join(folder("missing_encoder"), "Encoder.onnx"))
with open(os.path.join(folder("garbage_decoder"), "Decoder.onnx"), "wb") as f:
    f.write(b"this is not a model")
