#pragma once
// A local metric frame on the earth: x east and y north, in metres, on the plane that
// touches the sphere at a reference point. Only what the frame's users read is held here.
#include <cmath>
#include <numbers>

struct UTL_geoid
{
	double sin_lat = 0.0;  // sine of the reference latitude
	double cos_lat = 1.0;  // cosine of the reference latitude
	double lon_ref = 0.0;  // reference longitude, degrees

	void set_reference(double lat_deg, double lon_deg)
	{
		const double rad = lat_deg * (std::numbers::pi / 180.0);
		sin_lat = std::sin(rad);
		cos_lat = std::cos(rad);
		lon_ref = lon_deg;
	}
};
