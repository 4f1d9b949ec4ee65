#pragma once
// The local web server that receives the sign-in's redirect on the loopback interface: one
// listener on a fixed port (8086 or "--web_server_port") when it is free and one on a port the
// system chooses, which the sign-in uses. Each is served by an event loop on a thread of its own,
// one request a connection. The loop answers every request itself but the waiting sign-in's
// redirect (the one with its state), which waits, suspended, for the main thread without holding
// the loop. Any local program can connect, so every connection has limits: the tunable
// "websrv/request_deadline_sec" (3) to send its request, 16 KiB for its head, the tunable
// "websrv/handover_deadline_sec" (30) for the main thread's answer to a handed-over redirect, a
// few such redirects at once, and each listener a number of connections at once (a share of the
// process's descriptors, at most 2048); past that, newcomers wait in the listen backlog.
#include <cstdint>
#include <string>

// The sign-in that waits for the redirect. Called on the main thread.
class yq_oauth2_code_receiver
{
public:
	virtual ~yq_oauth2_code_receiver() = default;
	// Whether the state is the one this sign-in sent. The server asks first and hands over only a
	// redirect that carries it; any other is answered 400 and ends nothing.
	virtual bool is_own_state(const std::string& state) const = 0;
	// The redirect carried a code and this sign-in's state.
	virtual void receive_oauth2_code(std::string code, std::string state) = 0;
	// The redirect carried this sign-in's state but no code (the service refused, or the user
	// cancelled).
	virtual void receive_oauth2_code_error() = 0;
};

constexpr uint16_t k_web_server_default_port = 8086;

// Starts both listeners once; returns when both accept connections. Later calls do nothing.
void yq_web_server_start();
// The system-chosen port; 0 before the start.
uint16_t yq_web_server_get_dynamic_port();
// The fixed listener's port; 0 when it could not be bound or before the start.
uint16_t yq_web_server_get_fixed_port();
bool yq_web_server_inited();
// Stops both listeners, shuts their connections and waits for their threads; part of the orderly
// shutdown, which no client can hold.
void yq_web_server_stop();

// Puts the receiver into the one slot, replacing any other; no state is waited for until the
// receiver names it.
void register_ident_oauth2_code_receiver(yq_oauth2_code_receiver* receiver);
// Empties the slot, whichever receiver is in it, and forgets the state: a sign-in's owner ends the
// old sign-in before it starts the next.
void unregister_ident_oauth2_code_receiver(yq_oauth2_code_receiver* receiver);
// The state the receiver in the slot sent and waits for (empty: none). The listeners hand the main
// thread only a redirect that carries it; they answer any other at once.
void set_ident_oauth2_waiting_state(const std::string& state);

// The only origin whose pages may call the server (its answers name it in
// Access-Control-Allow-Origin); by default the identity service's.
void yq_web_server_set_allowed_origin(const std::string& origin);
std::string yq_web_server_allowed_origin();

// Tests: stops the server if it runs and forgets that it was started.
void yq_web_server_reset_for_tests();
