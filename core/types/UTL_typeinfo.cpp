/*
 * Resolves textual field paths against static type descriptions, and prints or compares objects
 * through the same descriptions. The path lookups each start a fresh path_walk, let walk_path fill
 * it while walk_name and walk_after_index call each other along the path, and return one part of
 * it. Printing and comparing objects recurses over the field tables instead, adding a field's
 * offset to a base address and picking the type to read by the field's kind. A description must
 * therefore match the memory it is used on. The tables at the end describe small sample types on
 * which test() checks the path lookups.
 */
#include "core/types/UTL_typeinfo.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/types.h>
#include <vector>

#include "core/types/hl_string.h"
#include "core/types/log.h"
#include "core/types/assert.h"

#define SCALAR_INFO(n, T) \
	const typeinfo_t __##n##_info = {#n, sizeof(T), 0, nullptr, 0, nullptr}

// A const object at namespace scope is local to its file by default. The extern declarations in
// the header give these external linkage, so each new scalar needs its declaration there too.
SCALAR_INFO(xint, int32_t);
SCALAR_INFO(xuin, uint32_t);
SCALAR_INFO(xu64, uint64_t);
SCALAR_INFO(xchr, char);
SCALAR_INFO(xbyt, unsigned char);
SCALAR_INFO(xflt, float);
SCALAR_INFO(xdob, double);
// The size is the library's own: 32 bytes with libstdc++, 24 with libc++.
const typeinfo_t __string_info = {"string", sizeof(std::string), 0, nullptr, 0, nullptr};

