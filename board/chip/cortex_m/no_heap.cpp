// An image has no heap. These definitions take the place of the library's
// allocators and sit in a section the link discards, so any reference to
// one of them fails the link, naming the code that made it.
#include <cstddef>
#include <new>

#define QV_NO_HEAP [[gnu::section(".qv_no_heap"), gnu::used]]

extern "C" {
QV_NO_HEAP void* malloc(std::size_t) { __builtin_trap(); }
QV_NO_HEAP void* calloc(std::size_t, std::size_t) { __builtin_trap(); }
QV_NO_HEAP void* realloc(void*, std::size_t) { __builtin_trap(); }
QV_NO_HEAP void* aligned_alloc(std::size_t, std::size_t) { __builtin_trap(); }
}

QV_NO_HEAP void* operator new(std::size_t) { __builtin_trap(); }
QV_NO_HEAP void* operator new[](std::size_t) { __builtin_trap(); }
QV_NO_HEAP void* operator new(std::size_t, const std::nothrow_t&) noexcept { __builtin_trap(); }
QV_NO_HEAP void* operator new[](std::size_t, const std::nothrow_t&) noexcept { __builtin_trap(); }
QV_NO_HEAP void* operator new(std::size_t, std::align_val_t) { __builtin_trap(); }
QV_NO_HEAP void* operator new[](std::size_t, std::align_val_t) { __builtin_trap(); }
