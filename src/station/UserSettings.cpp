/*
 * Chooses the language of the operator's texts: the command line's if given, else the settings
 * file's, else Chinese. An unreadable file or an unknown value leaves the default in place and
 * only fills the warning, so the caller gets a usable language either way.
 */
#include "station/UserSettings.h"

#include "common/Text.h"
#include "settings/PrivateProfile.h"

namespace kp {

// The match is exact: "EN" or "zh" gives nullopt.
std::optional<Language> ParseLanguage(std::string_view text) {
    if (text == "zh_CN")
        return Language::Chinese;
    if (text == "en")
        return Language::English;
    return std::nullopt;
}

const char* LanguageName(Language language) {
    return language == Language::English ? "en" : "zh_CN";
}

LanguageChoice ChooseLanguage(std::optional<Language> commandLine,
                              const std::string& settingsPath) {
    LanguageChoice choice;
    // Returns before the file is opened, so a broken one gives no warning here.
    if (commandLine) {
        choice.language = *commandLine;
        return choice;
    }
    if (settingsPath.empty())
        return choice;
    // The profile reader bounds what the file may cost and refuses what is no regular file.
    ProfileFile profile;
    const ProfileIo io = profile.Load(settingsPath);
    // A file that is not there goes on to the empty value below, which keeps Chinese without a
    // warning.
    if (io != ProfileIo::Ok && io != ProfileIo::NotFound) {
        choice.warning = "the settings file " + EscapeForLine(settingsPath) +
                         " cannot be read; the language is zh_CN";
        return choice;
    }
    const std::string value = profile.GetString("General", "Language");
    if (value.empty())
        return choice;
    if (const auto language = ParseLanguage(value)) {
        choice.language = *language;
        return choice;
    }
    choice.warning = "Language=" + EscapeForLine(value) + " in " + EscapeForLine(settingsPath) +
                     " is neither zh_CN nor en; the language is zh_CN";
    return choice;
}

} // namespace kp
