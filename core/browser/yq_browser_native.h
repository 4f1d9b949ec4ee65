#pragma once
// The embedded web view's native libraries, loaded at start-up for the sign-in page.

// False when the web view cannot be used; the sign-in is then unavailable.
bool yq_browser_native_load_webkit();
