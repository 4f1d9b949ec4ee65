#include "core/files/err_code.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <curl/curl.h>

#include "core/files/translate.h"

TEST(ErrCode, Encoding)
{
	err_code_t zip(err_domain_zip, -102, "a.zip");
	EXPECT_EQ(static_cast<uint32_t>(zip.code), 0x5FFFFF9Au);
	EXPECT_EQ(zip.domain(), 5u);
	EXPECT_EQ(zip.number(), -102);
	EXPECT_FALSE(zip.ok());

	err_code_t big(err_domain_own, 200041);
	EXPECT_EQ(big.domain(), 7u);
	EXPECT_EQ(big.number(), 200041);

	err_code_t auth(err_domain_auth, 9);
	EXPECT_EQ(static_cast<uint32_t>(auth.code), 0x80000009u);
	EXPECT_EQ(auth.domain(), 8u);  // top bit set: the domain is read unsigned
	EXPECT_EQ(auth.number(), 9);

	// A library result of 0 wraps to success whatever the domain, and the detail is dropped.
	err_code_t zero(err_domain_zip, 0, "ignored");
	EXPECT_TRUE(zero.ok());
	EXPECT_EQ(zero.code, 0);
	EXPECT_TRUE(zero.detail.empty());
	// Only a number of 0 is success: a non-zero result whose low 28 bits are 0 is still a failure.
	err_code_t masked(err_domain_7z, static_cast<int>(0x80000000u));
	EXPECT_FALSE(masked.ok());
	EXPECT_EQ(error_str_(masked), "Error 6:0");

	EXPECT_EQ(err_code_t::from_code(0x40000011u, "d"), err_code_t(err_domain_errno, EEXIST));
	// Equality and success ignore the detail.
	EXPECT_EQ(err_code_t(err_domain_errno, 2, "x"), err_code_t(err_domain_errno, 2, "y"));
	err_code_t ok_with_detail;
	ok_with_detail.detail = "note";
	EXPECT_TRUE(ok_with_detail.ok());
}

TEST(ErrCode, Texts)
{
	struct Case { uint32_t code; const char* text; } cases[] = {
		{0x40000002u, "No such file or directory"},
		{0x4000000Du, "Permission denied. Perhaps you do not have access to a directory or file system"},
		{0x5FFFFF9Au, "zlib Param error"},
		{0x5FFFFF9Bu, "Error 5:-101"},
		{0x60004001u, "7-Zip unimplemented operation"},
		{0x70004E21u, "Unable to open a .zip file. It may be missing or damaged"},
		{0x70004E2Du, "Error 7:20013"},
		{0x70030D69u, "Unexpected nonce value received"},
		{0x80000007u, "The authentication server could not be reached"},
		{0x80000001u, "Error 8:1"},
		{0x30000001u, "Error 3:1"},
		{0x20000194u, "HTTP Error 404 (File Not Found)"},
		{0x200001A2u, "HTTP Error 418 ()"},
	};
	for (const auto& c : cases)
		EXPECT_EQ(error_str_(err_code_t::from_code(c.code)), c.text) << std::hex << c.code;
}

TEST(ErrCode, ErrnoWithoutRowUsesSystemText)
{
	err_code_t e(err_domain_errno, 15, "/some/path");
	std::string expect = std::string("System error 15 (") + std::strerror(15) + ")";
	EXPECT_EQ(error_str_(e), expect);
	EXPECT_EQ(error_str(e), expect + " : /some/path");
	// libc's text for a number it does not know, as strerror gives it.
	EXPECT_EQ(error_str_(err_code_t(err_domain_errno, 9999)), "System error 9999 (Unknown error 9999)");
}

// The number fallback and libc's text stay English whatever the language; the rest is
// translated.
TEST(ErrCode, FallbacksAreNotTranslated)
{
	UTL_translate_load(lang_german);
	EXPECT_EQ(error_str_(err_code_t::from_code(0x70004E2Du)), "Error 7:20013");
	EXPECT_EQ(error_str_(err_code_t::from_code(0x30000001u)), "Error 3:1");
	EXPECT_EQ(error_str_(err_code_t(err_domain_errno, 9999)), "Systemfehler 9999 (Unknown error 9999)");
	EXPECT_EQ(error_str_(err_code_t(err_domain_errno, 2)), "Datei oder Ordner nicht gefunden");
	UTL_translate_clear();
}

TEST(ErrCode, CurlUsesLibraryText)
{
	err_code_t e(err_domain_curl, CURLE_COULDNT_RESOLVE_HOST);
	EXPECT_EQ(error_str_(e), curl_easy_strerror(CURLE_COULDNT_RESOLVE_HOST));
}

TEST(ErrCode, DetailAndSuccess)
{
	EXPECT_EQ(error_str(err_code_ok), "");
	EXPECT_EQ(error_str_(err_code_ok), "");
	err_code_t ok_with_detail;
	ok_with_detail.detail = "note";
	EXPECT_EQ(error_str(ok_with_detail), " : note");
	EXPECT_EQ(error_str(err_code_t(err_domain_errno, 2, "/tmp/x")), "No such file or directory : /tmp/x");
	// Every failure has some text.
	for (uint32_t d = 0; d < 16; ++d)
		EXPECT_FALSE(error_str(err_code_t(d, 123456)).empty()) << d;
}

TEST(ErrCode, MakeErrno)
{
	errno = 0;
	err_code_t ok = make_errno("dropped");
	EXPECT_TRUE(ok.ok());
	EXPECT_TRUE(ok.detail.empty());
	errno = ENOENT;
	err_code_t e = make_errno("/nope");
	EXPECT_EQ(static_cast<uint32_t>(e.code), 0x40000002u);
	EXPECT_EQ(e.detail, "/nope");
}
