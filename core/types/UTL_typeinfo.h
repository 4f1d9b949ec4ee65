#pragma once
// Run-time descriptions of plain data structures: field paths such as "f[1].i[0]" resolve to
// byte offsets, dimensions and field descriptions; objects can be dumped and compared.
#include <cfloat>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

struct fieldinfo_t;

// One named value of an enumeration.
struct enuminfo_t
{
	const char* name;
	int32_t value;
};

// Normally static data. The field array holds num_fields entries and one all-zero entry;
// the value array (enumerations only) ends with {nullptr, 0}.
struct typeinfo_t
{
	const char* name;
	uint64_t size;
	uint64_t num_fields;
	const fieldinfo_t* fields;
	uint64_t num_enums;
	const enuminfo_t* enums;
};

enum typeinfo_kind : int32_t
{
	TI_XINT = 0,   // int32_t
	TI_XUIN = 1,   // uint32_t
	TI_XU64 = 2,   // uint64_t
	TI_XCHR = 3,   // char
	TI_XBYT = 4,   // unsigned char
	TI_XFLT = 5,   // float
	TI_XDOB = 6,   // double
	TI_STRING = 7, // std::string
	TI_STRUCT = 8, // nested described structure
	TI_POINTER = 9, // pointer to a described structure
	TI_ENUM = 10,  // enumeration stored as int32_t
};

struct fieldinfo_t
{
	const char* name;
	int32_t kind;
	uint64_t offset;
	uint64_t size; // all elements of an array
	int32_t dim;   // 0 when not an array
	const typeinfo_t* info; // element type: built-in scalar, nested, pointed-to or enumeration
	int32_t imin, imax;
	float fmin, fmax;
	void* extra;
};

extern const typeinfo_t __xint_info;
extern const typeinfo_t __xuin_info;
extern const typeinfo_t __xu64_info;
extern const typeinfo_t __xchr_info;
extern const typeinfo_t __xbyt_info;
extern const typeinfo_t __xflt_info;
extern const typeinfo_t __xdob_info;
extern const typeinfo_t __string_info;

// The description of a type, found by overloading on a pointer to it.
constexpr const typeinfo_t* __typeinfo_for(const int32_t*) { return &__xint_info; }
constexpr const typeinfo_t* __typeinfo_for(const uint32_t*) { return &__xuin_info; }
constexpr const typeinfo_t* __typeinfo_for(const uint64_t*) { return &__xu64_info; }
constexpr const typeinfo_t* __typeinfo_for(const char*) { return &__xchr_info; }
constexpr const typeinfo_t* __typeinfo_for(const unsigned char*) { return &__xbyt_info; }
constexpr const typeinfo_t* __typeinfo_for(const float*) { return &__xflt_info; }
constexpr const typeinfo_t* __typeinfo_for(const double*) { return &__xdob_info; }
constexpr const typeinfo_t* __typeinfo_for(const std::string*) { return &__string_info; }

#define typeinfo_for_var(v) __typeinfo_for(&(v))

// Declares __T_info for a structure or enumeration T so fields of that type can be described.
#define TYPEINFO_DECLARE(T) \
	extern const typeinfo_t __##T##_info; \
	constexpr const typeinfo_t* __typeinfo_for(const T*) { return &__##T##_info; }

template <class E>
constexpr int32_t __typeinfo_kind()
{
	if constexpr (std::is_same_v<E, int32_t>)
		return TI_XINT;
	else if constexpr (std::is_same_v<E, uint32_t>)
		return TI_XUIN;
	else if constexpr (std::is_same_v<E, uint64_t>)
		return TI_XU64;
	else if constexpr (std::is_same_v<E, char>)
		return TI_XCHR;
	else if constexpr (std::is_same_v<E, unsigned char>)
		return TI_XBYT;
	else if constexpr (std::is_same_v<E, float>)
		return TI_XFLT;
	else if constexpr (std::is_same_v<E, double>)
		return TI_XDOB;
	else if constexpr (std::is_same_v<E, std::string>)
		return TI_STRING;
	else if constexpr (std::is_enum_v<E>)
	{
		static_assert(sizeof(E) == sizeof(int32_t), "described enumerations are stored as 32-bit values");
		return TI_ENUM;
	}
	else if constexpr (std::is_pointer_v<E>)
		return TI_POINTER;
	else
	{
		static_assert(std::is_class_v<E>, "type cannot be described");
		return TI_STRUCT;
	}
}

template <class E>
constexpr const typeinfo_t* __typeinfo_element()
{
	if constexpr (std::is_pointer_v<E>)
		return __typeinfo_for(static_cast<const std::remove_cv_t<std::remove_pointer_t<E>>*>(nullptr));
	else
		return __typeinfo_for(static_cast<const E*>(nullptr));
}

// One entry of a __T_fields array for member m of structure T.
#define TYPEINFO_FIELD(T, m) \
	fieldinfo_t \
	{ \
		#m, __typeinfo_kind<std::remove_cv_t<std::remove_all_extents_t<decltype(T::m)>>>(), offsetof(T, m), \
			sizeof(T::m), \
			std::is_array_v<decltype(T::m)> ? (int32_t)std::extent_v<decltype(T::m)> : 0, \
			__typeinfo_element<std::remove_cv_t<std::remove_all_extents_t<decltype(T::m)>>>(), INT_MIN, INT_MAX, \
			FLT_MIN, FLT_MAX, nullptr \
	}

// Byte offset of the addressed item, or (uint64_t)-1 when the path does not resolve.
uint64_t offset_from_path(const typeinfo_t* type, const char* path);
// The addressed field's dimension (0 for a scalar or an indexed element), or -1.
int dim_from_path(const typeinfo_t* type, const char* path);
// The addressed field's description (for an element, its array field), or null.
const fieldinfo_t* fieldinfo_from_path(const typeinfo_t* type, const char* path);
// Offset of the first nested structure (depth first) that is or holds inner; 0 when outer is
// inner, (uint64_t)-1 when none does.
uint64_t offset_of_child(const typeinfo_t* outer, const typeinfo_t* inner);

// Debugging aids; they print to standard output.
void dump_typeinfo(const typeinfo_t* type);
void dump_data(const typeinfo_t* type, void* object);
void __dump_difference(const char* a, const char* b, const typeinfo_t* type, const char* prefix);
void __print_static_init_code(const char* object, const typeinfo_t* type);

// The module's self-test types and check of the path functions.
namespace UTL_typeinfo {

enum baf : int32_t
{
	a = 0,
	b = 1,
};

struct foo
{
	int32_t i[2];
	float f;
};

struct bar
{
	baf e[2];
	std::string s;
	foo f[2];
	foo* fp;
};

TYPEINFO_DECLARE(baf)
TYPEINFO_DECLARE(foo)
TYPEINFO_DECLARE(bar)

// True when every expectation holds; each miss is logged.
bool test();

}
