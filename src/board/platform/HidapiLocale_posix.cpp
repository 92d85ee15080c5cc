/*
 * Provides a UTF-8 LC_CTYPE in two ways: the constructor sets the process locale and also creates
 * a separate locale object, and ThreadScope switches the calling thread to that object until it is
 * destroyed. If no such object could be created, ThreadScope changes nothing and the process
 * locale applies.
 */
#include "board/HidapiLocale.h"

#include <langinfo.h>
#include <locale.h>

#include <clocale>
#include <cstring>
#include <initializer_list>

namespace kp {

namespace {

bool CodesetIsUtf8() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

} // namespace

// hidapi decodes the device strings with mbstowcs, which follows LC_CTYPE: without a UTF-8
// locale non-ASCII strings come back empty.
HidapiLocale::HidapiLocale() {
    std::setlocale(LC_CTYPE, "");
    if (!CodesetIsUtf8())
        std::setlocale(LC_CTYPE, "C.UTF-8");
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
        const locale_t utf8 = newlocale(LC_CTYPE_MASK, name, locale_t(0));
        if (utf8 != locale_t(0)) {
            m_locale = utf8;
            break;
        }
    }
}

HidapiLocale::~HidapiLocale() {
    if (m_locale != nullptr)
        freelocale(static_cast<locale_t>(m_locale));
}

// uselocale acts on the calling thread only, so a scope must end on the thread that began it, and
// before the HidapiLocale whose object it uses is destroyed.
HidapiLocale::ThreadScope::ThreadScope(const HidapiLocale& locale)
    : m_previous(locale.m_locale != nullptr ? uselocale(static_cast<locale_t>(locale.m_locale))
                                            : nullptr) {}

HidapiLocale::ThreadScope::~ThreadScope() {
    if (m_previous != nullptr)
        uselocale(static_cast<locale_t>(m_previous));
}

} // namespace kp
