// Allocates from the heap an image does not have: the link must fail.
int main() {
    volatile int* p = new int(1);
    return *p;
}
