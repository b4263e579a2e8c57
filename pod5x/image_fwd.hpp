// What every component of the pod needs to name the image.
#pragma once

namespace pod5x {

class Pod5x;
// The scanner's port: the pod has one link and always answers on it.
using Port = const void*;

} // namespace pod5x
