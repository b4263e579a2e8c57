// The namespace this controller's build of the shared controller code lives
// in, and where the shared code finds this controller's headers (through
// the image root, so no include path can offer another controller's). Each
// controller compiles controller_common/ with its own variant, so each
// build's types are its own and two controllers link into one program; one
// translation unit holds one controller's code.
#pragma once
#ifdef QV_CONTROLLER_NS
#error "one translation unit holds the shared code of one controller only"
#endif
#define QV_CONTROLLER_NS controller7k
#define QV_CONTROLLER_VARIANT "controller7k/variant/variant.hpp"
#define QV_CONTROLLER_PARSERS "controller7k/host_parsers.hpp"
#define QV_CONTROLLER_HOST_OPS "controller7k/host_ops.hpp"
