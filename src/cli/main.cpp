// The station's command-line companion: the same boards, identity checks, set-up files and
// verdict as the window program, without a window (and without Qt).
#include "cli/CliCatalogue.h"
#include "cli/CliOptions.h"
#include "cli/Commands.h"
#include "cli/TextOutput.h"
#include "common/Catalogue.h"
#include "common/Console.h"
#include "station/ProgramInfo.h"
#include "station/UserSettings.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    // Output is the same bytes on every platform: "\n" line ends, UTF-8 texts.
    kp::UseBinaryStandardOutput();
    const kp::CliOptions options = kp::ParseCliCommandLine(kp::ProgramArguments(argc, argv));
    if (!options.error.empty()) {
        kp::PrintMessage(options.error + " (see --help)");
        return kp::kExitBadInput;
    }
    if (options.common.help) {
        std::fputs(kp::CliUsageText().c_str(), stdout);
        return kp::kExitOk;
    }
    if (options.common.version) {
        std::printf("kelvaneplus-cli %s\n", kp::GetProgramVersion());
        return kp::kExitOk;
    }
    // The operator's texts in the chosen language; the cli's own sentences are English anyway.
    const kp::LanguageChoice language =
        kp::ChooseLanguage(options.common.language, kp::UserSettingsPath());
    if (!language.warning.empty())
        kp::PrintMessage(language.warning);
    if (language.language == kp::Language::English) {
        kp::SetCatalogue(&kp::CliCatalogueLookup);
        kp::SetPluralCatalogue(&kp::CliCataloguePluralLookup);
    }
    return kp::RunCliCommand(options);
}
