#pragma once
// Base64 with the standard alphabet and padding, and the URL-safe form without padding.
#include <string>
#include <string_view>
#include <vector>

extern const std::string base64_chars;

std::string base64_encode(const unsigned char* data, unsigned int length);
std::string base64_encode(const std::string& data);
std::string base64_url_encode(const std::vector<unsigned char>& data);
// Appends the decoded bytes to out. Decoding stops quietly at the first "=" or at
// any character outside the alphabet; what came before stays appended.
void base64_decode(const std::string_view& text, std::vector<char>& out);
