#include "core/installer/zip_entry.h"

#include <minizip/unzip.h>

#include <cstring>
#include <vector>

#include "core/files/FILE_ops.h"
#include "core/types/log.h"

namespace {

struct mem_stream
{
	const unsigned char* data;
	uint64_t size;
	uint64_t pos = 0;
};

voidpf mem_open(voidpf opaque, const char*, int) { return opaque; }

uLong mem_read(voidpf, voidpf stream, void* buf, uLong n)
{
	auto* m = static_cast<mem_stream*>(stream);
	uint64_t left = m->pos < m->size ? m->size - m->pos : 0;
	uLong count = (uLong)(n < left ? n : left);
	std::memcpy(buf, m->data + m->pos, count);
	m->pos += count;
	return count;
}

uLong mem_write(voidpf, voidpf, const void*, uLong) { return 0; }
long mem_tell(voidpf, voidpf stream) { return (long)static_cast<mem_stream*>(stream)->pos; }

long mem_seek(voidpf, voidpf stream, uLong offset, int origin)
{
	auto* m = static_cast<mem_stream*>(stream);
	switch (origin)
	{
	case ZLIB_FILEFUNC_SEEK_SET: m->pos = offset; break;
	case ZLIB_FILEFUNC_SEEK_CUR: m->pos += offset; break;
	case ZLIB_FILEFUNC_SEEK_END: m->pos = m->size + offset; break;
	default: return -1;
	}
	return 0;
}

int mem_close(voidpf, voidpf) { return 0; }
int mem_error(voidpf, voidpf) { return 0; }

err_code_t zip_err(int r) { return err_code_t(err_domain_zip, r); }

} // namespace

err_code_t zip_unpack_one_entry(const void* data, size_t size, const std::string& folder, const std::string& expected_name,
	std::string* entry_out)
{
	const err_code_t cannot_open(err_domain_own, 20001);
	if (expected_name.empty() || expected_name.find('/') != std::string::npos || expected_name == "." ||
		expected_name == "..")
		return cannot_open;

	mem_stream stream{static_cast<const unsigned char*>(data), size};
	zlib_filefunc_def funcs{};
	funcs.zopen_file = mem_open;
	funcs.zread_file = mem_read;
	funcs.zwrite_file = mem_write;
	funcs.ztell_file = mem_tell;
	funcs.zseek_file = mem_seek;
	funcs.zclose_file = mem_close;
	funcs.zerror_file = mem_error;
	funcs.opaque = &stream;
	unzFile zip = unzOpen2("", &funcs);
	if (!zip)
	{
		skyvane_log_write(LOG_ERROR, "ZIP", "Unable to decompress a downloaded zip archive.  Archive length = %d bytes.\n",
			(int)size);
		return cannot_open;
	}

	// Exact, case-sensitive match.
	int r = unzLocateFile(zip, expected_name.c_str(), 1);
	if (r != UNZ_OK)
	{
		unzClose(zip);
		skyvane_log_write(LOG_ERROR, "ZIP", "The zip archive holds no %s", expected_name.c_str());
		return cannot_open;
	}
	unz_file_info info{};
	r = unzGetCurrentFileInfo(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0);
	if (r != UNZ_OK)
	{
		unzClose(zip);
		return zip_err(r);
	}
	r = unzOpenCurrentFile(zip);
	if (r != UNZ_OK)
	{
		unzClose(zip);
		return zip_err(r);
	}
	// Grow with the data actually inflated, never with the size the header claims.
	std::vector<unsigned char> bytes;
	unsigned char chunk[65536];
	int n;
	while ((n = unzReadCurrentFile(zip, chunk, sizeof(chunk))) > 0)
		bytes.insert(bytes.end(), chunk, chunk + n);
	int closed = unzCloseCurrentFile(zip); // checks the CRC once the whole entry was read
	unzClose(zip);
	if (n < 0)
		return zip_err(n);
	if (bytes.size() != info.uncompressed_size)
		return err_code_t(err_domain_own, 20002);
	if (closed != UNZ_OK)
		return zip_err(closed);

	if (entry_out)
		*entry_out = expected_name;
	return FILE_buffer_to_disk_uncached(folder + expected_name, bytes, nullptr, nullptr);
}
