// Texts in the languages' tables: the cancel dialogs' button sentences, and the sizes, error
// fallbacks, sign-in error and engine alerts that are built from pieces.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/Installer-f/ins_flow_demo.h"
#include "app/Installer-f/ins_flow_new_install.h"
#include "app/Installer-f/ins_flow_scenery.h"
#include "app/Installer-f/ins_flow_update.h"
#include "app/Installer-f/ins_step_identity.h"
#include "app/Installer-f/ins_step_install.h"
#include "app/Installer-f/ins_util.h"
#include "core/GUI/gui_images.h"
#include "core/files/err_code.h"
#include "core/files/translate.h"
#include "core/files/ymap.h"
#include "kit/alerts.h"

namespace {

// Each test loads tables; the next one starts in English again.
class TranslatedTexts : public ::testing::Test
{
protected:
	void TearDown() override { UTL_translate_clear(); }
};

} // namespace

// Each button of a cancel dialog is followed by its own text: the two sentences of each dialog
// read as one sentence per button, "Weiter mit der Installation." rather than "Weiter die
// Installation.".
TEST_F(TranslatedTexts, EachCancelDialogButtonReadsWithItsOwnText)
{
	struct row
	{
		language lang;
		const char* flow;
		any_run_install_msgs (*msgs)();
		// The cancel question's buttons, then the halt question's.
		const char* cancel;
		const char* resume;
		const char* halt_cancel;
		const char* halt_resume;
	} rows[] = {
		{lang_german, "demo", demo_install_msgs, "Abbrechen der Demo-Installation und Löschen der Teilinstallation.",
			"Weiter mit der Demo-Installation.", "Abbrechen der Installation.", "Weiter mit der Installation."},
		{lang_german, "new install", new_install_msgs,
			"Abbrechen der Installation und Löschen der Teilinstallation.", "Weiter mit der Installation.",
			"Abbrechen der Installation.", "Weiter mit der Installation."},
		{lang_german, "scenery", scenery_install_msgs, "Anhalten der Szenerie-Installation.",
			"Weiter mit der Szenerie-Installation.", "Anhalten der Szenerie-Installation.",
			"Weiter mit der Szenerie-Installation."},
		{lang_german, "update", update_install_msgs, "Anhalten der Aktualisierung.", "Weiter mit der Aktualisierung.",
			"Abbrechen der Aktualisierung.", "Weiter mit der Aktualisierung."},
		{lang_japanese, "new install", new_install_msgs,
			"キャンセル インストールを中止し、途中までのファイルを削除します。", "続行 インストールを続けます。",
			"キャンセル インストールを中止します。", "続行 インストールを続けます。"},
		{lang_japanese, "scenery", scenery_install_msgs, "中止 シーナリーのインストールを中止します。",
			"続行 シーナリーのインストールを続けます。", "中止 シーナリーのインストールを中止します。",
			"続行 シーナリーのインストールを続けます。"},
		{lang_korean, "update", update_install_msgs, "중지 업데이트를 중지합니다.", "계속 업데이트를 계속합니다.",
			"취소 업데이트를 취소합니다.", "계속 업데이트를 계속합니다."},
		{lang_french, "update", update_install_msgs, "Arrêter la mise à jour.", "Continuer la mise à jour.",
			"Annuler la mise à jour.", "Continuer la mise à jour."},
		{lang_russian, "demo", demo_install_msgs, "Отменить установку демоверсии и удалить установленные файлы.",
			"Продолжить установку демоверсии.", "Отменить установку.", "Продолжить установку."},
	};
	for (const row& r : rows)
	{
		SCOPED_TRACE(std::string(kLangInfo[r.lang].iso_639) + " " + r.flow);
		UTL_translate_load(r.lang);
		const any_run_install_msgs m = r.msgs();
		EXPECT_EQ(m.cancel_word + " " + m.cancel_rest, r.cancel);
		EXPECT_EQ(m.continue_word + " " + m.continue_rest, r.resume);
		EXPECT_EQ(m.halt_cancel_word + " " + m.halt_cancel_rest, r.halt_cancel);
		EXPECT_EQ(m.halt_continue_word + " " + m.halt_continue_rest, r.halt_resume);
	}
}

