// SPDX-License-Identifier: MIT
// The floor for the headless tool's start-up: a program that links Qt Core and libcurl, as
// morvane-cli does, and does nothing. bench/run times it against morvane-cli --version. The two
// calls are never made (no one passes a hundred arguments); they only keep both libraries linked.
#include <QtGlobal>

#include <curl/curl.h>

#include <cstdio>

int main(int argc, char **)
{
    if (argc > 100)
        std::printf("%s %s\n", qVersion(), curl_version());
    return 0;
}
