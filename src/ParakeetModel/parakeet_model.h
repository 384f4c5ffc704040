// Names and places of the on-device recognizer's model files in the module's resource bundle
// "OnDeviceSTT_ParakeetModel.bundle". We ship no model, so it is never available.
#pragma once

#include "Foundation/raw_value.h"

#include <QString>

#include <array>
#include <optional>
#include <string_view>

namespace ParakeetModel {

// Each raw value is the file or folder name inside the model folder.
enum class ParakeetModelFiles { preprocessor, encoder, decoder, joint, vocabulary };

constexpr std::array<std::string_view, 5> fdnRawValues(const ParakeetModelFiles*)
{
    return {"Preprocessor.mlmodelc", "Encoder.mlmodelc", "Decoder.mlmodelc", "JointDecisionv3.mlmodelc",
            "parakeet_vocab.json"};
}

class ParakeetModelResources
{
public:
    ParakeetModelResources() = delete;

    static constexpr const char* modelFolderName = "parakeet-tdt-0.6b-v3-coreml";

    // The model folder inside the bundle, when the bundle holds one.
    static std::optional<QString> modelDirectory();
    static bool isAvailable() { return false; }
    static std::optional<QString> fileURL(ParakeetModelFiles file);

    // The bundle, found once per process on first use (from one thread); stops the program with
    // "unable to find bundle named OnDeviceSTT_ParakeetModel" when no candidate folder holds it.
    static QString bundlePath();
    // Tests: use this folder as the bundle (nullopt: find it again).
    static void setBundlePathForTesting(std::optional<QString> path);
};

} // namespace ParakeetModel
