#pragma once
// The reduction of one target: from its raw frames to resampled spectra on a wavelength grid, and
// their stack with the configured corrections; and the measurement-only modes, which report one
// result and end the run.

#include <Eigen/Core>
#include <iosfwd>
#include <string>
#include <vector>

#include "config/batch.hpp"
#include "config/configuration.hpp"
#include "products/measurements.hpp"

namespace corvane::app::detail {

/// What the reduction of one target hands to the stacking: its measurements, the resampled set
/// (grid samples × frames) on its grid, and the dispersion polynomial (highest power first).
struct TargetReduction {
  TargetMeasurements measurements;
  Image resampled;
  Eigen::ArrayXd grid;
  std::vector<double> polynomial;
  bool flat_present = false;
  bool measured = false;  // a measurement-only mode printed its result: the run ends
};

/// The file of frame `number` of the series `base` in the working folder, with the extension: the
/// `listed` frame of a pattern or a list when there are any.
[[nodiscard]] std::string frame_file(const Configuration& config, const std::string& base,
                                     const std::vector<std::string>& listed, int64_t number);

/// How many of the record's target planes are held in memory within memory_limit (or the machine's
/// default); the others wait in a temporary file of the working folder. A limit set in the
/// configuration that cannot hold one plane with the stages' own images stops the run, naming the key.
[[nodiscard]] std::size_t held_planes(const Configuration& config, const BatchRecord& record);

/// Reduces the record's frames into resampled spectra, printing every stage's lines.
/// Refines config.line_pos in place for the following targets; every failure stops the run.
/// The measurement-only modes stop after the slant and smile corrections with their result printed
/// (`measured`); nothing after them is computed.
[[nodiscard]] TargetReduction reduce_target(Configuration& config, const BatchRecord& record, std::ostream& out);

/// Mode -3: the camera's gain and read-out noise from the record's offset and flat frames.
/// Prints them.
void measure_detector_noise(const Configuration& config, const BatchRecord& record, std::ostream& out);

/// The resampled spectra summed into the stacked spectrum, with its header from the template and the
/// configured corrections applied in their order. Writes `_profile41` when the flat profile is used.
[[nodiscard]] StackedSpectrum stack_and_correct(const Configuration& config, const BatchRecord& record,
                                                const TargetReduction& reduction, std::ostream& out);

}  // namespace corvane::app::detail
