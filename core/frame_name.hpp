#pragma once
// The file names of numbered frames, as capture software writes them ("vega-007_20deg") or plainly
// ("vega7").

#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

/// The name of frame `number` of the series `base` (no folder, no extension): the number zero-padded into
/// base's run of '#' (written whole when wider than the run), or after a base without '#', unpadded.
[[nodiscard]] std::string frame_name(const std::string& base, int64_t number);

/// The name of frame `number` (from 1) of a series: `listed[number − 1]` when a pattern or a list file
/// named the series' frames (see frame_pattern), else frame_name(base, number).
[[nodiscard]] std::string frame_name(const std::string& base, const std::vector<std::string>& listed, int64_t number);

/// How many runs of '#' `name` holds, runs apart when other characters separate them: 0 for a plain
/// base, 1 for a base that places the number; a batch record refuses more.
[[nodiscard]] int number_runs(const std::string& name);

}  // namespace corvane
