#include <exception>
#include <new>
#include <ostream>
#include <streambuf>

#include "app/app.hpp"
#include "core/run_stop.hpp"
#include "core/text.hpp"
#include "core/version.hpp"

namespace corvane {
namespace {

// Forwards everything to another stream buffer and remembers whether the last character was a line
// break, so that a stop in the middle of a line of progress dots starts its message on a new line.
class LineTracker : public std::streambuf {
 public:
  explicit LineTracker(std::streambuf* target) : target_(target) {}
  [[nodiscard]] bool mid_line() const { return mid_line_; }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    mid_line_ = traits_type::to_char_type(c) != '\n';
    return target_->sputc(traits_type::to_char_type(c));
  }
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    if (count > 0) mid_line_ = text[count - 1] != '\n';
    return target_->sputn(text, count);
  }
  int sync() override { return target_->pubsync(); }

 private:
  std::streambuf* target_;
  bool mid_line_ = false;
};

int report(const RunStop& stop, std::ostream& out, const LineTracker& tracker) {
  if (tracker.mid_line() && !stop.lines.empty()) out << '\n';
  for (const auto& line : stop.lines) out << line << '\n';
  if (stop.end_line) out << "End." << '\n';
  out.flush();
  return stop.status;
}

}  // namespace

int run_program(const std::vector<std::string>& arguments, const std::string& current_folder, std::ostream& console) {
  LineTracker tracker(console.rdbuf());
  std::ostream out(&tracker);
  // Further arguments are ignored.
  if (!arguments.empty() && to_lower(arguments.front()) == "--version") {
    out << "Version: " << kVersionText << '\n' << "End." << '\n';
    return 0;
  }
  if (!arguments.empty() && (to_lower(arguments.front()) == "--help" || arguments.front() == "-h")) {
    out << help_text();
    return 0;
  }
  const std::string name = arguments.empty() ? "default" : arguments.front();
  try {
    if (to_lower(name) == "--setup") {
      run_setup(std::vector<std::string>(arguments.begin() + 1, arguments.end()), out);
      out.flush();
      return 0;
    }
    run_configuration(configuration_file_name(current_folder, name), out);
  } catch (const RunStop& stop) {
    return report(stop, out, tracker);
  } catch (const std::bad_alloc&) {
    return report(RunStop({"ERROR: not enough memory to go on."}, true, 1), out, tracker);
  } catch (const std::exception& error) {
    // Library code wraps its failures into RunStop; this is the last guard against a crash.
    return report(RunStop({std::string("ERROR: ") + error.what()}, true, 1), out, tracker);
  }
  out.flush();
  return 0;
}

}  // namespace corvane
