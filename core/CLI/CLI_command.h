#pragma once
// Running console commands, the factories that build them, and the per-session queue
// that runs them one after another, frame by frame.
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/CLI/CLI_base.h"
#include "core/CLI/CLI_pipes.h"

// Words joined by separator; an empty range gives "".
template <typename It> std::string join_strings(It first, It last, const std::string& separator)
{
	std::string out;
	for (It it = first; it != last; ++it)
	{
		if (it != first)
			out += separator;
		out += *it;
	}
	return out;
}

class CLI_command
{
public:
	// eCheckPaused: get_sim_time_elapsed reports a failed test when a scripted run
	// leaves the sim paused.
	enum eFailIfPaused : int32_t
	{
		eCheckPaused = 0,
		eIgnorePaused = 1,
	};
	static constexpr double k_not_started = -9e9;

	CLI_command(CLI_output_pipe* pipe, std::string text, eFailIfPaused mode = eIgnorePaused);
	CLI_command(CLI_output_pipe* pipe, const std::vector<std::string>& words, eFailIfPaused mode = eIgnorePaused);
	CLI_command(const CLI_command&) = delete;
	CLI_command& operator=(const CLI_command&) = delete;
	virtual ~CLI_command() = default;

	virtual void per_frame() {}
	// True once the command has finished.
	virtual bool retire() = 0;

	void started();
	void stopped();
	double get_sim_time_elapsed();
	double get_real_time_elapsed() const;

	void report_test_failure(const std::string& expected, const std::string& found, double seconds);
	void report_test_success(const std::string& expected, const std::string& found, double seconds);
	void report_test_result(const std::string& expected, const std::string& found, bool ok, double seconds);

	std::string text;
	int32_t src_line = 0;
	std::string src_file;
	CLI_output_pipe* pipe;
	eFailIfPaused fail_if_paused;
	double start_sim_time = k_not_started;
	double start_wall_time = k_not_started;
};

// Prints the command text, then reports through the test-result report.
void CLI_report_test_result(CLI_output_pipe* pipe, const CLI_command& command, const std::string& expected,
	const std::string& found, bool ok, double seconds);

using CLI_command_list_t = std::vector<std::unique_ptr<CLI_command>>;

class CLI_command_factory
{
public:
	virtual ~CLI_command_factory() = default;
	virtual CLI_command_list_t build(CLI_output_pipe* pipe, const std::vector<std::string>& words) = 0;
};

// Runs fn(pipe, words) once in its first frame.
template <typename F> class CLI_callable_command : public CLI_command
{
public:
	CLI_callable_command(CLI_output_pipe* pipe, std::vector<std::string> words, F fn)
		: CLI_command(pipe, words), m_words(std::move(words)), m_fn(std::move(fn))
	{
	}
	void per_frame() override { m_fn(pipe, m_words); }
	bool retire() override { return true; }

private:
	std::vector<std::string> m_words;
	F m_fn;
};

template <typename F> class CLI_callable_command_factory : public CLI_command_factory
{
public:
	explicit CLI_callable_command_factory(F fn) : m_fn(std::move(fn)) {}
	CLI_command_list_t build(CLI_output_pipe* pipe, const std::vector<std::string>& words) override
	{
		CLI_command_list_t out;
		out.push_back(std::make_unique<CLI_callable_command<F>>(pipe, words, m_fn));
		return out;
	}

private:
	F m_fn;
};

class CLI_legacy_command : public CLI_command
{
public:
	CLI_legacy_command(CLI_output_pipe* pipe, std::vector<std::string> words, void (*fn)())
		: CLI_command(pipe, words), m_words(std::move(words)), m_fn(fn)
	{
	}
	void per_frame() override { m_fn(); }
	bool retire() override { return true; }

private:
	std::vector<std::string> m_words;
	void (*m_fn)();
};

class CLI_legacy_command_factory : public CLI_command_factory
{
public:
	explicit CLI_legacy_command_factory(void (*fn)()) : m_fn(fn) {}
	CLI_command_list_t build(CLI_output_pipe* pipe, const std::vector<std::string>& words) override
	{
		CLI_command_list_t out;
		out.push_back(std::make_unique<CLI_legacy_command>(pipe, words, m_fn));
		return out;
	}

private:
	void (*m_fn)();
};

