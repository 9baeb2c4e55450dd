#pragma once
// Checks that relate configuration values to one another, run after every key has been read.

#include "app/configuration.hpp"

namespace corvane {

/// The cross-checks of the configuration, in their fixed order; the first failure stops the run.
void run_cross_checks(const Configuration& config);

/// Checks that the items of the lists, the modes and the windows hold what the stages need
/// (numbers, whole numbers, counts); run after the cross-checks. Stops with "CONFIGURATION ERROR: ...".
void check_list_items(const Configuration& config);

}  // namespace corvane