namespace {

// Zero is a valid offset, the one of a first field, so failure is marked by the largest value
// instead.
constexpr uint64_t k_no_offset = ~uint64_t(0);

// The running result of one walk. The offset grows with each step, while field is overwritten and
// ends as the last one named. A failed walk can leave it half filled, so it may be read only after
// walk_path returned true.
struct path_walk
{
	uint64_t offset = 0;
	int dim = 0;
	const fieldinfo_t* field = nullptr;
};

// Takes a length because name points into the middle of a path and does not end there. Comparing
// lengths first keeps "f" from matching "fp". An empty name finds nothing, which is what makes
// "f[1]." and "f[0]..i" fail.
const fieldinfo_t* find_field(const typeinfo_t* type, const char* name, size_t len)
{
	if (!type || !type->fields || len == 0)
		return nullptr;
	for (uint64_t n = 0; n < type->num_fields; ++n)
	{
		const fieldinfo_t& f = type->fields[n];
		if (f.name && std::strlen(f.name) == len && std::memcmp(f.name, name, len) == 0)
			return &f;
	}
	return nullptr;
}

// Reads "[n]" at p; on success p points past the "]".
bool parse_index(const char*& p, uint64_t& index)
{
	if (*p != '[')
		return false;
	// Works on a copy so that p stays put on failure. The terminating zero is neither a digit nor
	// "]", so "f[" and "f[0" stop there and fail, as does "[]" for want of a digit.
	const char* q = p + 1;
	if (*q < '0' || *q > '9')
		return false;
	index = 0;
	while (*q >= '0' && *q <= '9')
		index = index * 10 + uint64_t(*q++ - '0');
	if (*q != ']')
		return false;
	p = q + 1;
	return true;
}

bool walk_name(const typeinfo_t* type, const char* p, path_walk& w);

// After an index into elements of element_type: the end, or "." and a field of a structure element.
bool walk_after_index(const typeinfo_t* element_type, bool element_is_struct, const char* p, path_walk& w)
{
	w.dim = 0;
	if (*p == 0)
		return true;
	if (*p == '.' && element_is_struct)
		return walk_name(element_type, p + 1, w);
	return false;
}

// Takes one name off the path, adds its offset and recurses for the rest. With a 32-byte string,
// "f[1].i[1]" on bar goes: f adds 40, index 1 adds 24 / 2 = 12, i adds 0, index 1 adds 8 / 2 = 4,
// giving 56 with foo's i as the field.
bool walk_name(const typeinfo_t* type, const char* p, path_walk& w)
{
	const char* end = p;
	while (*end && *end != '.' && *end != '[')
		++end;
	const fieldinfo_t* f = find_field(type, p, size_t(end - p));
	if (!f)
		return false;
	w.field = f;
	w.offset += f->offset;
	p = end;
	if (*p == 0)
	{
		w.dim = f->dim;
		return true;
	}
	if (*p == '[')
	{
		uint64_t index;
		// The dim test has to come first: it rejects an index on a plain field such as "s[0]" and
		// keeps the division below from dividing by zero.
		if (f->dim <= 0 || !parse_index(p, index))
			return false;
		// Element size from the field itself, so arrays of pointers step by pointers.
		w.offset += index * (f->size / uint64_t(f->dim));
		// For an array of pointers the kind is TI_POINTER, so an element can be addressed but a
		// "." after it fails.
		return walk_after_index(f->info, f->kind == TI_STRUCT, p, w);
	}
	// A "." only continues into a nested structure that is not an array; pointers are never followed.
	if (f->kind != TI_STRUCT || f->dim > 0)
		return false;
	return walk_name(f->info, p + 1, w);
}

bool walk_path(const typeinfo_t* type, const char* path, path_walk& w)
{
	if (!type || !path)
		return false;
	// The empty path is the object itself: offset 0, dimension 0 and no field.
	if (*path == 0)
		return true;
	// A leading index treats the object as an element of an array of its type. "[1].f" on foo
	// gives 12 + 8 = 20.
	if (*path == '[')
	{
		uint64_t index;
		if (!parse_index(path, index))
			return false;
		w.offset += index * type->size;
		// Passing true is enough for scalars too: they have no field table, so find_field rejects
		// whatever name follows.
		return walk_after_index(type, true, path, w);
	}
	return walk_name(type, path, w);
}

// The width stops growing at 16 spaces, reached at depth 8.
std::string indent(int depth) { return std::string(size_t(std::min(depth * 2, 16)), ' '); }

// Indexed by kind, so the order must follow TI_XINT (0) to TI_STRING (7). The range test in
// print_layout keeps other kinds from reading past the end.
const char* const k_keyword[] = {"xint", "xuin", "xu64", "xchr", "xbyt", "xflt", "xdob", "string"};

// Copying the bytes avoids the alignment and aliasing rules that a cast pointer would have to
// meet. T must be trivially copyable, which is why strings are not read through this.
template <class T>
T load(const char* p)
{
	T v;
	std::memcpy(&v, p, sizeof(T));
	return v;
}

// Returns null for a value without a name. If two names share a value, the first in the table
// wins.
const char* enum_name(const typeinfo_t* type, int32_t value)
{
	if (!type || !type->enums)
		return nullptr;
	for (uint64_t n = 0; n < type->num_enums; ++n)
		if (type->enums[n].value == value)
			return type->enums[n].name;
	return nullptr;
}

// Leaves the line open after the closing brace so the caller can add a field name or the final
// semicolon. The open vector is a stack of the types enclosing the current one. A finished type is
// popped, so two sibling pointers to foo each print it in full.
void print_layout(const typeinfo_t* type, int depth, std::vector<const typeinfo_t*>& open)
{
	const std::string ind = indent(depth);
	const std::string fi = ind + "  ";
	std::printf("%sstruct %s { // sizeof(%s) == %zd\n", ind.c_str(), type->name, type->name, ssize_t(type->size));
	open.push_back(type);
	for (uint64_t n = 0; type->fields && n < type->num_fields; ++n)
	{
		const fieldinfo_t& f = type->fields[n];
		const std::string dim = f.dim > 0 ? stl_printf("[%d]", f.dim) : std::string();
		const ssize_t off = ssize_t(f.offset);
		switch (f.kind)
		{
		case TI_STRUCT:
			// No check against open is needed here, because a structure cannot contain itself by
			// value.
			print_layout(f.info, depth + 1, open);
			std::printf(" %s%s // offset: %zd\n", f.name, dim.c_str(), off);
			break;
		case TI_POINTER:
			// A type that reaches itself through pointers is shown once.
			if (std::find(open.begin(), open.end(), f.info) != open.end())
				std::printf("%sstruct %s { ... }", indent(depth + 1).c_str(), f.info->name);
			else
				print_layout(f.info, depth + 1, open);
			std::printf(" * %s%s // offset: %zd\n", f.name, dim.c_str(), off);
			break;
		case TI_ENUM:
			std::printf("%s%s %s%s; // offset: %zd, size = %zd\n", fi.c_str(), f.info->name, f.name, dim.c_str(), off,
				ssize_t(f.size));
			break;
		default:
			if (f.kind >= 0 && f.kind <= TI_STRING)
				std::printf("%s%s %s%s; // offset: %zd\n", fi.c_str(), k_keyword[f.kind], f.name, dim.c_str(), off);
			break;
		}
	}
	open.pop_back();
	std::printf("%s}", ind.c_str());
}

// Like print_layout, but it follows real pointers, so their targets must be live objects of the
// described type. Here open holds object addresses instead of types: a chain of nodes of one type
// is printed node by node, and only a pointer back to an object still being printed is cut to "{
// ... }".
void print_data(const typeinfo_t* type, const char* object, int depth, std::vector<const char*>& open)
{
	const std::string ind = indent(depth);
	const std::string field_indent = ind + "  ";
	const char* fi = field_indent.c_str();
	std::printf("%sstruct %s { // sizeof(%s) == %zd\n", ind.c_str(), type->name, type->name, ssize_t(type->size));
	open.push_back(object);
	for (uint64_t n = 0; type->fields && n < type->num_fields; ++n)
	{
		const fieldinfo_t& f = type->fields[n];
		const char* p = object + f.offset;
		const ssize_t off = ssize_t(f.offset);
		switch (f.kind)
		{
		case TI_XINT:
			std::printf("%sxint %s = %d; // offset: %zd\n", fi, f.name, load<int32_t>(p), off);
			break;
		case TI_XUIN:
			std::printf("%sxuin %s = %u; // offset: %zd\n", fi, f.name, load<uint32_t>(p), off);
			break;
		case TI_XU64:
			std::printf("%sxu64 %s = %llu; // offset: %zd\n", fi, f.name, (unsigned long long)load<uint64_t>(p), off);
			break;
		case TI_XCHR:
			std::printf("%sxchr %s = %d; // offset: %zd\n", fi, f.name, int(load<char>(p)), off);
			break;
		case TI_XBYT:
			std::printf("%sxbyt %s = %d; // offset: %zd\n", fi, f.name, int(load<unsigned char>(p)), off);
			break;
		case TI_XFLT:
			std::printf("%sxflt %s = %f; // offset: %zd\n", fi, f.name, double(load<float>(p)), off);
			break;
		case TI_XDOB:
			std::printf("%sxdob %s = %f; // offset: %zd\n", fi, f.name, load<double>(p), off);
			break;
		case TI_STRING:
		{
			// The string is used in place, so the memory must hold a constructed std::string. Its
			// text is printed up to the first null character, if it has one.
			const std::string& s = *reinterpret_cast<const std::string*>(p);
			std::printf("%sstring %s = \"%.*s\"; // offset: %zd\n", fi, f.name, int(s.size()), s.data(), off);
			break;
		}
		case TI_STRUCT:
			print_data(f.info, p, depth + 1, open);
			std::printf(" %s // offset: %zd\n", f.name, off);
			break;
		case TI_POINTER:
		{
			const char* target = load<const char*>(p);
			if (!target)
				std::printf("%sstruct %s { null }", indent(depth + 1).c_str(), f.info->name);
			else if (std::find(open.begin(), open.end(), target) != open.end())
				std::printf("%sstruct %s { ... }", indent(depth + 1).c_str(), f.info->name);
			else
				print_data(f.info, target, depth + 1, open);
			std::printf(" * %s // offset: %zd\n", f.name, off);
			break;
		}
		case TI_ENUM:
		{
			const int32_t v = load<int32_t>(p);
			std::printf("%s%s %s = ", fi, f.info->name, f.name);
			if (const char* name = enum_name(f.info, v))
				std::printf("%s (%d)", name, v);
			std::printf(" // offset: %zd\n", off);
			break;
		}
		default:
			break;
		}
	}
	open.pop_back();
	std::printf("%s}", ind.c_str());
}

void report_difference(const std::string& text)
{
	// The text goes in as an argument, not as the format, so a percent sign in it is printed as it
	// is.
	skyvane_log_write(LOG_ERROR, "UTL", "%s", text.c_str());
	std::printf("I/%s: %s\n", "UTL", text.c_str());
}

}

