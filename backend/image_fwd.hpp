// What every component of the module image needs to name the image and a port.
#pragma once
#include "velk/stream_io.hpp"

namespace backend {

class Backend;
// The stream a command came from and its replies go to.
using Port = velk::stream_io*;

} // namespace backend
