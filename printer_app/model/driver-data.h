// What a printer of a model offers, taken from the model's files: PAPPL's
// driver data and the printer attributes it has no field for
// (driver-data.cpp).
#pragma once

#include <pappl/pappl.h>

#include "model/model-info.h"

// Fills `data` (all but its callbacks) and `attrs` (made when nullptr)
// for `model`. Returns false, logged, when the model's files cannot be
// read or the render resolution is not one of the three.
[[nodiscard]] bool DescribeModel(pappl_system_t* system, const ModelInfo& model, pappl_pr_driver_data_t& data,
                                 ipp_t*& attrs);
