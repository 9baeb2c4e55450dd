#pragma once
// The corrections of starlight on the stacked spectrum: its zero point measured on the atmosphere's
// O2 bands, and the barycentric correction of the observer's motion, with the target's coordinates
// and the frame times that the latter needs.

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "config/batch.hpp"
#include "config/configuration.hpp"
#include "sequence/sequence.hpp"
#include "core/header.hpp"

namespace corvane::app::detail {

/// A target's position in degrees (J2000) and where it was read, for the console.
struct SkyPosition {
  double ra = 0.0;
  double dec = 0.0;
  std::string source;
};

/// The position in the header of the frame `file`: RA and DEC (numbers in degrees, or text of a number
/// in degrees, or sexagesimal text in hours and degrees), else OBJCTRA and OBJCTDEC (sexagesimal text,
/// hours and degrees); a card of the pair alone does not count. Absent without a pair. A value that is no
/// angle, or one beyond 0 .. 360 (RA) or ±90 (Dec) degrees, stops naming the card and the file.
[[nodiscard]] std::optional<SkyPosition> header_position(const Header& header, const std::string& file);

/// The target's position: the first frame's header, else the `coordinates` entry of the record's label.
/// Neither stops the run naming the target.
[[nodiscard]] SkyPosition target_position(const Configuration& config, const BatchRecord& record,
                                          const TargetMeasurements& m);

/// A frame's mid-exposure (UTC Julian Day in two parts) and its exposure time in seconds.
struct FrameTime {
  double jd1 = 0.0;
  double jd2 = 0.0;
  double exposure = 0.0;
};

/// DATE-OBS of the frame `file` (a date alone with TIME-OBS or UT) plus half its exposure time.
/// A header without DATE-OBS stops the run naming the frame; so do the stops of the date and exposure.
[[nodiscard]] FrameTime mid_exposure(const Header& header, const std::string& file);

/// The barycentric corrections of the frames weighted by their exposure times (plain mean when they
/// are all 0), in km/s, for a target at `position` seen from the configured site.
[[nodiscard]] double stack_barycentric_correction(const Configuration& config, const std::vector<FrameTime>& frames,
                                                  const SkyPosition& position);

/// With telluric_zero 1 or 2: measures the O2 bands on the stacked spectrum, prints and keeps for the log
/// each band's shift and depth and the zero point, and with 1 shifts the spectrum by it. A spectrum that
/// covers no band, or whose bands cannot be measured, gives one WARNING line and no shift.
void correct_telluric_zero(const Configuration& config, const TargetReduction& reduction, StackedSpectrum& spectrum,
                           std::ostream& out);

/// With barycentric 1 or 2: the correction of the target's frames, printed and kept for the log; with 1
/// the spectrum is moved by it and it is kept for BSS_VHEL. The stops of target_position and mid_exposure.
void correct_barycentric(const Configuration& config, const BatchRecord& record, const TargetMeasurements& m,
                         StackedSpectrum& spectrum, std::ostream& out);

}  // namespace corvane::app::detail
