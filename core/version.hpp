#pragma once

namespace corvane {

/// The program's name and version as printed by the banners and the version requests.
inline constexpr const char* kVersionText = "Corvane 1.2.3";

}  // namespace corvane