// Builds one T from (pipe, words).
template <typename T> class CLI_simple_factory : public CLI_command_factory
{
public:
	CLI_command_list_t build(CLI_output_pipe* pipe, const std::vector<std::string>& words) override
	{
		CLI_command_list_t out;
		out.push_back(std::make_unique<T>(pipe, words));
		return out;
	}
};

// "wait <float:seconds>" (real time) and "wait <float:seconds> sim_time".
class cli_wait : public CLI_command
{
public:
	cli_wait(CLI_output_pipe* pipe, const std::vector<std::string>& words);
	void per_frame() override;
	bool retire() override;

	double duration;
	double wall_start = -1.0;
	bool real_time = true;
};

// Starts work in its first frame and finishes when the work is done.
class cli_blocking_command : public CLI_command
{
public:
	using CLI_command::CLI_command;
	void per_frame() override;
	bool retire() override;
	virtual void begin_work() = 0;
	virtual bool is_work_done() = 0;
	virtual void finally() {}

private:
	bool m_started = false;
};

// "echo <string>"
void cli_echo(CLI_output_pipe* pipe, const std::vector<std::string>& words);

// A command registration at namespace scope: registers when the console starts, or at
// once when constructed after that.
template <typename F> class CLI_register_helper : public CLI_register_base
{
public:
	CLI_register_helper(std::string tmpl, std::string help, F fn)
		: m_template(std::move(tmpl)), m_help(std::move(help)), m_fn(std::move(fn))
	{
		if (s_globals_registered)
			do_register();
	}
	void do_register() override
	{
		CLI_register_command(m_template, new CLI_callable_command_factory<F>(m_fn), m_help);
	}

private:
	std::string m_template;
	std::string m_help;
	F m_fn;
};

class CLI_execution_queue
{
public:
	struct command_to_reify
	{
		CLI_command_factory* factory;
		std::vector<std::string> words;
		CLI_output_pipe* pipe;
		std::string file;
		int32_t line;
	};

	CLI_execution_queue() = default;
	CLI_execution_queue(const CLI_execution_queue&) = delete;
	CLI_execution_queue& operator=(const CLI_execution_queue&) = delete;

	void enqueue(CLI_command_factory* factory, CLI_output_pipe* pipe, const std::vector<std::string>& words,
		const char* file, int line);
	void enqueue_front(std::unique_ptr<CLI_command> command);
	CLI_command* front();
	// Builds queued lines into commands only when nothing is ready, so a command's
	// constructor sees what the commands before it left behind.
	void reify_next_command_as_needed();
	void pop_delete_front();
	// Removes and deletes the given ready command; false when it is not in the queue.
	bool erase(CLI_command* command);
	bool empty() const { return m_ready.empty() && m_pending.empty(); }
	// Drops commands from the front until one whose text starts with one of prefixes.
	void skip_ahead_until(const std::vector<std::string>& prefixes);

	size_t ready_count() const { return m_ready.size(); }
	size_t pending_count() const { return m_pending.size(); }

private:
	std::list<std::unique_ptr<CLI_command>> m_ready;
	std::list<command_to_reify> m_pending;
};

// Runs a queue of commands: the front command once per frame until it retires, and as
// many commands in one frame as finish at once.
class CLI_execution_context : public CLI_object
{
public:
	CLI_execution_context() = default;
	~CLI_execution_context() override;

	void queue_command(CLI_command_factory* factory, CLI_output_pipe* pipe, const std::vector<std::string>& words,
		const char* file, int line);
	// Takes effect at the start of the next frame: drop queued commands up to the next
	// one that starts with one of prefixes, running the injected commands first.
	void skip_ahead_until(const std::vector<std::string>& prefixes, CLI_command_list_t commands);
	void skip_ahead_until(const std::vector<std::string>& prefixes, std::unique_ptr<CLI_command> command);
	void per_frame() override;

	// True while commands are queued or running.
	bool busy() const { return !m_queue.empty(); }
	CLI_execution_queue& queue() { return m_queue; }

	std::vector<std::string> skip_prefixes;
	CLI_command_list_t commands_to_inject;

private:
	CLI_execution_queue m_queue;
	CLI_command* m_current = nullptr;
	bool m_in_per_frame = false;
};
