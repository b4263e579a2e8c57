// What every component of the image needs to name the image and a port.
#pragma once
#include "velk/stream_io.hpp"

namespace controller7k {

class Controller7k;
// The port a request came from; null for the image's own callers.
using Port = velk::stream_io*;

} // namespace controller7k
