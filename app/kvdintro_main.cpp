// kvdintro: the invitation intro.
#include <cstdio>

int main() {
    std::puts("kvdintro: the scene is not built yet");
    return 0;
}
