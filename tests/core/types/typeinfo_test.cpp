#include <gtest/gtest.h>

#include <string>

#include "core/types/UTL_typeinfo.h"
#include "kit/death.h"

using namespace UTL_typeinfo;

namespace {

// Offsets past the string field move with the library's string size.
constexpr uint64_t X = sizeof(std::string) - 24;
constexpr uint64_t NONE = ~uint64_t(0);

const fieldinfo_t* field(const typeinfo_t* t, int n) { return &t->fields[n]; }

}

TEST(Typeinfo, SelfTestTypesDescribeTheirLayout)
{
	EXPECT_EQ(__foo_info.size, 12u);
	EXPECT_EQ(__bar_info.size, 64u + X);
	bar some{};
	EXPECT_EQ(typeinfo_for_var(some), &__bar_info);
	EXPECT_EQ(typeinfo_for_var(some.f[0].f), &__xflt_info);
	const fieldinfo_t& e = __bar_info.fields[0];
	EXPECT_EQ(e.kind, TI_ENUM);
	EXPECT_EQ(e.size, 8u);
	EXPECT_EQ(e.dim, 2);
	EXPECT_EQ(e.info, &__baf_info);
	EXPECT_EQ(__bar_info.fields[1].info, &__string_info);
	EXPECT_EQ(__bar_info.fields[2].kind, TI_STRUCT);
	EXPECT_EQ(__bar_info.fields[2].size, 24u);
	EXPECT_EQ(__bar_info.fields[3].kind, TI_POINTER);
	EXPECT_EQ(__bar_info.fields[3].info, &__foo_info);
	EXPECT_EQ(__bar_info.fields[4].name, nullptr); // closing all-zero entry
	EXPECT_EQ(__baf_info.num_enums, 2u);
	EXPECT_STREQ(__baf_info.enums[1].name, "b");
	EXPECT_TRUE(UTL_typeinfo::test());
}

TEST(Typeinfo, PathsResolve)
{
	struct Case
	{
		const typeinfo_t* type;
		const char* path;
		uint64_t offset;
		int dim;
		const fieldinfo_t* field;
	};
	const fieldinfo_t* fi = field(&__foo_info, 0);
	const fieldinfo_t* ff = field(&__foo_info, 1);
	const fieldinfo_t* bf = field(&__bar_info, 2);
	const Case cases[] = {
		{&__foo_info, "i", 0, 2, fi},
		{&__foo_info, "f", 8, 0, ff},
		{&__bar_info, "e", 0, 2, field(&__bar_info, 0)},
		{&__bar_info, "e[1]", 4, 0, field(&__bar_info, 0)},
		{&__bar_info, "s", 8, 0, field(&__bar_info, 1)},
		{&__bar_info, "f", 32 + X, 2, bf},
		{&__bar_info, "f[0]", 32 + X, 0, bf},
		{&__bar_info, "f[0].i", 32 + X, 2, fi},
		{&__bar_info, "f[0].i[0]", 32 + X, 0, fi},
		{&__bar_info, "f[0].i[1]", 36 + X, 0, fi},
		{&__bar_info, "f[0].f", 40 + X, 0, ff},
		{&__bar_info, "f[1]", 44 + X, 0, bf},
		{&__bar_info, "f[1].i", 44 + X, 2, fi},
		{&__bar_info, "f[1].i[0]", 44 + X, 0, fi},
		{&__bar_info, "f[1].i[1]", 48 + X, 0, fi},
		{&__bar_info, "f[1].f", 52 + X, 0, ff},
		{&__bar_info, "fp", 56 + X, 0, field(&__bar_info, 3)},
		// A leading index addresses an element of the type itself; only offset and dim accept it.
		{&__foo_info, "[2].f", 32, 0, nullptr},
		{&__foo_info, "[1]", 12, 0, nullptr},
		{&__foo_info, "", 0, 0, nullptr},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(std::string(c.type->name) + " " + c.path);
		EXPECT_EQ(offset_from_path(c.type, c.path), c.offset);
		EXPECT_EQ(dim_from_path(c.type, c.path), c.dim);
		EXPECT_EQ(fieldinfo_from_path(c.type, c.path), c.field);
	}
}

