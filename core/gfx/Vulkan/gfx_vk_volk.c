/* The meta-loader's implementation, built with this library's platform settings. */
#include <volk.c>