uint64_t offset_from_path(const typeinfo_t* type, const char* path)
{
	path_walk w;
	return walk_path(type, path, w) ? w.offset : k_no_offset;
}

int dim_from_path(const typeinfo_t* type, const char* path)
{
	path_walk w;
	return walk_path(type, path, w) ? w.dim : -1;
}

const fieldinfo_t* fieldinfo_from_path(const typeinfo_t* type, const char* path)
{
	path_walk w;
	// A path with a leading index gets null even when it ends at a field, although
	// offset_from_path resolves it.
	if (!type || !path || *path == '[' || !walk_path(type, path, w))
		return nullptr;
	return w.field;
}

// With a 32-byte string, looking for foo in bar skips e, s and fp by their kind and returns 40,
// the offset of the array f and so of its first element.
uint64_t offset_of_child(const typeinfo_t* outer, const typeinfo_t* inner)
{
	if (outer == inner)
		return 0;
	if (!outer || !outer->fields)
		return k_no_offset;
	for (uint64_t n = 0; n < outer->num_fields; ++n)
	{
		const fieldinfo_t& f = outer->fields[n];
		if (f.kind != TI_STRUCT)
			continue;
		const uint64_t sub = offset_of_child(f.info, inner);
		// Failure must be tested before adding, since k_no_offset plus a field offset would wrap
		// round to a small number that looks valid.
		if (sub != k_no_offset)
			return f.offset + sub;
	}
	return k_no_offset;
}

