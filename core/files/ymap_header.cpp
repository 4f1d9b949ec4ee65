// The program's own file header: checked by ymap_class::check_file, written by ouf_open.
//
// Text form: optional UTF-8 BOM, a marker line starting "I" (or "A"), a line
// "<version> Version[notice]", an optional type word line, then the body.
// Binary form: 'i' (little-endian) or 'a' (big-endian), then a 32-bit version.
#include "core/files/ymap.h"
#include "core/types/alert.h"

int ymap_class::check_file(int type, const int* versions, const char* type_word, std::string* notice)
{
	if (type != ymap_header_binary && type != ymap_header_text)
		MACIBM_alert("Bad check_file type!", path, "", "", 5);
	if (!begin || begin >= end)
		return 0;
	cursor = begin;

	int version = 0;
	if (type == ymap_header_binary)
	{
		unsigned char marker = *cursor++;
		if (marker == 'a')
			byte_swap = 1;
		else if (marker == 'i')
			byte_swap = 0;
		else
			return 0;
		version = read_int32();
	}
	else
	{
		if (end - begin >= 4 && begin[0] == 0xEF && begin[1] == 0xBB && begin[2] == 0xBF)
			cursor += 3;
		unsigned char marker = *cursor++;
		skip_blanks();
		skip_to_line_end();
		skip_white();
		// 'A' and 'I' differ only in bit 0x08.
		if ((marker | 0x08) != 'I')
			return 0;
		version = TXT_int_scan();
		TXT_str_scan_eoln(notice);
	}

	int found = 0;
	if (versions)
		for (const int* v = versions; *v != 0; ++v)
			if (*v == version)
			{
				found = version;
				break;
			}
	if (found == 0)
		return 0;

	if (type_word)
	{
		if (!TXT_str_scan_match(type_word, 1, 0))
			return 0;
		skip_to_line_end();
		skip_white();
	}
	return found;
}

bool ymap_class::check_txt_file(int version, const char* type_word, std::string* notice)
{
	const int versions[2] = {version, 0};
	return version != 0 && check_file(ymap_header_text, versions, type_word, notice) == version;
}

