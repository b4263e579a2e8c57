// The namespace this controller's build of the shared controller code lives
// in. Each controller compiles controller_common/ with its own variant, so
// each build's types are its own and two controllers link into one program.
#pragma once
#define QV_CONTROLLER_NS controller5x
