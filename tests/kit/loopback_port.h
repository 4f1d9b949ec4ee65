#pragma once

namespace skv_test {

// A port on 127.0.0.1 that was free a moment ago: nothing listens there, so connections are
// refused, and a server may take it. 0 when none could be had.
int unused_loopback_port();

} // namespace skv_test
