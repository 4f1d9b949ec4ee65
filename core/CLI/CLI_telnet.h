#pragma once
// The telnet console on TCP port 49000. For now the server is a console object that
// accepts nobody; connections and sessions build on the pipe and context types.
#include <set>

#include "core/CLI/CLI_base.h"

class CLI_telnet_connection;

class CLI_telnet_server : public CLI_object
{
public:
	CLI_telnet_server() = default;
	~CLI_telnet_server() override = default;
	void per_frame() override {}
};

// Every live telnet connection.
extern std::set<CLI_telnet_connection*> s_connections;
