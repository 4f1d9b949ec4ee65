#pragma once
// Diagnostic dumps: named report entries collected in a container and written together as one
// time-stamped zip file. A report prepares its data when added to a container and writes it
// into the open zip on demand.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/gfx/gfx_object.h"

// minizip's zipFile; kept opaque here so that users of reports need not see minizip.
typedef void* gfx_zip_handle;

class gfx_perf_report : public gfx_object
{
public:
	explicit gfx_perf_report(std::string_view name, std::string_view extension = {});
	~gfx_perf_report() override;

	virtual void prepare_data() {}
	virtual void release_data() {}
	// Writes the report's bytes with write(); called between opening and closing its zip entry.
	virtual void write_data() = 0;
	// Writes the report as the zip entry entry_name. False when the zip refused any step.
	virtual bool write_data_into_zip(gfx_zip_handle zip, const std::string& entry_name);

	const std::string& get_extension() const { return m_extension; }

protected:
	// Appends bytes to the entry being written; only valid inside write_data.
	void write(const void* data, size_t length);

	std::string m_extension;
	// Open while the report writes, null otherwise.
	gfx_zip_handle m_zip = nullptr;
	bool m_write_failed = false;
};

// A report of bytes the caller already has.
class gfx_binary_perf_report : public gfx_perf_report
{
public:
	gfx_binary_perf_report(std::string_view name, std::string_view extension, std::vector<uint8_t>&& bytes);
	gfx_binary_perf_report(std::string_view name, std::string_view extension, const void* data, size_t length);

	void write_data() override;
	const std::vector<uint8_t>& get_data() const { return m_data; }

private:
	std::vector<uint8_t> m_data;
};

// Several reports under one folder of the zip; the children are named "<prefix>/<child>.<ext>".
class gfx_compound_perf_report : public gfx_perf_report
{
public:
	explicit gfx_compound_perf_report(std::string_view name);

	void add_report(gfx_perf_report* report);
	void prepare_data() override;
	void release_data() override;
	void write_data() override {}
	bool write_data_into_zip(gfx_zip_handle zip, const std::string& prefix) override;

	const std::vector<gfx_object_handle<gfx_perf_report>>& get_reports() const { return m_reports; }

private:
	std::vector<gfx_object_handle<gfx_perf_report>> m_reports;
};

// "Resources.csv": one row per registered memory resource, taken when the report is prepared.
class gfx_memory_resource_perf_report : public gfx_perf_report
{
public:
	// Address-only: resources without a device address or living in host memory are left out.
	explicit gfx_memory_resource_perf_report(bool address_only = false);

	void prepare_data() override;
	void write_data() override;
	const std::string& get_csv() const { return m_csv; }

private:
	std::string m_csv;
	bool m_address_only;
};

// Collects reports and writes them into "<folder>/<name> - <date> <time>.zip".
class gfx_perf_report_container : public gfx_object
{
public:
	// Creates the folder with every missing parent.
	explicit gfx_perf_report_container(std::string folder);
	// Releases every report's data, in the order added.
	~gfx_perf_report_container() override;

	// Retains the report and has it prepare its data at once.
	void add_report(gfx_perf_report* report);
	// Writes every report into a new zip named after name ("Report" when empty) and the local
	// time; returns its path, or an empty path when the zip could not be written (the failure is
	// logged and no partial file is left behind).
	std::string write_report(const std::string& name);

	const std::string& get_folder() const { return m_folder; }
	const std::vector<gfx_object_handle<gfx_perf_report>>& get_reports() const { return m_reports; }

private:
	std::vector<gfx_object_handle<gfx_perf_report>> m_reports;
	std::string m_folder;
};

class gfx_perf_report_container_generic : public gfx_perf_report_container
{
public:
	using gfx_perf_report_container::gfx_perf_report_container;
};

// The device's maker of report containers.
class gfx_perf_report_factory
{
public:
	virtual ~gfx_perf_report_factory() = default;
	// A container writing into folder, or into the application's diagnostic-reports folder when
	// folder is empty.
	virtual gfx_object_handle<gfx_perf_report_container> create_perf_report(const std::string& folder);
};

// "<date> <time>" of the local time with the C locale's hours, minutes and seconds and dots in
// place of colons, so that it can be part of a file name.
std::string gfx_perf_report_time_stamp(int64_t unix_time);

gfx_object_handle<gfx_memory_resource_perf_report> GFX_create_resource_report();
gfx_object_handle<gfx_memory_resource_perf_report> GFX_create_address_only_resource_report();
