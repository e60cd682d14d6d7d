#include <cstdio>

int main()
{
    std::fputs("usage: morvane-cli run LIST.mvl | convert [FILE]\n", stderr);
    return 64;
}
