#pragma once
// The loopback HTTP(S) server the tests script; shared with the demo service.
#include "fakes/http_server.h"

namespace skv_test {
using skv_fake::http_test_server;
using skv_fake::make_test_certificate;
using skv_fake::recorded_request;
using skv_fake::test_certificate;
} // namespace skv_test
