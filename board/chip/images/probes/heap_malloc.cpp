// Allocates from the heap an image does not have: the link must fail.
#include <cstdlib>

int main() {
    volatile char* p = static_cast<char*>(std::malloc(4));
    return p != nullptr;
}
