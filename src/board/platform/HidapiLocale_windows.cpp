#include "board/HidapiLocale.h"

namespace kp {

// hid.dll hands over the device strings in UTF-16 as they are: no locale takes part.
HidapiLocale::HidapiLocale() = default;
HidapiLocale::~HidapiLocale() = default;
HidapiLocale::ThreadScope::ThreadScope(const HidapiLocale&) {}
HidapiLocale::ThreadScope::~ThreadScope() = default;

} // namespace kp
