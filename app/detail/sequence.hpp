#pragma once
// The per-target reduction of calibration modes 0, 1 and 2: from raw frames to resampled spectra,
// their stack with its corrections, and the products.

#include <Eigen/Core>
#include <iosfwd>
#include <string>
#include <vector>

#include "app/batch.hpp"
#include "app/configuration.hpp"
#include "app/detail/target.hpp"

namespace corvane::app::detail {

/// What the reduction of one target hands to the stacking: its measurements, the resampled set
/// (grid samples × frames) on its grid, and the dispersion polynomial (highest power first).
struct TargetReduction {
  TargetMeasurements measurements;
  Image resampled;
  Eigen::ArrayXd grid;
  std::vector<double> polynomial;
  bool flat_present = false;
};

/// The configuration list as real numbers, in order.
[[nodiscard]] std::vector<double> numbers_of(const ConfigList& items);

/// Reduces the record's frames into resampled spectra (modes 0, 1, 2), printing every stage's lines.
/// Refines config.line_pos in place for the following targets; every failure stops the run.
[[nodiscard]] TargetReduction reduce_target(Configuration& config, const BatchRecord& record, std::ostream& out);

/// The lamp lines, the dispersion polynomial and the resampling of `profiles` ([frame, column]) into
/// `reduction`, printing their lines; the mode-2 shift is applied to the resampled set.
void calibrate_target(const Configuration& config, const ImageI& lamp, const Image& profiles,
                      TargetReduction& reduction, std::ostream& out);

/// The resampled spectra summed into the stacked spectrum, with its header from the template and the
/// configured corrections applied in their order. Writes `_profile41` when the flat profile is used.
[[nodiscard]] StackedSpectrum stack_and_correct(const Configuration& config, const BatchRecord& record,
                                                const TargetReduction& reduction, std::ostream& out);

/// Writes the target's products and its log, prints the final header and the file summary, and
/// returns the name for the run's result list.
[[nodiscard]] std::string write_products(const Configuration& config, const BatchRecord& record,
                                         const TargetMeasurements& measurements, StackedSpectrum& spectrum,
                                         std::ostream& out);

}  // namespace corvane::app::detail
