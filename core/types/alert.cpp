/*
 * Takes an alert from whichever thread raised it to the place where it is shown, and ends the
 * process for modes 4 and 5. Off the main thread, __MACIBM_alert logs the texts and hands them
 * over, or aborts at once for mode 5. On the main thread the sink comes first, then the
 * framework's dialog if the run is not scripted, then the framed block. The hooks are optional,
 * and end_if_fatal runs after the alert was shown.
 */
#include "core/types/alert.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <utility>

#include "core/types/UTL_cmdline.h"
#include "core/types/assert.h"
#include "core/types/hl_string.h"
#include "core/types/log.h"

namespace {

MACIBM_alert_sink s_sink;
MACIBM_alert_framework s_framework;
// Read without a lock on whichever thread raises an alert, so it has to be installed before a
// second thread can do so.
MACIBM_alert_threads s_threads;

void log_texts(const char* prefix, const std::string* const (&texts)[4], const char* file, int line)
{
	for (const std::string* t : texts)
		skyvane_log_write(LOG_ERROR, "SYS", "%s%s", prefix, t->c_str());
	skyvane_log_write(LOG_ERROR, "SYS", "%s%s:%d", prefix, file, line);
	skyvane_log_flush();
}

void framed_line(const std::string& text)
{
	skyvane_log_write(LOG_ERROR, "SYS", "%s", text.c_str());
	std::printf("E/%s: %s\n", "SYS", text.c_str());
}

// The boxed block scripted runs get instead of a dialog; also the stand-in while no GUI exists.
void framed_block(const std::string* const (&texts)[4], const char* file, int line)
{
	std::vector<std::string> lines;
	for (const std::string* t : texts)
		lines.push_back(*t);
	lines.push_back(std::string(strip_to_file(file)) + ":" + std::to_string(line));
	MACIBM_print_framed(lines);
}

}  // namespace

void MACIBM_print_framed(const std::vector<std::string>& lines)
{
	const std::string frame = "+" + std::string(79, '-');
	framed_line(frame);
	for (const std::string& l : lines)
		framed_line("| " + l);
	framed_line(frame);
	// Needed before a fatal end, because _exit does not write out buffered output.
	std::fflush(stdout);
	skyvane_log_flush();
}

namespace {

// Parks a worker after a quitting alert; the main thread ends the process when it reports it.
[[noreturn]] void park_forever()
{
	if (s_threads.park)
		s_threads.park();
	// pause returns whenever a signal handler has run, hence the loop.
	for (;;)
		pause();
}

// Modes 4 and 5 end the program: the run failed, and whoever started it must see that.
void end_if_fatal(MACIBM_alert_mode_t mode)
{
	if (mode != 4 && mode != 5)
		return;
	const int type = mode == 5 ? 1 : 0;
	// If die is missing or returns, the lines below still end the process: mode 5 becomes type 1
	// and aborts, mode 4 becomes type 0 and exits with status 1.
	if (s_framework.die)
		s_framework.die(type);
	if (type == 1)
		std::abort();
	_exit(1);
}

}  // namespace

MACIBM_alert_sink MACIBM_set_alert_sink(MACIBM_alert_sink sink)
{
	MACIBM_alert_sink old = std::move(s_sink);
	s_sink = std::move(sink);
	return old;
}

MACIBM_alert_framework MACIBM_set_alert_framework(MACIBM_alert_framework framework)
{
	return std::exchange(s_framework, framework);
}

MACIBM_alert_threads MACIBM_set_alert_threads(MACIBM_alert_threads threads)
{
	return std::exchange(s_threads, threads);
}

void __MACIBM_alert(const std::string& text1, const std::string& text2, const std::string& text3,
	const std::string& text4, MACIBM_alert_mode_t mode, const char* file, int line)
{
	// A std::string cannot be built from a null pointer, and file is turned into one further down.
	if (!file)
		file = "";
	const std::string* const texts[4] = {&text1, &text2, &text3, &text4};

	if (s_threads.off_main_thread && s_threads.off_main_thread())
	{
		if (mode == 5)
		{
			log_texts("THREAD FATAL ASSERT: ", texts, file, line);
			std::abort();
		}
		log_texts("MACIBM_alert: ", texts, file, line);
		if (s_threads.send_to_main)
			s_threads.send_to_main(exce_class(text1, text2, text3, text4, file, line, mode));
		if (mode == 4)
			park_forever();
		return;
	}

	const bool scripted = cmdline.no_alerts(mode == 2 || mode == 3 ? 9 : 10);
	// In a scripted run without a sink, framed_block writes the texts to the log itself.
	if (!scripted)
		log_texts("MACIBM_alert: ", texts, file, line);

	if (s_sink || (!scripted && s_framework.show))
	{
		MACIBM_alert_record record;
		record.mode = mode;
		for (int i = 0; i < 4; ++i)
			record.text[i] = *texts[i];
		record.file = file;
		record.line = line;
		if (s_sink)
		{
			MACIBM_alert_sink sink = s_sink;  // the sink may replace itself
			sink(record);
		}
		else
			s_framework.show(record);
		end_if_fatal(mode);
		return;
	}

	framed_block(texts, file, line);
	end_if_fatal(mode);
}
