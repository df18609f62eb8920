// Prints after the start-up registrations; the test checks that the generator's greeting
// came first.
#include <cstdio>

int main() {
    std::puts("main starts");
    return 0;
}
