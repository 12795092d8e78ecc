// The catalogue of the models the application serves: found under the data
// root, each read once from its files (model-catalog.cpp).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/model-info.h"

// The models under the data root that have a function-list, rc, paper
// info and paper dimension file, sorted by name.
std::vector<std::string> FindModels();

// Loads (once) and returns the model's description, or nullptr with
// `error` set when its files cannot be read.
const ModelInfo* GetModelInfo(const std::string& model, std::string& error);

// The model a driver name stands for, or nullptr.
const ModelInfo* ModelForDriver(std::string_view driverName);

// IPP keyword for an rc name or value: "TonerSaveMode" -> "toner-save-mode",
// "ZXLessPaperCurl" -> "zx-less-paper-curl".
std::string IppKeyword(std::string_view text);
