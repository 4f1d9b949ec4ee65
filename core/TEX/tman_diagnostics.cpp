// Developer views of the texture manager: "tman dump", "tman requeue" and the Textures.csv
// entry of memory reports.
#include <map>
#include <sstream>
#include <string>
#include <tuple>

#include "core/CLI/CLI_command.h"
#include "core/TEX/tman.h"
#include "core/gfx/gfx_perf_report.h"
#include "core/gfx/gfx_texture.h"

namespace {

// Splits the report into two steps: prepare_data stores a snapshot of the table as text, and
// write_data copies that text out without going back to tman. Run the other way round, write_data
// would write an empty string.
class tman_perf_report : public gfx_perf_report
{
public:
	tman_perf_report() : gfx_perf_report("Textures", "csv") {}
	void prepare_data() override { m_csv = tman.make_perf_csv(); }
	void write_data() override { write(m_csv.data(), m_csv.size()); }

private:
	std::string m_csv;
};

}  // namespace

void tman_class::register_console_commands()
{
	auto dump = [](CLI_output_pipe* pipe, const std::vector<std::string>&) {
		tman.debug_audit(&CLI_output_pipe::cprint, pipe);
	};
	auto requeue = [](CLI_output_pipe* pipe, const std::vector<std::string>&) {
		pipe->print("Queued %i textures\n", tman.requeue_textures());
	};
	CLI_register_command("tman dump", new CLI_callable_command_factory<decltype(dump)>(dump),
		"Print all tman textures and VRAM.");
	CLI_register_command("tman requeue", new CLI_callable_command_factory<decltype(requeue)>(requeue),
		"Force reload of all pageable textures.");
}

void tman_class::debug_audit(int (*print)(void* context, const char* format, ...), void* context)
{
	// Keyed by size, so the map does the sorting. It is a multimap because textures of equal size
	// must each keep their line.
	std::multimap<float, std::tuple<int, int, std::string>> listing;
	{
		// The lock covers only the collecting. Paths are copied into the listing, so the printing
		// below runs unlocked and touches no TEX_obj.
		StLocker lock(&m_lock);
		for (TEX_obj* tex : m_table)
		{
			if (!tex)
				continue;
			const TEX_obj::swappable_data d = tex->get_loaded_data();
			const float megabytes = float(d.bytes) * (1.0f / 1048576.0f);
			// For example, 1024 x 1024 texels holding 5592405 bytes give 44739240 / 1048576 = 42
			// bits per texel, with the fraction dropped.
			const int texels = int(float(d.width) * float(d.height));
			// A texture without an image yet has no texels to spread its bytes over.
			const int bits = texels > 0 ? int((8 * int64_t(d.bytes)) / texels) : 0;
			listing.emplace(megabytes, std::make_tuple(bits, int(tex->get_ref_count()), tex->get_path()));
		}
	}
	float sum = 0.0f;
	for (auto it = listing.rbegin(); it != listing.rend(); ++it)
	{
		const auto& [bits, refs, path] = it->second;
		print(context, "%.2f (%d)\t%s (%d)\n", double(it->first), bits, path.c_str(), refs);
		sum += it->first;
		// At most one rule is drawn per texture and the excess carries over: a first texture of 40
		// MB leaves 24, so the next one draws a rule too, however small it is.
		if (sum >= 16.0f)
		{
			print(context, "----------\n");
			sum -= 16.0f;
		}
	}
}

std::string tman_class::make_perf_csv()
{
	std::ostringstream csv;
	csv << "Path,Scale,Format,Flags,Type,Distance,Size,MaxSize\n";
	StLocker lock(&m_lock);
	for (TEX_obj* tex : m_table)
	{
		if (!tex || tex->get_vram_generation() == 0)
			continue;
		const TEX_obj::swappable_data d = tex->get_loaded_data();
		if (d.bytes == 0)
			continue;
		const tex_filter_type filter = tex->get_filter_type();
		// The first matching bit wins, so a filter with several scale bits set is listed under the
		// largest scale.
		const char* flags = (filter & tex_filter_full_scale)	 ? "MAX"
							: (filter & tex_filter_double_scale) ? "UP"
							: (filter & tex_filter_half_scale)	 ? "DOWN"
																 : "NONE";
		// A texture whose bytes are counted before its base level has a size would divide by 0; the
		// ratio then turned into an integer is undefined, so its last column reads 0.
		const float base = float(d.width) * float(d.height);
		// Source area over loaded area: 2048 x 2048 loaded at 512 x 512 gives 16, so 1 MB now is
		// listed as 16 MB in MaxSize. The fraction is dropped before multiplying.
		const float ratio = base > 0.0f ? float(tex->get_source_width()) * float(tex->get_source_height()) / base : 0.0f;
		// The order must match the header row. The path is quoted so that a comma in it does not
		// start a new column; Distance stays blank.
		csv << '"' << tex->get_path() << "\"," << tex->get_requested_scale() << ','
			<< gfx_render_surface_format_to_str(d.format) << ',' << flags << ",No paging,," << d.bytes << ','
			<< int64_t(int64_t(ratio) * d.bytes) << '\n';
	}
	return csv.str();
}

gfx_object_handle<gfx_perf_report> tman_create_perf_report()
{
	return gfx_object_handle<gfx_perf_report>::adopt(new tman_perf_report);
}
