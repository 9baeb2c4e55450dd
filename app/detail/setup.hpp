#pragma once
// The setup of a new night: the frames of a folder sorted by their headers, the settings measured on
// them, and the batch file and starter configuration written from both.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/header.hpp"
#include "core/image.hpp"

namespace corvane::app::detail {

enum class FrameKind { offset, dark, flat, lamp, target };

/// The kind of a frame: by IMAGETYP (else FRAME, else OBSTYPE), then by OBJECT, then by its file name.
/// A frame that none of them marks as a calibration is a target.
[[nodiscard]] FrameKind frame_kind(const Header& header, const std::string& stem);

/// How a batch record names the frames `stems` (file names without folder and extension) among all
/// the `others` of the folder with the same extension: a base name with a run of '#' when they are
/// numbered 1 .. N, a pattern that takes exactly them, or nothing (a list file is needed).
[[nodiscard]] std::optional<std::string> series_name(const std::vector<std::string>& stems,
                                                     const std::vector<std::string>& others);

/// The trace of the brightest target frame (rows along the slit, columns along the dispersion).
struct TraceShape {
  int row = 0;
  double fwhm = 0.0;  // rows
  int lit_first = 0;  // the slit's lit rows, first to last
  int lit_last = 0;
};

/// The trace row (brightest row median over the central half of the columns) and its FWHM in rows;
/// with a `flat` of the same rows, the lit rows about the trace (row medians above a quarter of the
/// flat's range), else every row.
[[nodiscard]] TraceShape measure_trace(const Image& image, const Image* flat);

/// 2 when the image's light runs along its columns (a trace that is a vertical band), else 1.
[[nodiscard]] int dispersion_axis_of(const Image& image);

/// The settings of the trace and sky zone: bin_size, sky offsets and xlimit.
struct ZoneSettings {
  int bin_size = 0;
  std::array<int, 4> sky{};
  std::array<int, 2> xlimit{};
};

/// The zone for a trace in frames of `columns` columns: the extraction spans about twice the trace's
/// width on each side, the sky bands begin a width beyond it and stay on the lit rows.
[[nodiscard]] ZoneSettings zone_settings(const TraceShape& trace, int columns);

/// A lamp named by its lines: the species, the wavelength range of the columns and its direction.
struct LampGuess {
  std::vector<std::string> species;  // empty: no species named enough lines
  int lines = 0;
  double first_wavelength = 0.0;  // at column 0
  double last_wavelength = 0.0;   // at the last column
};

/// The species (neon, argon, or both) whose built-in lines name the most lines of the lamp profile.
[[nodiscard]] LampGuess guess_lamp(const Eigen::ArrayXd& profile);

}  // namespace corvane::app::detail
