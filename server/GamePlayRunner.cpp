#include "server/PlayRunner.h"

#include <stdexcept>

namespace server {

std::unique_ptr<PlayRunner> makeGamePlayRunner() { throw std::runtime_error("no play runner yet"); }

} // namespace server
