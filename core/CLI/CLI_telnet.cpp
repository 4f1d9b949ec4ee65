#include "core/CLI/CLI_telnet.h"

std::set<CLI_telnet_connection*> s_connections;
