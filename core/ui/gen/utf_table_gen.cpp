// Build-time generator of the time-zone grid: 361 rows (longitude -180..180) of 181 cells
// (latitude -90..90), each the standard offset in 15-minute units of the nearest zone point
// in tzdata's zone1970.tab within k_reach_deg, or -128 where no point is that near (mostly
// open sea). A rough picture of the world, good for local-time guesses away from borders.
//
// usage: utf_table_gen <zone1970.tab> <out.cpp>   (a missing table gives a grid of -128)
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double k_reach_deg = 6.0;
constexpr int k_rows = 361;
constexpr int k_cols = 181;

struct zone_point
{
	double lat, lon; // degrees
	double x, y, z;  // unit vector
	int units;       // standard offset, 15-minute units
};

void unit_vector(double lat, double lon, double& x, double& y, double& z)
{
	const double r = M_PI / 180.0;
	x = std::cos(lat * r) * std::cos(lon * r);
	y = std::cos(lat * r) * std::sin(lon * r);
	z = std::sin(lat * r);
}

// "+DDMM" / "+DDMMSS" latitude followed by "+DDDMM" / "+DDDMMSS" longitude.
bool parse_coord(const std::string& s, double& lat, double& lon)
{
	size_t split = s.find_first_of("+-", 1);
	if (split == std::string::npos)
		return false;
	auto part = [](const std::string& p, int deg_digits, double& out) {
		if (p.size() < 1 + (size_t)deg_digits + 2)
			return false;
		double sign = p[0] == '-' ? -1.0 : 1.0;
		double d = std::atof(p.substr(1, deg_digits).c_str());
		double m = std::atof(p.substr(1 + deg_digits, 2).c_str());
		double sec = p.size() >= 1 + (size_t)deg_digits + 4 ? std::atof(p.substr(3 + deg_digits, 2).c_str()) : 0.0;
		out = sign * (d + m / 60.0 + sec / 3600.0);
		return true;
	};
	return part(s.substr(0, split), 2, lat) && part(s.substr(split), 3, lon);
}

// The zone's standard offset: the smaller of its January and July offsets of a fixed year,
// since daylight saving only ever adds.
bool standard_offset_units(const std::string& zone, int& units)
{
	setenv("TZ", zone.c_str(), 1);
	tzset();
	long best = 0;
	bool have = false;
	for (int month : {0, 6})
	{
		std::tm t{};
		t.tm_year = 2024 - 1900;
		t.tm_mon = month;
		t.tm_mday = 15;
		t.tm_hour = 12;
		time_t when = timegm(&t);
		std::tm local{};
		if (!localtime_r(&when, &local))
			continue;
		if (!have || local.tm_gmtoff < best)
			best = local.tm_gmtoff;
		have = true;
	}
	if (!have)
		return false;
	units = (int)std::lround((double)best / 900.0);
	return true;
}

} // namespace

int main(int argc, char** argv)
{
	if (argc != 3)
	{
		std::fprintf(stderr, "usage: utf_table_gen <zone1970.tab> <out.cpp>\n");
		return 2;
	}
	std::vector<zone_point> points;
	std::ifstream in(argv[1]);
	if (!in)
		std::fprintf(stderr, "utf_table_gen: %s not readable; every cell is left without a zone\n", argv[1]);
	std::string line;
	while (std::getline(in, line))
	{
		if (line.empty() || line[0] == '#')
			continue;
		std::istringstream ls(line);
		std::string codes, coord, zone;
		std::getline(ls, codes, '\t');
		std::getline(ls, coord, '\t');
		std::getline(ls, zone, '\t');
		zone_point p;
		if (!parse_coord(coord, p.lat, p.lon) || !standard_offset_units(zone, p.units) || p.units < -96 || p.units > 127)
			continue;
		unit_vector(p.lat, p.lon, p.x, p.y, p.z);
		points.push_back(p);
	}

	std::ofstream out(argv[2], std::ios::trunc);
	out << "// Generated at build time from tzdata's zone1970.tab by core/ui/gen/utf_table_gen.cpp.\n"
		   "extern const signed char g_utf_table_data[65341];\n"
		   "const signed char g_utf_table_data[65341] = {\n";
	for (int row = 0; row < k_rows; ++row)
	{
		double lon = row - 180.0;
		for (int col = 0; col < k_cols; ++col)
		{
			double lat = col - 90.0;
			double x, y, z;
			unit_vector(lat, lon, x, y, z);
			// Nearest by angle: the largest cosine, at least that of the reach.
			int value = -128;
			double best = std::cos(k_reach_deg * M_PI / 180.0);
			for (const zone_point& p : points)
			{
				double c = x * p.x + y * p.y + z * p.z;
				if (c >= best)
				{
					best = c;
					value = p.units;
				}
			}
			out << value << (col + 1 < k_cols ? "," : ",\n");
		}
	}
	out << "};\n";
	out.close();
	if (!out)
	{
		std::fprintf(stderr, "utf_table_gen: cannot write %s\n", argv[2]);
		return 1;
	}
	return 0;
}
