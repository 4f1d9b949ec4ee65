/*
 * Turns diagnostic data into entries of one zip file. A container has each report prepare its data
 * when it is added, and later opens a zip and hands the handle to each report in turn. The base
 * report opens an entry, lets the subclass's write_data() push bytes through write(), and closes
 * the entry; a compound report passes the handle on to its children instead. A failure at any step
 * travels back as false, and the container then deletes the file.
 */
#include "core/gfx/gfx_perf_report.h"

#include <minizip/zip.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <ctime>
#include <unordered_map>

#include "core/types/program_info.h"
#include "core/files/FILE_ops.h"
#include "core/gfx/gfx_assert.h"
#include "core/gfx/gfx_buffer.h"
#include "core/types/hl_string.h"
#include "core/types/log.h"

namespace {

// " (n)" for the n-th repeat of a name among those seen so far.
std::string numbered(const std::string& name, std::unordered_map<std::string, int>& seen)
{
	// The counter starts at zero for a new name and is raised after it is read: "a", "a", "a"
	// become "a", "a (1)", "a (2)".
	const int repeats = seen[name]++;
	return repeats == 0 ? name : name + " (" + std::to_string(repeats) + ")";
}

// The folder, "/" and the file. A container without a folder writes in the working folder, never
// at the root of the file system.
std::string join_folder(const std::string& folder, const std::string& file)
{
	if (folder.empty())
		return file;
	return folder + "/" + file;
}

}  // namespace

gfx_perf_report::gfx_perf_report(std::string_view name, std::string_view extension)
	: gfx_object(name), m_extension(extension)
{
}

gfx_perf_report::~gfx_perf_report() = default;

void gfx_perf_report::write(const void* data, size_t length)
{
	if (!m_zip)
		__gfx_assert_handler("m_zip != nullptr", __FILE__, __LINE__, "%s",
			"gfx_perf_report::write called outside write_data");
	// minizip takes 32-bit lengths.
	const auto* bytes = static_cast<const uint8_t*>(data);
	// A long buffer goes out in chunks of at most 1 GiB, so 2.5 GiB takes three calls. The first
	// error sets m_write_failed, which ends this loop and turns later write() calls for the same
	// entry into no-ops.
	while (length > 0 && !m_write_failed)
	{
		const unsigned chunk = static_cast<unsigned>(std::min<size_t>(length, 1u << 30));
		if (zipWriteInFileInZip(m_zip, bytes, chunk) != ZIP_OK)
			m_write_failed = true;
		bytes += chunk;
		length -= chunk;
	}
}

bool gfx_perf_report::write_data_into_zip(gfx_zip_handle zip, const std::string& entry_name)
{
	if (!zip)
		return false;
	zip_fileinfo info{};
	if (zipOpenNewFileInZip(zip, entry_name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
			Z_DEFAULT_COMPRESSION) != ZIP_OK)
		return false;
	// write() needs m_zip, so it is set only once the entry is open and cleared again after the
	// close. The failure flag is reset because the same report may be written more than once.
	m_zip = zip;
	m_write_failed = false;
	write_data();
	bool ok = !m_write_failed;
	// The entry is closed even after a failed write, and a failed close also makes the result
	// false.
	if (zipCloseFileInZip(zip) != ZIP_OK)
		ok = false;
	m_zip = nullptr;
	return ok;
}

gfx_binary_perf_report::gfx_binary_perf_report(std::string_view name, std::string_view extension,
	std::vector<uint8_t>&& bytes)
	: gfx_perf_report(name, extension), m_data(std::move(bytes))
{
}

gfx_binary_perf_report::gfx_binary_perf_report(std::string_view name, std::string_view extension,
	const void* data, size_t length)
	: gfx_perf_report(name, extension),
	  m_data(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length)
{
}

void gfx_binary_perf_report::write_data() { write(m_data.data(), m_data.size()); }

gfx_compound_perf_report::gfx_compound_perf_report(std::string_view name) : gfx_perf_report(name) {}

void gfx_compound_perf_report::add_report(gfx_perf_report* report)
{
	// The handle retains the report, so the caller keeps its own reference. Nothing is prepared
	// here; the children prepare when the compound's prepare_data() runs, so they must be added
	// before that.
	m_reports.emplace_back(report);
}

void gfx_compound_perf_report::prepare_data()
{
	for (auto& r : m_reports)
		r->prepare_data();
}

void gfx_compound_perf_report::release_data()
{
	for (auto& r : m_reports)
		r->release_data();
}

// Opens no entry of its own, since the folder exists only as part of the children's names. With
// prefix "Frame", two children named "Stats" with extension "csv" become "Frame/Stats.csv" and
// "Frame/Stats (1).csv". The first child that fails ends the walk.
bool gfx_compound_perf_report::write_data_into_zip(gfx_zip_handle zip, const std::string& prefix)
{
	std::unordered_map<std::string, int> seen;
	for (auto& r : m_reports)
	{
		const std::string entry = prefix + "/" + numbered(r->get_name(), seen) + "." + r->get_extension();
		if (!r->write_data_into_zip(zip, entry))
			return false;
	}
	return true;
}

