#pragma once
// Releases made at test time; shared with the demo service.
#include "fakes/install_release.h"

namespace skv_test {
using skv_fake::install_release;
using skv_fake::k_hash_a;
using skv_fake::k_hash_b;
using skv_fake::k_release_server_list_path;
using skv_fake::make_zip;
using skv_fake::md5_hex;
using skv_fake::release_file;
using skv_fake::tile_folder_name;
using skv_fake::zip_member;
} // namespace skv_test