TEST(Typeinfo, MalformedPathsDoNotResolve)
{
	for (const char* path : {"k", "s[0]", "f[", "f[0", "f[0]i", "f[0]..i", "fp.i", "fp[0].i", "f[1].k", "f[1].",
			 "f[1].i[0].x", "f.i", "e[0].a", "s.x", "f[x]", "f[-1]", "f[]", "[0", "[0]f", "fpx", "F"})
	{
		SCOPED_TRACE(path);
		EXPECT_EQ(offset_from_path(&__bar_info, path), NONE);
		EXPECT_EQ(dim_from_path(&__bar_info, path), -1);
		EXPECT_EQ(fieldinfo_from_path(&__bar_info, path), nullptr);
	}
	// Only whole names match.
	EXPECT_EQ(offset_from_path(&__foo_info, "ix"), NONE);
}

TEST(Typeinfo, OffsetOfChildSearchesNestedStructures)
{
	EXPECT_EQ(offset_of_child(&__bar_info, &__bar_info), 0u);
	EXPECT_EQ(offset_of_child(&__bar_info, &__foo_info), 32 + X);
	EXPECT_EQ(offset_of_child(&__foo_info, &__bar_info), NONE);
	EXPECT_EQ(offset_of_child(&__bar_info, &__baf_info), NONE); // enumerations are not structures
}

TEST(Typeinfo, DumpsShowLayoutAndValues)
{
	foo inner{{5, 6}, 0.5f};
	bar object{{b, a}, "hi", {{{1, 2}, 1.5f}, {{3, 4}, 2.5f}}, &inner};

	testing::internal::CaptureStdout();
	dump_typeinfo(&__foo_info);
	EXPECT_EQ(testing::internal::GetCapturedStdout(),
		"struct foo { // sizeof(foo) == 12\n"
		"  xint i[2]; // offset: 0\n"
		"  xflt f; // offset: 8\n"
		"};\n");

	testing::internal::CaptureStdout();
	dump_data(&__bar_info, &object);
	const std::string o = std::to_string(32 + X), p = std::to_string(56 + X), sz = std::to_string(64 + X);
	EXPECT_EQ(testing::internal::GetCapturedStdout(),
		"struct bar { // sizeof(bar) == " + sz + "\n"
		"  baf e = b (1) // offset: 0\n"
		"  string s = \"hi\"; // offset: 8\n"
		"  struct foo { // sizeof(foo) == 12\n"
		"    xint i = 1; // offset: 0\n"
		"    xflt f = 1.500000; // offset: 8\n"
		"  } f // offset: " + o + "\n"
		"  struct foo { // sizeof(foo) == 12\n"
		"    xint i = 5; // offset: 0\n"
		"    xflt f = 0.500000; // offset: 8\n"
		"  } * fp // offset: " + p + "\n"
		"};\n");

	testing::internal::CaptureStdout();
	dump_typeinfo(&__bar_info);
	const std::string layout = testing::internal::GetCapturedStdout();
	EXPECT_NE(layout.find("  baf e[2]; // offset: 0, size = 8\n"), std::string::npos) << layout;
	EXPECT_NE(layout.find("  } f[2] // offset: " + o + "\n"), std::string::npos) << layout;

	// A null pointer field is shown, not followed.
	object.fp = nullptr;
	testing::internal::CaptureStdout();
	dump_data(&__bar_info, &object);
	EXPECT_NE(testing::internal::GetCapturedStdout().find("struct foo { null } * fp"), std::string::npos);

	// An enumeration value without a name shows nothing between "=" and the offset.
	object.e[0] = static_cast<baf>(7);
	testing::internal::CaptureStdout();
	dump_data(&__bar_info, &object);
	EXPECT_NE(testing::internal::GetCapturedStdout().find("\n  baf e =  // offset: 0\n"), std::string::npos);
}

