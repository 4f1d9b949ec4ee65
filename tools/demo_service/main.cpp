// The local demo service: every web service the installer needs, on 127.0.0.1, until SIGINT or
// SIGTERM. Options: --port=N (exactly that port; 0: any free one; default: the fixed demo port,
// or any free one when that is taken), --port_file=PATH (the port is written there once the
// service listens), --sign_in_delay=SECONDS.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "fakes/demo_service.h"

int main(int argc, char** argv)
{
	int port = skv_fake::k_demo_default_port;
	bool any_port_if_taken = true;
	int delay = 2;
	std::string port_file;
	for (int i = 1; i < argc; ++i)
	{
		const std::string a = argv[i];
		if (a.rfind("--port=", 0) == 0)
		{
			port = std::atoi(a.c_str() + 7);
			any_port_if_taken = false;
		}
		else if (a.rfind("--port_file=", 0) == 0)
			port_file = a.substr(12);
		else if (a.rfind("--sign_in_delay=", 0) == 0)
			delay = std::atoi(a.c_str() + 16);
		else
		{
			std::fprintf(stderr, "usage: %s [--port=N] [--port_file=PATH] [--sign_in_delay=SECONDS]\n", argv[0]);
			return 2;
		}
	}

	// Block the stop signals before the server's threads start, so only sigwait sees them.
	sigset_t stop;
	sigemptyset(&stop);
	sigaddset(&stop, SIGINT);
	sigaddset(&stop, SIGTERM);
	pthread_sigmask(SIG_BLOCK, &stop, nullptr);

	try
	{
		skv_fake::demo_service service(port, delay, any_port_if_taken);
		if (service.port() != port && port != 0)
			std::printf("demo service: port %d is taken; on port %d a sign-in stored by an earlier run is not "
						"accepted\n",
				port, service.port());
		if (!port_file.empty())
		{
			// Written whole under another name, then renamed: a reader never sees half a number.
			const std::string tmp = port_file + ".part";
			std::ofstream(tmp) << service.port() << "\n";
			if (std::rename(tmp.c_str(), port_file.c_str()) != 0)
			{
				std::fprintf(stderr, "demo service: cannot write %s\n", port_file.c_str());
				return 1;
			}
		}
		std::printf("demo service on %s\n", service.base_url().c_str());
		std::fflush(stdout);
		int sig = 0;
		sigwait(&stop, &sig);
		std::printf("demo service: stopping (%s), %d analytics posts dropped\n", strsignal(sig), service.analytics_posts());
	}
	catch (const std::exception& e)
	{
		std::fprintf(stderr, "demo service: %s\n", e.what());
		return 1;
	}
	return 0;
}
