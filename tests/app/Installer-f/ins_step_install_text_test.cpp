// The install step's progress, progress line and message from the engine's figures.
#include <gtest/gtest.h>

#include "app/Installer-f/ins_step_install.h"
#include "core/files/translate.h"

namespace {

// Starts the message when no server has a usable rate, each being at -1. With A and B both backing
// off, a paragraph for each server follows it; with a file waiting for a retry and A alone at -1,
// it is the whole message.
const char* const k_text_offline = "Unable to download. Please check your internet connection.\n"
								   "The installer will try to download again shortly.\n"
								   "Press the Back button to cancel installation.";

// Progress comes from the sizes when a total is known: 250 of 1000 gives 0.25 although the figures
// also carry 0.3. With a total of 0 the carried fraction counts instead, but a file index of -1
// forces 0 and an index of 12 out of 10 forces 1.
TEST(InstallStepText, FromEngineFigures)
{
	struct Case
	{
		const char* what;
		// In order: file index, file count, progress fraction, file name, the rate of each server,
		// size done, total size, and files waiting for a retry. A rate of -1 marks a server that
		// backs off, 0 one still being contacted.
		any_run_install_figures f;
		float progress;
		// Empty while files wait for a retry; the finishing text needs the index to have reached
		// the count with none waiting.
		const char* progress_text;
		// The time is the remaining size over the summed rates: (1000 - 250) / 150 gives 5
		// seconds. B at -1 adds nothing to that sum but still counts among the 2 servers, and a
		// sum of 0 is shown as 0 seconds.
		std::string message;
	} cases[] = {
		{"disc: no rates", {3, 10, 0.3f, "a/b.dat", {}, 0, 0, 0}, 0.3f, "Installing: a/b.dat",
			"Installing files from DVD."},
		{"every source backs off", {3, 10, 0.3f, "a/b.dat", {{"A", -1}, {"B", -1}}, 10, 100, 0}, 0.1f,
			"Installing: a/b.dat",
			std::string(k_text_offline) + "\n\nUnable to download from server A.\n\nUnable to download from server B."},
		{"retrying, plural", {10, 10, 0, "", {{"A", 100}}, 50, 100, 2}, 0.5f, "",
			"Retrying files due to network errors, this may take up to 10 minutes (2 files remaining)..."},
		{"retrying, singular", {10, 10, 0, "", {{"A", 100}}, 50, 100, 1}, 0.5f, "",
			"Retrying files due to network errors, this may take up to 10 minutes (1 file remaining)..."},
		{"retrying while offline", {10, 10, 0, "", {{"A", -1}}, 50, 100, 1}, 0.5f, "", k_text_offline},
		{"last file", {10, 10, 0, "", {{"A", 100}}, 100, 100, 0}, 1.0f, "Finishing up...",
			"About 0 seconds left in the install, downloading at 100 kilobytes/second from 1 download server."
			"\n\nDownloading at 100 kilobytes/second from A."},
		{"before the first file", {-1, 10, 0.7f, "", {}, 0, 0, 0}, 0.0f, "Installing: ",
			"Installing files from DVD."},
		{"past the end", {12, 10, 0.7f, "", {}, 0, 0, 0}, 1.0f, "Finishing up...", "Installing files from DVD."},
		{"one server", {3, 10, 0.3f, "x", {{"A", 100}}, 0, 1000, 0}, 0.0f, "Installing: x",
			"About 10 seconds left in the install, downloading at 100 kilobytes/second from 1 download server."
			"\n\nDownloading at 100 kilobytes/second from A."},
		{"two servers, one backing off", {3, 10, 0.3f, "x", {{"A", 150}, {"B", -1}}, 250, 1000, 0}, 0.25f,
			"Installing: x",
			"About 5 seconds left in the install, downloading at 150 kilobytes/second from 2 download servers."
			"\n\nDownloading at 150 kilobytes/second from A.\n\nUnable to download from server B."},
		{"rates sum to 0", {3, 10, 0.3f, "x", {{"A", 0}, {"B", 0}}, 0, 1000, 0}, 0.0f, "Installing: x",
			"About 0 seconds left in the install, downloading at 0 kilobytes/second from 2 download servers."
			"\n\nContacting A.\n\nContacting B."},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		const any_run_install_text t = any_run_install_describe(c.f);
		EXPECT_FLOAT_EQ(t.progress, c.progress);
		EXPECT_EQ(t.progress_text, c.progress_text);
		EXPECT_EQ(t.message, c.message);
	}
}

// The tables' sentences as the screen shows them, through the plural choice: retrying names what
// is done to the files, and the Korean time sentence keeps one formal style.
TEST(InstallStepText, TranslatedSentencesAsShown)
{
	struct Case
	{
		language lang;
		int retrying; // files waiting; none: the time sentence, from as many servers as `servers`
		// Each server runs at 100, so this also sets the summed rate in the Korean sentence.
		int servers;
		const char* message;
	} cases[] = {
		{lang_french, 1, 1,
			"Nouvelle tentative de téléchargement après des erreurs réseau ; cela peut prendre jusqu'à 10 minutes "
			"(1 fichier restant)..."},
		{lang_french, 2, 1,
			"Nouvelle tentative de téléchargement après des erreurs réseau ; cela peut prendre jusqu'à 10 minutes "
			"(2 fichiers restants)..."},
		{lang_german, 1, 1,
			"Dateien werden nach Netzwerkfehlern erneut heruntergeladen; das kann bis zu 10 Minuten dauern (noch 1 "
			"Datei)..."},
		{lang_german, 2, 1,
			"Dateien werden nach Netzwerkfehlern erneut heruntergeladen; das kann bis zu 10 Minuten dauern (noch 2 "
			"Dateien)..."},
		{lang_italian, 1, 1,
			"Nuovo tentativo di download dei file dopo errori di rete; potrebbero servire fino a 10 minuti (1 file "
			"rimanente)..."},
		{lang_italian, 2, 1,
			"Nuovo tentativo di download dei file dopo errori di rete; potrebbero servire fino a 10 minuti (2 file "
			"rimanenti)..."},
		{lang_spanish, 1, 1,
			"Volviendo a descargar archivos por errores de red; puede tardar hasta 10 minutos (queda 1 archivo)..."},
		{lang_spanish, 2, 1,
			"Volviendo a descargar archivos por errores de red; puede tardar hasta 10 minutos (quedan 2 "
			"archivos)..."},
		{lang_portuguese, 1, 1,
			"A transferir novamente ficheiros após erros de rede; pode demorar até 10 minutos (falta 1 ficheiro)..."},
		{lang_portuguese, 2, 1,
			"A transferir novamente ficheiros após erros de rede; pode demorar até 10 minutos (faltam 2 "
			"ficheiros)..."},
		{lang_japanese, 1, 1,
			"ネットワークエラーのため、ファイルのダウンロードを再試行しています。最大 10 分かかることがあります "
			"(残り 1 ファイル)..."},
		{lang_japanese, 2, 1,
			"ネットワークエラーのため、ファイルのダウンロードを再試行しています。最大 10 分かかることがあります "
			"(残り 2 ファイル)..."},
		{lang_chinese, 1, 1, "由于网络错误，正在重新下载文件，最长可能需要 10 分钟（剩余 1 个文件）……"},
		{lang_chinese, 2, 1, "由于网络错误，正在重新下载文件，最长可能需要 10 分钟（剩余 2 个文件）……"},
		{lang_korean, 0, 1,
			"설치 완료까지 약 10초 남았으며, 다운로드 서버 1대에서 100KB/초(으)로 다운로드하고 있습니다."},
		{lang_korean, 0, 2,
			"설치 완료까지 약 10초 남았으며, 다운로드 서버 2대에서 200KB/초(으)로 다운로드하고 있습니다."},
	};
	// Goes back to the untranslated English when the test ends, however it ends, so that the last
	// language loaded here does not reach later tests.
	struct english_again
	{
		~english_again() { UTL_translate_clear(); }
	} restore;
	for (const Case& c : cases)
	{
		SCOPED_TRACE(std::string(kLangInfo[c.lang].iso_639) + " " + std::to_string(c.retrying));
		UTL_translate_load(c.lang);
		// Files wait for a retry only once every file has had its turn.
		any_run_install_figures f{c.retrying ? 10 : 3, 10, 0.3f, "x", {}, 0.0f, 1000.0f * (float)c.servers, c.retrying};
		// Total and summed rate both grow with the server count, so the time stays at 10 seconds:
		// 1000 / 100 for one server, 2000 / 200 for two. The positive rates also keep the retry
		// rows from turning into the offline message.
		for (int i = 0; i < c.servers; ++i)
			f.rates.push_back({"S" + std::to_string(i), 100.0f});
		const std::string message = any_run_install_describe(f).message;
		// Only the first paragraph is compared, since the lines for each server follow a blank
		// line. Without a blank line find gives npos and substr takes the whole message.
		EXPECT_EQ(message.substr(0, message.find("\n\n")), c.message);
	}
}

} // namespace