TEST(Typeinfo, DifferencesAreReportedPerField)
{
	foo inner{{5, 6}, 0.5f};
	bar x{{a, a}, "same text that is longer than the small buffer", {{{1, 2}, 1.5f}, {{3, 4}, 2.5f}}, &inner};
	bar y = x;
	y.fp = nullptr; // pointers are not compared

	testing::internal::CaptureStdout();
	__dump_difference((const char*)&x, (const char*)&y, &__bar_info, nullptr);
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "equal strings must compare equal";

	y.e[0] = b;
	y.s = "other";
	y.f[0].i[0] = 9;
	y.f[0].f = 3.0f;
	testing::internal::CaptureStdout();
	__dump_difference((const char*)&x, (const char*)&y, &__bar_info, "obj");
	EXPECT_EQ(testing::internal::GetCapturedStdout(),
		"I/UTL: obj.e is not equal\n"
		"I/UTL: obj.s is not equal\n"
		"I/UTL: obj.f.i: 1 != 9\n"
		"I/UTL: obj.f.f: 1.500000 != 3.000000\n");
}

TEST(Typeinfo, StaticInitCodeForPlainFields)
{
	foo value{{7, 8}, 0.25f};
	testing::internal::CaptureStdout();
	__print_static_init_code((const char*)&value, &__foo_info);
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "{ .i = 7, .f = 0.250000}");
}

TEST(TypeinfoDeathTest, StaticInitCodeRejectsOtherKinds)
{
	bar value{};
	// The failed-assertion alert, with its request line.
	EXPECT_DEATH((skv_test::show_alerts_on_stderr(), __print_static_init_code((const char*)&value, &__bar_info)),
		"Unhandled type.*Please report this to Orrinth");
}

namespace {
struct scalars
{
	uint32_t u;
	uint64_t w;
	char c;
	unsigned char b;
	double d;
};
struct holder
{
	int32_t n;
	scalars s;
};
const fieldinfo_t scalars_fields[] = {TYPEINFO_FIELD(scalars, u), TYPEINFO_FIELD(scalars, w),
	TYPEINFO_FIELD(scalars, c), TYPEINFO_FIELD(scalars, b), TYPEINFO_FIELD(scalars, d), {}};
const typeinfo_t scalars_info = {"scalars", sizeof(scalars), 5, scalars_fields, 0, nullptr};
const fieldinfo_t holder_fields[] = {
	fieldinfo_t{"n", TI_XINT, offsetof(holder, n), 4, 0, &__xint_info, INT_MIN, INT_MAX, FLT_MIN, FLT_MAX, nullptr},
	fieldinfo_t{"s", TI_STRUCT, offsetof(holder, s), sizeof(scalars), 0, &scalars_info, INT_MIN, INT_MAX, FLT_MIN,
		FLT_MAX, nullptr},
	{}};
const typeinfo_t holder_info = {"holder", sizeof(holder), 2, holder_fields, 0, nullptr};
} // namespace

// The scalar kinds the self-test types lack: each has its own value line and difference line,
// and a "." continues into a nested structure that is not an array.
TEST(Typeinfo, EveryScalarKindDumpsAndComparesInItsOwnForm)
{
	EXPECT_EQ(offset_from_path(&holder_info, "s.d"), offsetof(holder, s) + offsetof(scalars, d));
	EXPECT_EQ(fieldinfo_from_path(&holder_info, "s.c"), &scalars_fields[2]);
	EXPECT_EQ(dim_from_path(&holder_info, "s"), 0);

	scalars x{4000000000u, 12345678901ull, 'A', 200, 0.25};
	testing::internal::CaptureStdout();
	dump_data(&scalars_info, &x);
	EXPECT_EQ(testing::internal::GetCapturedStdout(),
		"struct scalars { // sizeof(scalars) == 32\n"
		"  xuin u = 4000000000; // offset: 0\n"
		"  xu64 w = 12345678901; // offset: 8\n"
		"  xchr c = 65; // offset: 16\n"
		"  xbyt b = 200; // offset: 17\n"
		"  xdob d = 0.250000; // offset: 24\n"
		"};\n");

	scalars y{1, 2, 'B', 7, 0.5};
	testing::internal::CaptureStdout();
	__dump_difference((const char*)&x, (const char*)&y, &scalars_info, nullptr);
	EXPECT_EQ(testing::internal::GetCapturedStdout(),
		"I/UTL: u: 4000000000 != 1\n"
		"I/UTL: w: 12345678901 != 2\n"
		"I/UTL: c: 65 != 66\n"
		"I/UTL: b: 200 != 7\n"
		"I/UTL: d: 0.250000 != 0.500000\n");
}
