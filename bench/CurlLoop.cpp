// SPDX-License-Identifier: MIT
// The floor of a run that fetches one page after another: a bare libcurl loop over the URLs of a
// file (one a line), one easy handle kept from page to page (keep-alive), each body collected in
// memory and dropped. Prints the wall time in seconds; exit status 1 when a page failed.
//
//   curl_loop URLS_FILE
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

size_t collect(char *data, size_t size, size_t count, void *user)
{
    static_cast<std::string *>(user)->append(data, size * count);
    return size * count;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fputs("usage: curl_loop URLS_FILE\n", stderr);
        return 64;
    }
    std::ifstream list(argv[1]);
    if (!list) {
        std::fprintf(stderr, "curl_loop: cannot read %s\n", argv[1]);
        return 66;
    }
    const auto start = std::chrono::steady_clock::now();
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURL *handle = curl_easy_init();
    if (!handle)
        return 1;
    std::string body;
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
    int failures = 0;
    for (std::string url; std::getline(list, url);) {
        if (url.empty())
            continue;
        body.clear();
        curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
        long status = 0;
        if (curl_easy_perform(handle) != CURLE_OK
            || curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK
            || status >= 400)
            ++failures;
    }
    curl_easy_cleanup(handle);
    curl_global_cleanup();
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    std::printf("%.3f\n", wall.count());
    return failures == 0 ? 0 : 1;
}
