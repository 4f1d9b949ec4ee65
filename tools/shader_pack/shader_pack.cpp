// Build-time packer of a shader module: reads the module's description and its compiled
// shaders and writes "<name>_mapping.ysv", "<name>.ysa" (deflate zip of "<name>_<n>.spv") and a
// header holding the mapping file's MD5.
//
//   shader_pack <description> <spv folder> <output folder> <header>
//
// Description: one directive per line, '#' starts a comment, fields separated by blanks.
//   module <name>                   stages <flags>            entry <name>        variants <n>
//   string <text>...                padding_strings <n>       (string table entries, in order)
//   set <kind> <type>:<count>...    one descriptor set, in set order
//   layout                          starts a layout; its bindings follow:
//   binding <set> <slot> <bind point> <type> <name> <first> <count> <stages>
//   template <set> <slot>:<type>...
//   mapping <layout> <t0> <t1> <t2> <t3>   a present mapping set ('-': no template)
//   attributes <name>:<components>:<location>...   (graphics modules, after mapping)
//   variant <stage>:<shader>[:<x>:<y>:<z>]...      one per variant, after mapping
//   absent                          a mapping set that was not compiled
//   shader <n> <source> [DEFINE=VALUE...]   compiled by the build into <name>_<n>.spv
// Names used by bindings and attributes are added to the string table when not yet in it.
#include <openssl/evp.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <minizip/zip.h>

namespace {

// Ends the process with status 1, so callers need no error path and num can end in a catch without
// returning a value. Files already written stay on disk.
[[noreturn]] void fail(const std::string& what)
{
	std::cerr << "shader_pack: " << what << "\n";
	std::exit(1);
}

// Growing byte buffer for the mapping format. Integers are split with shifts, low byte first, so
// the output doesn't depend on the byte order of the build machine.
struct out_bytes
{
	std::vector<uint8_t> b;
	void u8(unsigned v)
	{
		if (v > 0xFF)
			fail("value out of range for a byte: " + std::to_string(v));
		b.push_back(uint8_t(v));
	}
	// 0x0102 is stored as 02 01.
	void u16(unsigned v)
	{
		if (v > 0xFFFF)
			fail("value out of range for 16 bits: " + std::to_string(v));
		b.push_back(uint8_t(v));
		b.push_back(uint8_t(v >> 8));
	}
	void u32(uint32_t v)
	{
		for (int i = 0; i < 4; ++i)
			b.push_back(uint8_t(v >> (8 * i)));
	}
	// One length byte, then the characters with no terminator, so a string over 255 bytes ends in
	// fail.
	void str(const std::string& s)
	{
		u8(unsigned(s.size()));
		b.insert(b.end(), s.begin(), s.end());
	}
	void append(const out_bytes& o) { b.insert(b.end(), o.b.begin(), o.b.end()); }
};

// Base 0 lets the prefix choose the radix: 16, 0x10 and 020 all give 16. The used check rejects
// trailing text such as 4x, and its throw lands in the same catch as the errors of stoul.
unsigned num(const std::string& s)
{
	try
	{
		size_t used = 0;
		unsigned long v = std::stoul(s, &used, 0);
		if (used != s.size())
			throw std::invalid_argument(s);
		return unsigned(v);
	}
	catch (const std::exception&)
	{
		fail("not a number: " + s);
	}
}

// An empty field in the middle is kept, but nothing follows a trailing separator: "3::1" gives
// three fields and "3:" only one, so the callers' size checks reject the latter.
std::vector<std::string> split(const std::string& s, char sep)
{
	std::vector<std::string> out;
	std::string cur;
	std::istringstream in(s);
	while (std::getline(in, cur, sep))
		out.push_back(cur);
	return out;
}

// Most sections are serialized while the description is read, with their counts kept beside them
// because the file puts each count before its data. The strings stay a list, since later lines can
// still add names.
struct module_desc
{
	std::string name;
	unsigned stages = 0;
	std::string entry = "main";
	unsigned variants = 1;
	std::vector<std::string> strings;
	out_bytes sets;
	unsigned set_count = 0;
	std::vector<out_bytes> layouts;
	// Runs parallel to layouts: entry i is the number of bindings serialized in layouts[i].
	std::vector<unsigned> layout_bindings;
	out_bytes templates;
	unsigned template_count = 0;
	// The mapping, attributes, variant and absent directives all append here, so the order of the
	// lines is the order in the file.
	out_bytes mappings;
	unsigned mapping_count = 0;
	std::vector<unsigned> shaders;

