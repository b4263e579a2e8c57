// The same program without the allocation links: the probes above fail for
// their allocation and nothing else.
int main() {
    volatile int value = 1;
    return value;
}