void dump_typeinfo(const typeinfo_t* type)
{
	if (!type)
		return;
	std::vector<const typeinfo_t*> open;
	print_layout(type, 0, open);
	std::printf(";\n");
}

void dump_data(const typeinfo_t* type, void* object)
{
	if (!type || !object)
		return;
	std::vector<const char*> open;
	print_data(type, static_cast<const char*>(object), 0, open);
	std::printf(";\n");
}

// Reports differences field by field and prints nothing when it finds none. The prefix carries the
// path down the recursion, so a field i inside f is reported as "f.i".
void __dump_difference(const char* a, const char* b, const typeinfo_t* type, const char* prefix)
{
	if (!type || !type->fields)
		return;
	const std::string pre = prefix && *prefix ? std::string(prefix) + "." : std::string();
	const char* pp = pre.c_str();
	for (uint64_t n = 0; n < type->num_fields; ++n)
	{
		const fieldinfo_t& f = type->fields[n];
		const char* pa = a + f.offset;
		const char* pb = b + f.offset;
		switch (f.kind)
		{
		case TI_XINT:
		case TI_XCHR:
		case TI_XBYT:
		{
			// All three types are widened to int, so one comparison and one format serve them.
			int va = f.kind == TI_XINT ? load<int32_t>(pa) : f.kind == TI_XCHR ? load<char>(pa) : load<unsigned char>(pa);
			int vb = f.kind == TI_XINT ? load<int32_t>(pb) : f.kind == TI_XCHR ? load<char>(pb) : load<unsigned char>(pb);
			if (va != vb)
				report_difference(stl_printf("%s%s: %i != %i", pp, f.name, va, vb));
			break;
		}
		case TI_XUIN:
			if (load<uint32_t>(pa) != load<uint32_t>(pb))
				report_difference(stl_printf("%s%s: %u != %u", pp, f.name, load<uint32_t>(pa), load<uint32_t>(pb)));
			break;
		case TI_XU64:
			if (load<uint64_t>(pa) != load<uint64_t>(pb))
				report_difference(stl_printf("%s%s: %llu != %llu", pp, f.name, (unsigned long long)load<uint64_t>(pa),
					(unsigned long long)load<uint64_t>(pb)));
			break;
		case TI_XFLT:
			// Compares values, not bytes: 0.0 equals -0.0, and a NaN is reported even against
			// itself. With six decimals printed, two small unequal values can show the same text.
			if (load<float>(pa) != load<float>(pb))
				report_difference(
					stl_printf("%s%s: %f != %f", pp, f.name, double(load<float>(pa)), double(load<float>(pb))));
			break;
		case TI_XDOB:
			if (load<double>(pa) != load<double>(pb))
				report_difference(stl_printf("%s%s: %lf != %lf", pp, f.name, load<double>(pa), load<double>(pb)));
			break;
		case TI_STRUCT:
			__dump_difference(pa, pb, f.info, (pre + f.name).c_str());
			break;
		// Neither the addresses nor what they point to are compared.
		case TI_POINTER:
			break;
		case TI_STRING:
		{
			// By content: the bytes of two equal strings differ (each points into its own buffer).
			const auto* sa = reinterpret_cast<const std::string*>(pa);
			const auto* sb = reinterpret_cast<const std::string*>(pb);
			// A plain string has dim 0 and counts as one element. An array is compared whole and
			// gives a single report.
			const int count = f.dim > 0 ? f.dim : 1;
			if (!std::equal(sa, sa + count, sb))
				report_difference(stl_printf("%s%s is not equal", pp, f.name));
			break;
		}
		default:
			// Enumerations end up here. Since f.size covers the whole array, bar's e is compared
			// over all its 8 bytes.
			if (std::memcmp(pa, pb, f.size) != 0)
				report_difference(stl_printf("%s%s is not equal", pp, f.name));
			break;
		}
	}
}