	// Returns the first match or appends. Entries are never moved or removed, so an index already
	// written into a section stays valid.
	unsigned intern(const std::string& s)
	{
		for (size_t i = 0; i < strings.size(); ++i)
			if (strings[i] == s)
				return unsigned(i);
		strings.push_back(s);
		return unsigned(strings.size() - 1);
	}
};

module_desc read_description(const std::string& path)
{
	std::ifstream in(path);
	if (!in)
		fail("cannot read " + path);
	module_desc m;
	std::string line;
	int line_no = 0;
	while (std::getline(in, line))
	{
		++line_no;
		if (auto hash = line.find('#'); hash != std::string::npos)
			line.resize(hash);
		std::istringstream words(line);
		std::vector<std::string> w;
		for (std::string x; words >> x;)
			w.push_back(x);
		if (w.empty())
			continue;
		const std::string& d = w[0];
		// n counts the directive word too: need(2) asks for one argument. It has to run before w
		// is indexed.
		auto need = [&](size_t n) {
			if (w.size() < n)
				fail(path + ":" + std::to_string(line_no) + ": too few fields for " + d);
		};
		if (d == "module")
			need(2), m.name = w[1];
		else if (d == "stages")
			need(2), m.stages = num(w[1]);
		else if (d == "entry")
			need(2), m.entry = w[1];
		else if (d == "variants")
			need(2), m.variants = num(w[1]);
		else if (d == "string")
			for (size_t i = 1; i < w.size(); ++i)
				m.strings.push_back(w[i]);
		else if (d == "padding_strings")
		{
			need(2);
			unsigned n = num(w[1]);
			for (unsigned i = 0; i < n; ++i)
				m.strings.push_back("pad" + std::to_string(i));
		}
		else if (d == "set")
		{
			need(2);
			m.sets.u8(num(w[1]));
			// The member count comes from the number of fields: "set 0 1:2 6:1" becomes 00 02 01
			// 02 06 01.
			m.sets.u8(unsigned(w.size() - 2));
			for (size_t i = 2; i < w.size(); ++i)
			{
				auto f = split(w[i], ':');
				if (f.size() != 2)
					fail("set member is type:count: " + w[i]);
				m.sets.u8(num(f[0]));
				m.sets.u8(num(f[1]));
			}
			++m.set_count;
		}
		else if (d == "layout")
		{
			m.layouts.emplace_back();
			m.layout_bindings.push_back(0);
		}
		else if (d == "binding")
		{
			need(9);
			if (m.layouts.empty())
				fail("binding before layout");
			out_bytes& l = m.layouts.back();
			l.u8(num(w[1]));
			l.u8(num(w[2]));
			l.u8(num(w[3]));
			l.u8(num(w[4]));
			// The name is stored as a string table index, which makes every binding record nine
			// bytes long.
			l.u16(m.intern(w[5]));
			l.u8(num(w[6]));
			l.u8(num(w[7]));
			l.u8(num(w[8]));
			++m.layout_bindings.back();
		}
		else if (d == "template")
		{
			need(2);
			m.templates.u8(num(w[1]));
			m.templates.u8(unsigned(w.size() - 2));
			for (size_t i = 2; i < w.size(); ++i)
			{
				auto f = split(w[i], ':');
				if (f.size() != 2)
					fail("template entry is slot:type: " + w[i]);
				unsigned type = num(f[1]);
				m.templates.u8(num(f[0]));
				m.templates.u8(type);
				// Types 1 and 3 are followed by two zero bytes and type 4 by three. The count
				// written above covers entries only, not this filler: "template 0 2:1 5:0" becomes
				// 00 02 02 01 00 00 05 00.
				unsigned skipped = (type == 1 || type == 3) ? 2 : type == 4 ? 3 : 0;
				for (unsigned k = 0; k < skipped; ++k)
					m.templates.u8(0);
			}
			++m.template_count;
		}
		else if (d == "mapping")
		{
			need(6);
			// Presence byte; the absent directive writes 0 in its place and nothing more.
			m.mappings.u8(1);
			m.mappings.u32(num(w[1]));
			for (int i = 2; i < 6; ++i)
				m.mappings.u16(w[i] == "-" ? 0xFFFF : num(w[i]));
			++m.mapping_count;
		}
		else if (d == "attributes")
		{
			// Appended directly behind the preceding mapping bytes, with no marker of its own, so
			// a misplaced line shifts everything after it.
			m.mappings.u8(unsigned(w.size() - 1));
			for (size_t i = 1; i < w.size(); ++i)
			{
				auto f = split(w[i], ':');
				if (f.size() != 3)
					fail("attribute is name:components:location: " + w[i]);
				// The index gets one byte here, so attribute names must sit within the first 256
				// strings; a higher index ends in fail.
				m.mappings.u8(m.intern(f[0]));
				m.mappings.u8(0);
				m.mappings.u8(num(f[1]));
				m.mappings.u8(num(f[2]));
			}
		}
		else if (d == "variant")
			for (size_t i = 1; i < w.size(); ++i)
			{
				auto f = split(w[i], ':');
				unsigned stage = num(f[0]);
				// Stage 4 carries three extra numbers: "4:7:8:8:1" becomes the byte 04 and four
				// 32-bit values, 17 bytes in all, while other stages take 5.
				if (f.size() != (stage == 4 ? 5u : 2u))
					fail("stage record is stage:shader (compute: 4:shader:x:y:z): " + w[i]);
				m.mappings.u8(stage);
				for (size_t k = 1; k < f.size(); ++k)
					m.mappings.u32(num(f[k]));
			}
		else if (d == "absent")
		{
			m.mappings.u8(0);
			++m.mapping_count;
		}
		else if (d == "shader")
			need(3), m.shaders.push_back(num(w[1]));
		else
			fail(path + ":" + std::to_string(line_no) + ": unknown directive " + d);
	}
	// Checked after the loop because the module line may stand anywhere. The name is part of the
	// output file names and of the header's constant.
	if (m.name.empty())
		fail("no module name in " + path);
	if (m.set_count > 4)
		fail("at most 4 descriptor sets");
	return m;
}

// Joins the sections in their fixed file order. It must run after the whole description is read,
// when the string table and counts are final.
std::vector<uint8_t> mapping_file(module_desc& m)
{
	out_bytes o;
	o.b = {'Y', 'S', 'V', '6'};
	o.u16(unsigned(m.strings.size()));
	for (const std::string& s : m.strings)
		o.str(s);
	o.u32(m.mapping_count);
	o.u32(m.variants);
	o.u8(m.stages);
	o.str(m.entry);
	o.u8(m.set_count);
	o.append(m.sets);
	o.u32(uint32_t(m.layouts.size()));
	for (size_t i = 0; i < m.layouts.size(); ++i)
	{
		// Each layout's binding count goes directly before its own bindings, not into a table up
		// front.
		o.u8(m.layout_bindings[i]);
		o.append(m.layouts[i]);
	}
	o.u16(m.template_count);
	o.append(m.templates);
	o.append(m.mappings);
	return o.b;
}

std::vector<uint8_t> read_all(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	if (!in)
		fail("cannot read " + path);
	// Stream buffer iterators copy the raw bytes without skipping whitespace.
	return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void write_all(const std::string& path, const std::vector<uint8_t>& bytes)
{
	std::ofstream out(path, std::ios::binary | std::ios::trunc);
	out.write((const char*)bytes.data(), std::streamsize(bytes.size()));
	// A failed open also leaves the stream in a failed state, so this one test covers opening and
	// writing.
	if (!out)
		fail("cannot write " + path);
}

void write_archive(const module_desc& m, const std::string& spv_folder, const std::string& path)
{
	// The file may not exist yet, so the result of the removal is ignored.
	std::remove(path.c_str());
	zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
	if (!zf)
		fail("cannot create " + path);
	for (unsigned n : m.shaders)
	{
		// The number is the one given on the shader line, not its position in the list.
		std::string member = m.name + "_" + std::to_string(n) + ".spv";
		std::vector<uint8_t> spv = read_all(spv_folder + "/" + member);
		zip_fileinfo info{};  // no dates: the same inputs give the same archive
		// The calls must run in this order, and the chain stops at the first that fails.
		if (zipOpenNewFileInZip(zf, member.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
				Z_BEST_COMPRESSION) != ZIP_OK ||
			zipWriteInFileInZip(zf, spv.data(), unsigned(spv.size())) != ZIP_OK || zipCloseFileInZip(zf) != ZIP_OK)
			fail("cannot add " + member + " to " + path);
	}
	// Closing writes the zip's central directory, without which the archive can't be read
	// normally.
	if (zipClose(zf, nullptr) != ZIP_OK)
		fail("cannot finish " + path);
}

// Hashes the same buffer that main writes to the .ysv file, so the two agree. The module name
// becomes part of a C++ identifier and must contain only characters allowed there.
void write_header(const module_desc& m, const std::vector<uint8_t>& mapping, const std::string& path)
{
	unsigned char md[EVP_MAX_MD_SIZE];
	unsigned int len = 0;
	if (!EVP_Digest(mapping.data(), mapping.size(), md, &len, EVP_md5(), nullptr) || len != 16)
		fail("MD5 failed");
	std::ostringstream h;
	h << "#pragma once\n// Generated by shader_pack: the MD5 of " << m.name << "_mapping.ysv.\n"
	  << "#include <array>\n#include <cstdint>\n\n"
	  << "inline constexpr std::array<uint8_t, 16> k_" << m.name << "_mapping_digest = {";
	for (unsigned i = 0; i < 16; ++i)
	{
		// The longest piece, such as ", 0xff", takes six characters and a terminator.
		char buf[8];
		std::snprintf(buf, sizeof buf, "%s0x%02x", i ? ", " : "", md[i]);
		h << buf;
	}
	h << "};\n";
	std::string text = h.str();
	write_all(path, std::vector<uint8_t>(text.begin(), text.end()));
}

} // namespace

int main(int argc, char** argv)
{
	if (argc != 5)
		fail("usage: shader_pack <description> <spv folder> <output folder> <header>");
	module_desc m = read_description(argv[1]);
	std::vector<uint8_t> mapping = mapping_file(m);
	std::string out = argv[3];
	// The output folder must already exist, as opening a stream doesn't create directories.
	write_all(out + "/" + m.name + "_mapping.ysv", mapping);
	write_archive(m, argv[2], out + "/" + m.name + ".ysa");
	write_header(m, mapping, argv[4]);
	return 0;
}
