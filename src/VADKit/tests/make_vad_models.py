"""Writes small stand-ins of the voice-activity model, fitting and hostile, into the folder given
as the only argument."""
import os
import sys

import onnx
from onnx import TensorProto, helper

out = sys.argv[1]
F, I64 = TensorProto.FLOAT, TensorProto.INT64


def const(name, values, dtype=I64):
    return helper.make_node("Constant", [], [name], value=helper.make_tensor(name + "_t", dtype, [len(values)], values))


def save(name, nodes, inputs, outputs):
    graph = helper.make_graph(nodes, name, inputs, outputs)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
    model.ir_version = 8
    onnx.checker.check_model(model)
    onnx.save(model, os.path.join(out, name + ".onnx"))


def inputs(state_shape=(2, 1, 128), sr_shape=(1,), input_shape=(1, "N"), with_state=True):
    found = [helper.make_tensor_value_info("input", F, list(input_shape))]
    if with_state:
        found.append(helper.make_tensor_value_info("state", F, list(state_shape)))
    found.append(helper.make_tensor_value_info("sr", I64, list(sr_shape)))
    return found


def slice_of(source, start, end, result):
    # source[:, start:end] along the last axis.
    return [const(result + "_s", [start]), const(result + "_e", [end]), const(result + "_a", [1]),
            helper.make_node("Slice", [source, result + "_s", result + "_e", result + "_a"], [result])]




probe = helper.make_tensor_value_info("output", F, [1, 1])
state_out = helper.make_tensor_value_info("stateN", F, [2, 1, 128])

# Probability = the frame's last sample; next state = state + 1.
save("last_sample",
     slice_of("input", -1, 2**62, "output")
     + [helper.make_node("Constant", [], ["one"], value=helper.make_tensor("one_t", F, [], [1.0])),
        helper.make_node("Add", ["state", "one"], ["stateN"])],
     inputs(), [probe, state_out])

# Probability = the first value the model sees (the context's first sample).
save("first_sample", slice_of("input", 0, 1, "output") + [helper.make_node("Identity", ["state"], ["stateN"])],
     inputs(), [probe, state_out])

# Probability = state[0, 0, 0]; next state = state + 1: shows the state carried between runs.
save("state_probe",
     [const("flat_shape", [1, 256]), helper.make_node("Reshape", ["state", "flat_shape"], ["flat"])]
     + slice_of("flat", 0, 1, "output")
     + [helper.make_node("Constant", [], ["one"], value=helper.make_tensor("one_t", F, [], [1.0])),
        helper.make_node("Add", ["state", "one"], ["stateN"])],
     inputs(), [probe, state_out])

# Probability = sr / 100000; the published model's scalar rate.
save("rate_probe",
     [helper.make_node("Cast", ["sr"], ["sr_f"], to=F),
      helper.make_node("Constant", [], ["scale"], value=helper.make_tensor("scale_t", F, [], [1e-5])),
      helper.make_node("Mul", ["sr_f", "scale"], ["scaled"]),
      const("probe_shape", [1, 1]),
      helper.make_node("Reshape", ["scaled", "probe_shape"], ["output"]),
      helper.make_node("Identity", ["state"], ["stateN"])],
     inputs(sr_shape=()), [probe, state_out])

# Hostile: NaN probabilities (0 / 0), and NaN next states.
save("nan_output",
     slice_of("input", -1, 2**62, "last")
     + [helper.make_node("Constant", [], ["zero"], value=helper.make_tensor("zero_t", F, [], [0.0])),
        helper.make_node("Mul", ["last", "zero"], ["z"]),
        helper.make_node("Div", ["z", "z"], ["output"]),
        helper.make_node("Identity", ["state"], ["stateN"])],
     inputs(), [probe, state_out])
save("nan_state",
     slice_of("input", -1, 2**62, "output")
     + [helper.make_node("Constant", [], ["zero"], value=helper.make_tensor("zero_t", F, [], [0.0])),
        helper.make_node("Mul", ["state", "zero"], ["zs"]),
        helper.make_node("Div", ["zs", "zs"], ["stateN"])],
     inputs(), [probe, state_out])
# Hostile: an empty probability, a next state of the wrong size, no next state at all.
save("empty_output", slice_of("input", 0, 0, "output") + [helper.make_node("Identity", ["state"], ["stateN"])],
     inputs(), [probe, state_out])
save("small_state",
     slice_of("input", -1, 2**62, "output")
     + [const("flat_shape", [1, 256]), helper.make_node("Reshape", ["state", "flat_shape"], ["flat"])]
     + slice_of("flat", 0, 3, "stateN"),
     inputs(), [probe, helper.make_tensor_value_info("stateN", F, [1, 3])])
save("no_next_state",
     slice_of("input", -1, 2**62, "output")
     + [helper.make_node("Identity", ["state"], ["unused"])],
     inputs(), [probe, helper.make_tensor_value_info("unused", F, [2, 1, 128])])
# Hostile at construction: missing inputs or outputs, wrong types and shapes.
save("no_state", slice_of("input", -1, 2**62, "output"), inputs(with_state=False), [probe])
save("renamed_output",
     slice_of("input", -1, 2**62, "prob") + [helper.make_node("Identity", ["state"], ["stateN"])],
     inputs(), [helper.make_tensor_value_info("prob", F, [1, 1]), state_out])
save("integer_output",
     slice_of("input", -1, 2**62, "last") + [helper.make_node("Cast", ["last"], ["output"], to=I64),
                                             helper.make_node("Identity", ["state"], ["stateN"])],
     inputs(), [helper.make_tensor_value_info("output", I64, [1, 1]), state_out])
save("small_state_input",
     slice_of("input", -1, 2**62, "output") + [helper.make_node("Identity", ["state"], ["stateN"])],
     inputs(state_shape=(2, 1, 64)), [probe, helper.make_tensor_value_info("stateN", F, [2, 1, 64])])
save("frame_without_context",
     slice_of("input", -1, 2**62, "output") + [helper.make_node("Identity", ["state"], ["stateN"])],
     inputs(input_shape=(1, 512)), [probe, state_out])

with open(os.path.join(out, "garbage.onnx"), "wb") as f:
    f.write(b"this is not a model")