void __print_static_init_code(const char* object, const typeinfo_t* type)
{
	for (uint64_t n = 0; type && type->fields && n < type->num_fields; ++n)
	{
		const fieldinfo_t& f = type->fields[n];
		const char* p = object + f.offset;
		std::printf(n == 0 ? "{ " : ", ");
		switch (f.kind)
		{
		case TI_XINT:
			std::printf(".%s = %d", f.name, load<int32_t>(p));
			break;
		case TI_XFLT:
			std::printf(".%s = %f", f.name, double(load<float>(p)));
			break;
		case TI_ENUM:
		{
			const char* name = enum_name(f.info, load<int32_t>(p));
			std::printf(".%s = %s::%s", f.name, f.info->name, name ? name : "???");
			break;
		}
		default:
			// The handler does not return, and output still buffered can be lost when a process
			// aborts, so what was printed so far is written out first.
			std::fflush(stdout);
			__yq_assert_handler("Unhandled type", __FILE__, __LINE__);
		}
	}
	std::printf("}");
}

namespace UTL_typeinfo {

namespace {
const enuminfo_t __baf_enums[] = {{"a", a}, {"b", b}, {nullptr, 0}};
// The closing empty entry is not part of the count given in the description below. A field added
// here stays invisible to lookups until that count is raised as well.
const fieldinfo_t __foo_fields[] = {TYPEINFO_FIELD(foo, i), TYPEINFO_FIELD(foo, f), {}};
const fieldinfo_t __bar_fields[] = {
	TYPEINFO_FIELD(bar, e), TYPEINFO_FIELD(bar, s), TYPEINFO_FIELD(bar, f), TYPEINFO_FIELD(bar, fp), {}};
}

const typeinfo_t __baf_info = {"baf", sizeof(baf), 0, nullptr, 2, __baf_enums};
const typeinfo_t __foo_info = {"foo", sizeof(foo), 2, __foo_fields, 0, nullptr};
const typeinfo_t __bar_info = {"bar", sizeof(bar), 4, __bar_fields, 0, nullptr};

// Goes through all cases even after a miss, so one run logs every failing path.
bool test()
{
	// Offsets past "s" move with the library's string size (24 bytes in the reference layout).
	const uint64_t x = sizeof(std::string) - 24;
	struct expect
	{
		const typeinfo_t* type;
		const char* path;
		uint64_t offset;
		int dim;
		const fieldinfo_t* field;
	};
	const fieldinfo_t* fi = &__foo_fields[0];
	const fieldinfo_t* ff = &__foo_fields[1];
	const fieldinfo_t* bf = &__bar_fields[2];
	// Fields are compared by address, so these entries depend on the order of the field tables.
	// For "f[1].f" in the reference layout: 8 for e, 24 for s, 12 for f[0] and 8 for i make 52.
	const expect table[] = {
		{&__foo_info, "i", 0, 2, fi},
		{&__foo_info, "f", 8, 0, ff},
		{&__bar_info, "e", 0, 2, &__bar_fields[0]},
		{&__bar_info, "s", 8, 0, &__bar_fields[1]},
		{&__bar_info, "f", 32 + x, 2, bf},
		{&__bar_info, "f[0]", 32 + x, 0, bf},
		{&__bar_info, "f[0].i", 32 + x, 2, fi},
		{&__bar_info, "f[0].i[0]", 32 + x, 0, fi},
		{&__bar_info, "f[0].i[1]", 36 + x, 0, fi},
		{&__bar_info, "f[0].f", 40 + x, 0, ff},
		{&__bar_info, "f[1]", 44 + x, 0, bf},
		{&__bar_info, "f[1].i", 44 + x, 2, fi},
		{&__bar_info, "f[1].i[0]", 44 + x, 0, fi},
		{&__bar_info, "f[1].i[1]", 48 + x, 0, fi},
		{&__bar_info, "f[1].f", 52 + x, 0, ff},
		{&__bar_info, "fp", 56 + x, 0, &__bar_fields[3]},
	};
	bool ok = true;
	for (const expect& e : table)
	{
		const uint64_t offset = offset_from_path(e.type, e.path);
		const int dim = dim_from_path(e.type, e.path);
		const fieldinfo_t* field = fieldinfo_from_path(e.type, e.path);
		if (offset != e.offset || dim != e.dim || field != e.field)
		{
			skyvane_log_write(LOG_ERROR, "UTL", "typeinfo self-test: %s.%s gives offset %llu, dim %d, field %s",
				e.type->name, e.path, (unsigned long long)offset, dim, field && field->name ? field->name : "(none)");
			ok = false;
		}
	}
	// Each of these must fail in all three lookups. Among them are an index on a field that is no
	// array, unfinished brackets, a step through a pointer, and "fx", which only begins like a
	// real name.
	for (const char* bad : {"k", "s[0]", "f[", "f[0", "f[0]i", "f[0]..i", "fp.i", "fp[0].i", "f[1].k", "f[1].", "fx"})
	{
		if (offset_from_path(&__bar_info, bad) != k_no_offset || dim_from_path(&__bar_info, bad) != -1 ||
			fieldinfo_from_path(&__bar_info, bad) != nullptr)
		{
			skyvane_log_write(LOG_ERROR, "UTL", "typeinfo self-test: bar.%s resolves", bad);
			ok = false;
		}
	}
	return ok;
}

}
