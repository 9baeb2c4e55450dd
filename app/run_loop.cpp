#include <optional>

#include "app/app.hpp"
#include "products/products.hpp"
#include "sequence/sequence.hpp"
#include "app/run_lock.hpp"
#include "core/version.hpp"

namespace corvane {
namespace {

const std::string kRunRule(49, '-');
const std::string kTargetRule(52, '*');

void print_run_banner(const Configuration& config, std::ostream& out) {
  out << kRunRule << '\n' << kVersionText << '\n' << "Path = " << config.working_folder << '\n' << kRunRule << '\n';
}

void print_target_banner(const BatchRecord& record, std::ostream& out) {
  out << kTargetRule << '\n' << "Target: " << record.catalogue_name << '\n' << kTargetRule << '\n';
}

// The reduction of one target from its raw frames to its products; returns the name for the result
// list, or nothing when a measurement-only mode printed its result instead.
std::optional<std::string> treat_target(Configuration& config, const BatchRecord& record, std::ostream& out) {
  if (!reduces_targets(config.calib_mode)) {
    app::detail::measure_detector_noise(config, record, out);
    return std::nullopt;
  }
  const app::detail::TargetReduction reduction = app::detail::reduce_target(config, record, out);
  if (reduction.measured) return std::nullopt;
  app::detail::StackedSpectrum spectrum = app::detail::stack_and_correct(config, record, reduction, out);
  return app::detail::write_products(config, record, reduction.measurements, spectrum, out);
}

}  // namespace

std::vector<std::string> run_batch(Configuration& config, std::ostream& out) {
  print_run_banner(config, out);
  const BatchEntries entries = read_batch_file(config, out);
  std::vector<std::string> products;
  for (const auto& [label, node] : entries) {
    const auto record = validate_record(config, label, node);
    if (!record) {
      out << "Record " << label << " skipped: its count of target frames is 0." << '\n';
      continue;
    }
    print_target_banner(*record, out);
    std::optional<std::string> product = treat_target(config, *record, out);
    if (!product) {
      // A measurement-only mode ends the whole run at its first target, with its result.
      out << "End." << '\n';
      return products;
    }
    products.push_back(std::move(*product));
  }
  out << "End of the processing." << '\n';
  return products;
}

std::vector<std::string> run_configuration(const std::string& configuration_file, std::ostream& out) {
  Configuration config = read_configuration(configuration_file, out);
  // Held from before the batch file is read or rewritten until the run ends, by a stop as well.
  const RunLock lock(config.working_folder);
  remove_leftover_partials(config.working_folder, out);
  return run_batch(config, out);
}

}  // namespace corvane
