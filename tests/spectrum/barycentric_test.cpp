// The barycentric correction against an independent implementation, over sites from the poles to
// the date line, targets at the ecliptic poles and on the ecliptic, and dates across two years.
#include <gtest/gtest.h>

#include <string>

#include "spectrum/spectrum.hpp"

namespace corvane {
namespace {

struct BarycentricCase {
  const char* name;
  const char* utc;                     // the date and time the Julian Day below stands for
  double longitude, latitude, height;  // degrees east, degrees, metres
  double ra, dec;                      // degrees, ICRS
  double jd1, jd2;                     // UTC Julian Day in two parts
  double expected;                     // km/s
};

// Expected values: astropy 5.2.1, SkyCoord(ra, dec, frame="icrs").radial_velocity_correction(
// kind="barycentric", obstime=Time(utc, scale="utc"), location=EarthLocation.from_geodetic(lon, lat,
// height)), with its built-in IERS tables (no download); the Julian Day is that of Time(utc).
const BarycentricCase kCases[] = {
    {"haute_provence_vega", "2021-07-15T22:30:00", 5.7134, 43.9317, 650, 279.2347, 38.7837, 2459411.0, 0.4375,
     -1.967370},
    {"haute_provence_sirius_winter", "2022-01-10T23:15:00", 5.7134, 43.9317, 650, 101.2872, -16.7161, 2459590.0,
     0.46875, -2.549001},
    {"north_pole_ecliptic_north", "2021-03-20T12:00:00", 0.0, 90.0, 0, 270.0, 66.560708, 2459294.0, 0.0, 0.005403},
    {"north_pole_on_ecliptic", "2021-06-21T06:00:00", 0.0, 90.0, 0, 90.0, 23.439281, 2459387.0, -0.25, -0.210045},
    {"south_pole_ecliptic_south", "2021-09-23T00:30:00", -45.0, -90.0, 2835, 90.0, -66.560708, 2459481.0,
     -0.4791666666666667, 0.006544},
    {"south_pole_on_ecliptic", "2022-03-01T18:00:00", 139.0, -90.0, 2835, 180.0, 0.0, 2459640.0, 0.25, 10.285567},
    {"date_line_east_on_ecliptic", "2021-12-21T18:10:00", 180.0, -16.5, 10, 0.0, 0.0, 2459570.0, 0.2569444444444444,
     -30.242325},
    {"date_line_west_ecliptic_north", "2022-05-05T08:00:00", -179.99, 51.9, 30, 270.0, 66.560708, 2459705.0,
     -0.16666666666666669, 0.114482},
    {"date_line_east_ecliptic_south", "2022-08-12T23:59:59", 179.99, -16.5, 10, 90.0, -66.560708, 2459804.0,
     0.49998842592592596, -0.132799},
    {"mauna_kea_on_ecliptic", "2021-05-10T10:20:00", -155.4681, 19.8207, 4205, 270.0, -23.439281, 2459345.0,
     -0.06944444444444442, 19.677829},
    {"paranal_on_ecliptic", "2022-11-02T04:44:44", -70.4045, -24.6272, 2635, 90.0, 23.439281, 2459886.0,
     -0.30226851851851855, 23.164970},
    {"equator_on_ecliptic", "2022-02-14T15:00:00", 100.0, 0.0, 0, 180.0, 0.0, 2459625.0, 0.125, 17.756846},
    {"equator_celestial_pole", "2021-10-31T02:00:00", 100.0, 0.0, 0, 0.0, 89.9, 2459519.0, -0.4166666666666667,
     9.317898},
    {"siding_spring_south", "2021-01-15T13:20:00", 149.0612, -31.2733, 1165, 30.0, -60.0, 2459230.0,
     0.05555555555555558, -10.583627},
};

// The two agree within a few mm/s; astropy adds the potential of Jupiter and the Moon (under 1 mm/s)
// and takes UT1 and the polar motion from its tables (under 0.1 m/s). 0.1 m/s still tells the
// observer's time dilation and the Sun's redshift (4.6 m/s together) from a first-order formula.
TEST(barycentric_correction, agrees_with_the_reference_within_0_1_m_per_s) {
  for (const BarycentricCase& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.utc);
    const ObservingSite site{c.longitude, c.latitude, c.height};
    EXPECT_NEAR(barycentric_correction(site, c.jd1, c.jd2, c.ra, c.dec), c.expected, 1e-4);
  }
}

}  // namespace
}  // namespace corvane