gfx_memory_resource_perf_report::gfx_memory_resource_perf_report(bool address_only)
	: gfx_perf_report("Resources", "csv"), m_address_only(address_only)
{
}

void gfx_memory_resource_perf_report::prepare_data()
{
	// Assigning the header discards rows from an earlier call, so preparing again takes a fresh
	// snapshot.
	m_csv = "Name,Type,Region,Address,Size,Age\n";
	// The callback runs under the registry's lock, so it may only read the resources and must not
	// create or destroy any.
	GFX_get_all_resources([this](gfx_memory_resource* r) {
		if (m_address_only && (r->m_address == 0 || r->m_region == gfx_memory_region_host))
			return;
		const char* type = gfx_memory_resource_type_to_str(r->m_type);
		// A resource without a name is listed by its type and object pointer, which keeps such
		// rows apart.
		const std::string name = r->get_name().empty() ? stl_printf("%s: %p", type, static_cast<void*>(r))
														: r->get_name();
		const char* region = "";
		if (r->m_region == gfx_memory_region_device)
			region = "Device";
		else if (r->m_region == gfx_memory_region_host)
			region = "Host";
		m_csv += stl_printf("\"%s\",\"%s\",\"%s\",0x%lx,%llu,0\n", name.c_str(), type, region,
			static_cast<unsigned long>(r->m_address), static_cast<unsigned long long>(r->m_size));
	});
}

void gfx_memory_resource_perf_report::write_data() { write(m_csv.data(), m_csv.size()); }

gfx_perf_report_container::gfx_perf_report_container(std::string folder)
	: gfx_object(""), m_folder(std::move(folder))
{
	if (!m_folder.empty())
		make_folder_recursive(m_folder);
}

gfx_perf_report_container::~gfx_perf_report_container()
{
	// Data is released explicitly because dropping the handles would not free it for a report that
	// someone else still retains.
	for (auto& r : m_reports)
		r->release_data();
}

void gfx_perf_report_container::add_report(gfx_perf_report* report)
{
	m_reports.emplace_back(report);
	// The data is captured now, so a later write_report() shows the state at the time of adding.
	// The report must not be null.
	report->prepare_data();
}

std::string gfx_perf_report_container::write_report(const std::string& name)
{
	const std::string path = join_folder(m_folder,
		(name.empty() ? std::string("Report") : name) + " - " + gfx_perf_report_time_stamp(time(nullptr)) + ".zip");
	zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
	if (!zip)
	{
		skyvane_log_write(LOG_ERROR, "GFX", "Could not create the report %s\n", path.c_str());
		return std::string();
	}
	bool ok = true;
	std::unordered_map<std::string, int> seen;
	for (auto& r : m_reports)
	{
		std::string entry = numbered(r->get_name(), seen);
		if (!r->get_extension().empty())
			entry += "." + r->get_extension();
		// One failed entry spoils the whole file, so the remaining reports are skipped.
		if (!r->write_data_into_zip(zip, entry))
		{
			ok = false;
			break;
		}
	}
	// The zip is closed on failure too, which frees minizip's handle before the file is removed.
	// Closing also writes the zip's central directory, so an error here means an unusable file.
	if (zipClose(zip, nullptr) != ZIP_OK)
		ok = false;
	if (!ok)
	{
		skyvane_log_write(LOG_ERROR, "GFX", "Could not write the report %s\n", path.c_str());
		::unlink(path.c_str());
		return std::string();
	}
	return path;
}

gfx_object_handle<gfx_perf_report_container> gfx_perf_report_factory::create_perf_report(const std::string& folder)
{
	// Both branches yield a temporary string, and binding it to the const reference keeps it alive
	// until the function returns.
	const std::string& where = folder.empty() ? std::string(UTL_program_info::diagnostic_reports_folder) : folder;
	make_folder(where);
	return make_handle<gfx_perf_report_container_generic>(where);
}

std::string gfx_perf_report_time_stamp(int64_t unix_time)
{
	const time_t t = static_cast<time_t>(unix_time);
	tm local{};
	// localtime_r fills the caller's struct, so other threads converting times cannot overwrite
	// the result.
	localtime_r(&t, &local);
	// The C locale's "%X", spelled out so that the user's locale cannot change file names.
	char buffer[80];
	// When strftime returns 0 the buffer's contents are undefined, so it is made an empty string.
	if (strftime(buffer, sizeof(buffer), "%Y-%m-%d %H:%M:%S", &local) == 0)
		buffer[0] = 0;
	std::string stamp = buffer;
	// A time of 14:07:09 becomes 14.07.09.
	std::replace(stamp.begin(), stamp.end(), ':', '.');
	return stamp;
}

gfx_object_handle<gfx_memory_resource_perf_report> GFX_create_resource_report()
{
	return make_handle<gfx_memory_resource_perf_report>(false);
}

gfx_object_handle<gfx_memory_resource_perf_report> GFX_create_address_only_resource_report()
{
	return make_handle<gfx_memory_resource_perf_report>(true);
}
