// A build without PostgreSQL: the station's own file is the only history to read.
#include "history/HistoryReader.h"

namespace kp {

std::unique_ptr<HistorySource> OpenPlantHistory(const std::string&, const std::string&,
                                                std::string& error) {
    error = "this build reads no PostgreSQL (built with KP_WITH_POSTGRESQL=OFF); read the "
            "station's file instead";
    return nullptr;
}

} // namespace kp
