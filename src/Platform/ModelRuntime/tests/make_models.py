"""Writes the small models of the runtime's tests into the folder given as the only argument."""
import os
import sys

import onnx
from onnx import TensorProto, helper

out = sys.argv[1]

# y = x * 2 (float [1, N]); n = cast(count, int64) for an int32 input [1].
graph = helper.make_graph(
    [
        helper.make_node("Constant", [], ["two"], value=helper.make_tensor("t", TensorProto.FLOAT, [], [2.0])),
        helper.make_node("Mul", ["x", "two"], ["y"]),
        helper.make_node("Cast", ["count"], ["n"], to=TensorProto.INT64),
    ],
    "doubler",
    [helper.make_tensor_value_info("x", TensorProto.FLOAT, [1, "N"]),
     helper.make_tensor_value_info("count", TensorProto.INT32, [1])],
    [helper.make_tensor_value_info("y", TensorProto.FLOAT, [1, "N"]),
     helper.make_tensor_value_info("n", TensorProto.INT64, [1])],
)
model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
model.ir_version = 8
onnx.checker.check_model(model)
onnx.save(model, os.path.join(out, "doubler.onnx"))
os.makedirs(os.path.join(out, "doubler_folder"), exist_ok=True)
onnx.save(model, os.path.join(out, "doubler_folder", "model.onnx"))
with open(os.path.join(out, "garbage.onnx"), "wb") as f:
    f.write(b"this is not a model")
