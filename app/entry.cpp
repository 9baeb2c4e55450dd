#include <exception>
#include <new>

#include "app/app.hpp"
#include "core/run_stop.hpp"
#include "core/text.hpp"
#include "core/version.hpp"

namespace corvane {
namespace {

int report(const RunStop& stop, std::ostream& out) {
  for (const auto& line : stop.lines) out << line << '\n';
  if (stop.end_line) out << "End." << '\n';
  out.flush();
  return stop.status;
}

}  // namespace

int run_program(const std::vector<std::string>& arguments, const std::string& current_folder, std::ostream& out) {
  // Further arguments are ignored.
  if (!arguments.empty() && to_lower(arguments.front()) == "--version") {
    out << "Version: " << kVersionText << '\n' << "End." << '\n';
    return 0;
  }
  const std::string name = arguments.empty() ? "default" : arguments.front();
  try {
    run_configuration(configuration_file_name(current_folder, name), out);
  } catch (const RunStop& stop) {
    return report(stop, out);
  } catch (const std::bad_alloc&) {
    return report(RunStop({"ERROR: not enough memory to go on."}, true, 1), out);
  } catch (const std::exception& error) {
    // Library code wraps its failures into RunStop; this is the last guard against a crash.
    return report(RunStop({std::string("ERROR: ") + error.what()}, true, 1), out);
  }
  out.flush();
  return 0;
}

}  // namespace corvane
