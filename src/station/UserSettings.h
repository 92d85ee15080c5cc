#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kp {

// The language of the operator's texts. Chinese is the source language of the catalogue.
enum class Language { Chinese, English };

// "zh_CN" or "en", as --language and the settings file write it; nullopt for anything else.
std::optional<Language> ParseLanguage(std::string_view text);
const char* LanguageName(Language language);

// The user's own settings file, shared by both programs: kelvaneplus/kelvaneplus.ini in the
// user's configuration folder ($XDG_CONFIG_HOME, else ~/.config; %APPDATA% on Windows). Empty
// when the system names no such folder.
std::string UserSettingsPath();

// The language the programs start in, and what the operator should be told about it.
struct LanguageChoice {
    Language language = Language::Chinese;
    // Non-empty: the settings file could not be read or names no language the programs know
    // (the default is taken then); one line, for standard error and the log.
    std::string warning;
};

// --language when given, else Language= in [General] of the settings file at settingsPath,
// else Chinese. A missing file or key is no warning; a file that is no readable profile file
// (a folder, too large, unreadable) or a value other than zh_CN and en is.
LanguageChoice ChooseLanguage(std::optional<Language> commandLine, const std::string& settingsPath);

} // namespace kp