// Sizes take the language's unit and decimal mark; the sign-in error frame, the errno template and
// the alerts of a short file and of a missing picture are the table's; the "Error %d:%d" fallback
// and libc's text stay English; English stays as it was.
TEST_F(TranslatedTexts, SizesErrorsAndAlertsFollowTheLoadedTable)
{
	const err_code_t odd(9, -3);
	// A file shorter than a read asks for, and a picture no resource holds.
	auto short_file = [] {
		unsigned char bytes[4] = {1, 2, 3, 4};
		ymap_class view(bytes, sizeof bytes);
		skv_test::recorded_alerts alerts;
		view.confirm_n_bytes_readable(100);
		return alerts.seen.size() == 1 ? alerts.seen[0].text[0] + "|" + alerts.seen[0].text[3] : "no alert";
	};
	// A picture is reported once: each language asks for another one.
	int pictures = 0;
	auto missing_picture = [&pictures] {
		skv_test::recorded_alerts alerts;
		fetch_resource("no_such_picture_" + std::to_string(++pictures) + ".png", 1, 1, 1, 0);
		return alerts.seen.size() == 1 ? alerts.seen[0].text[0] + "|" + alerts.seen[0].text[2] : "no alert";
	};
	const std::vector<std::pair<const char*, std::function<std::string()>>> cases = {
		{"GB", [] { return UTIL_format_kilobytes(2500000.0); }},
		{"MB", [] { return UTIL_format_volume_bytes(5000000ull); }},
		{"KB", [] { return UTIL_format_kilobytes(800.0); }},
		{"fallback", [&] { return error_str_(odd); }},
		{"errno", [] { return error_str_(err_code_t(err_domain_errno, 4000)); }},
		{"sign-in", [&] { return ins_ui_identity_controller::login_error_text(odd); }},
		{"short file", short_file},
		{"missing picture", missing_picture},
	};
	struct row
	{
		language lang;
		std::vector<std::string> texts; // one per case, in order
	} rows[] = {
		{lang_english,
			{"2.5 GB", "5 MB", "800 KB", "Error 9:-3", "System error 4000 (Unknown error 4000)",
				"Login Error Domain: 9 Code: -3\nDesc: Error 9:-3",
				"Trying to scan beyond the end of the file!|Be sure to include the file you were trying to read.",
				"Skyvane is missing a required resource:|Please report this to Skyvane technical support via "
				"https://www.skyvane.example/support."}},
		{lang_german,
			{"2,5 GB", "5 MB", "800 KB", "Error 9:-3", "Systemfehler 4000 (Unknown error 4000)",
				"Anmeldefehler, Bereich: 9, Code: -3\nBeschreibung: Error 9:-3",
				"Es wurde versucht, über das Dateiende hinaus zu lesen!|Fügen Sie unbedingt die Datei bei, die "
				"gelesen werden sollte.",
				"Skyvane fehlt eine erforderliche Ressource:|Bitte melden Sie dieses Problem dem technischen "
				"Support von Skyvane unter https://www.skyvane.example/support."}},
		{lang_french,
			{"2,5 Go", "5 Mo", "800 Ko", "Error 9:-3", "Erreur système 4000 (Unknown error 4000)",
				"Erreur de connexion, domaine : 9, code : -3\nDescription : Error 9:-3",
				"Tentative de lecture au-delà de la fin du fichier !|Joignez bien le fichier que vous tentiez de lire.",
				"Il manque une ressource nécessaire à Skyvane :|Veuillez signaler ce problème à l'assistance "
				"technique de Skyvane à l'adresse https://www.skyvane.example/support."}},
		{lang_russian,
			{"2,5 ГБ", "5 МБ", "800 КБ", "Error 9:-3", "Системная ошибка 4000 (Unknown error 4000)",
				"Ошибка входа, домен: 9, код: -3\nОписание: Error 9:-3",
				"Попытка чтения за концом файла!|Обязательно приложите файл, который вы пытались прочитать.",
				"Не найден ресурс, необходимый Skyvane:|Сообщите об этом в службу технической поддержки Skyvane: "
				"https://www.skyvane.example/support."}},
		{lang_japanese,
			{"2.5 GB", "5 MB", "800 KB", "Error 9:-3", "システムエラー 4000 (Unknown error 4000)",
				"ログインエラー ドメイン: 9 コード: -3\n説明: Error 9:-3",
				"ファイルの終わりを越えて読み取ろうとしました。|読み込もうとしていたファイルを必ず添付してください。",
				"Skyvane に必要なリソースが見つかりません:|Skyvane のテクニカルサポート (https://www.skyvane.example/support) "
				"にご報告ください。"}},
	};
	for (const row& r : rows)
	{
		ASSERT_EQ(r.texts.size(), cases.size());
		UTL_translate_load(r.lang);
		for (size_t i = 0; i < cases.size(); ++i)
			EXPECT_EQ(cases[i].second(), r.texts[i]) << kLangInfo[r.lang].iso_639 << " " << cases[i].first;
	}
}
