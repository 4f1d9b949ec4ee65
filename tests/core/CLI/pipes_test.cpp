/*
 * Checks what each output pipe does with the same few calls: print, replace_line, ding and flush.
 * The telnet and file pipes convert line ends to CR LF, while the memory, descriptor and stdout
 * pipes pass text on unchanged. Results are read back from the pipe's own buffer, from captured
 * standard output, or from files in a temporary folder.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "core/CLI/CLI_pipes.h"
#include "kit/temp_dir.h"

namespace {

TEST(CLIPipes, TelnetQueuesCrLfBackspacesAndBell)
{
	CLI_telnet_output t;
	EXPECT_EQ(t.print("a\nb"), 3); // length before the conversion
	EXPECT_EQ(t.outgoing(), "a\r\nb");
	t.outgoing().clear();
	// An existing CR LF stays a single one, and a carriage return without a newline is dropped, so
	// "y\rz" becomes "yz".
	t.print("%s|%d", "x\r\ny\rz", 7);
	EXPECT_EQ(t.outgoing(), "x\r\nyz|7");

	t.outgoing().clear();
	t.replace_line("", "new");
	EXPECT_EQ(t.outgoing(), "new");
	t.outgoing().clear();
	t.replace_line("abc", "");
	EXPECT_EQ(t.outgoing(), "\b\b\b   \b\b\b");
	t.outgoing().clear();
	// The old text is wiped with backspaces, blanks and backspaces again, two of each for "ab",
	// before the new text is sent.
	t.replace_line("ab", "xyz");
	EXPECT_EQ(t.outgoing(), "\b\b  \b\bxyz");

	t.outgoing().clear();
	t.ding();
	t.flush();
	EXPECT_EQ(t.outgoing(), std::string(1, '\a'));
}

TEST(CLIPipes, MemoryPipeSkipsOnlyTheStartLineFormat)
{
	CLI_output_mem m;
	EXPECT_EQ(m.print("Executing:     %s\n", "echo a"), 0);
	// The skip depends on the format string, not on the resulting text: the same line printed
	// through "%s" is stored, all 22 characters of it.
	EXPECT_EQ(m.print("%s", "Executing:     echo a\n"), 22);
	m.print("n=%d\r\n", 5);
	EXPECT_EQ(m.str(), "Executing:     echo a\nn=5\r\n"); // stored unconverted
}

TEST(CLIPipes, CprintFormatsThroughTheContextPipe)
{
	CLI_output_mem m;
	// The context comes as a void pointer, so the function fits a plain printf-like callback.
	int (*printer)(void*, const char*, ...) = &CLI_output_pipe::cprint;
	EXPECT_EQ(printer(&m, "%s-%d", "tex", 3), 5);
	EXPECT_EQ(m.str(), "tex-3");
}

TEST(CLIPipes, FdPipeWritesUnchangedToADuplicate)
{
	int fds[2];
	ASSERT_EQ(pipe(fds), 0);
	{
		CLI_fd_output_pipe p(fds[1]);
		EXPECT_EQ(p.print("a\nb%d", 1), 4);
		p.ding();
		// Neither the bell nor the line replacement writes to the descriptor; the reader gets the
		// printed text alone.
		p.replace_line("x", "y");
		p.flush();
	}
	close(fds[1]); // the pipe closed its own duplicate, so the reader sees the end
	char buf[32] = {};
	ssize_t n = read(fds[0], buf, sizeof buf);
	close(fds[0]);
	EXPECT_EQ(std::string(buf, n > 0 ? (size_t)n : 0), "a\nb1");
}

TEST(CLIPipes, StdoutPipeWritesToStandardOutputAndLeavesItOpen)
{
	testing::internal::CaptureStdout();
	{
		CLI_stdout_pipe p;
		p.print("a\nb");
		p.ding();
	}
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "a\nb");
	EXPECT_NE(fcntl(fileno(stdout), F_GETFD), -1);
	EXPECT_GE(std::fprintf(stdout, "%s", ""), 0);
}

TEST(CLIPipes, FileOutputAppendsToResultsFileWithCrLf)
{
	skv_test::temp_dir dir;
	dir.write("run1.results", "old\r\n");
	CLI_file_output f;
	testing::internal::CaptureStdout();
	f.print("before\n"); // no results file yet: stdout and transcript only
	// The pipe adds ".results" to the name, and the file's old contents are kept.
	f.set_output_file(dir / "run1");
	EXPECT_TRUE(f.file_ok());
	EXPECT_EQ(f.print("x\r\ny"), 4);
	f.print("x\ry\n");
	f.set_output_file(dir / "run2");
	f.print("second");
	std::fflush(stdout);
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "before\r\nx\r\nyxy\r\nsecond");
	EXPECT_EQ(dir.read("run1.results"), "old\r\nx\r\nyxy\r\n");
	EXPECT_EQ(dir.read("run2.results"), "second");
	// The transcript runs on across the change of file and includes what was printed before the
	// first one.
	EXPECT_EQ(f.transcript(), "before\r\nx\r\nyxy\r\nsecond");
}

TEST(CLIPipes, FileOutputSurvivesAnUnopenableFile)
{
	skv_test::temp_dir dir;
	CLI_file_output f;
	// The folder does not exist, so opening fails; output still reaches stdout and the transcript.
	f.set_output_file(dir / "missing/folder/run");
	EXPECT_FALSE(f.file_ok());
	testing::internal::CaptureStdout();
	f.print("still here\n");
	f.flush();
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "still here\r\n");
	EXPECT_EQ(f.transcript(), "still here\r\n");
}

TEST(CLIPipes, FileOutputTranscriptKeepsOnlyTheChangedTail)
{
	struct step
	{
		const char* old_line;
		const char* new_line;
		const char* appended;
	};
	// Only the text after the common start is appended: "abc" to "abd" adds "d", and a shortened
	// line adds nothing.
	const step steps[] = {{"abc", "abd", "d"}, {"abc", "ab", ""}, {"ab", "abc", "c"}, {"", "new", "new"}, {"x", "x", ""}};
	for (const step& s : steps)
	{
		CLI_file_output f;
		f.replace_line(s.old_line, s.new_line);
		EXPECT_EQ(f.transcript(), s.appended) << s.old_line << " -> " << s.new_line;
	}
}

} // namespace
