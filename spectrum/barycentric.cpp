// The barycentric correction of a radial velocity: the observer's velocity relative to the
// solar-system barycentre (Earth's orbit plus the site's daily rotation), projected on the direction
// of the target, in the relativistic form that also holds the time dilation of the moving observer
// and the gravitational redshift of the Sun and the Earth at the site (a few m/s together).
#include <erfa.h>
#include <erfam.h>
#include <fmt/format.h>

#include <cmath>

#include "core/run_stop.hpp"
#include "spectrum/spectrum.hpp"

namespace corvane {

namespace {

constexpr double kLight = 299792458.0;                // m/s
constexpr double kSunGm = 1.32712440018e20;           // m³/s²
constexpr double kEarthGm = 3.986004418e14;           // m³/s²
constexpr double kAuPerDay = ERFA_DAU / ERFA_DAYSEC;  // m/s per au/day

double vector_length(const double v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

}  // namespace

double barycentric_correction(const ObservingSite& site, double utc_jd1, double utc_jd2, double ra, double dec) {
  double tai1 = 0.0, tai2 = 0.0, tt1 = 0.0, tt2 = 0.0;
  if (eraUtctai(utc_jd1, utc_jd2, &tai1, &tai2) < 0 || eraTaitt(tai1, tai2, &tt1, &tt2) != 0) {
    stop(fmt::format("ERROR: the Julian Day {:.5f} has no terrestrial time: no barycentric correction.",
                     utc_jd1 + utc_jd2));
  }
  // Earth's position relative to the Sun and velocity relative to the barycentre (TDB ~ TT within 2 ms).
  double heliocentric[2][3];
  double barycentric[2][3];
  (void)eraEpv00(tt1, tt2, heliocentric, barycentric);

  // The site in the celestial intermediate frame (Earth rotation angle, UT1 ~ UTC: 0.9 s of it
  // moves the site's velocity by 0.03 m/s), then turned into the GCRS.
  double site_cirs[2][3];
  eraPvtob(site.longitude * ERFA_DD2R, site.latitude * ERFA_DD2R, site.height, 0.0, 0.0, 0.0,
           eraEra00(utc_jd1, utc_jd2), site_cirs);
  double to_cirs[3][3];
  eraC2i06a(tt1, tt2, to_cirs);
  double site_velocity[3];
  eraTrxp(to_cirs, site_cirs[1], site_velocity);

  double direction[3];
  eraS2c(ra * ERFA_DD2R, dec * ERFA_DD2R, direction);
  double beta[3];
  for (int k = 0; k < 3; ++k) beta[k] = (barycentric[1][k] * kAuPerDay + site_velocity[k]) / kLight;
  const double beta_squared = beta[0] * beta[0] + beta[1] * beta[1] + beta[2] * beta[2];
  const double gamma = 1.0 / std::sqrt(1.0 - beta_squared);
  const double potential =
      -kSunGm / (vector_length(heliocentric[0]) * ERFA_DAU) - kEarthGm / vector_length(site_cirs[0]);
  const double redshift = gamma * (1.0 + eraPdp(beta, direction)) / (1.0 + potential / (kLight * kLight)) - 1.0;
  return redshift * kLight / 1000.0;
}

}  // namespace corvane
