// SPDX-License-Identifier: MIT
// list_saver <path> <count> <rounds>: saves a list of <count> URLs to <path> with writeListFile,
// <rounds> times, the two variants of BigList in turn (variant 1 first). Prints "ready" before
// the first save and "saved <n>" after each, so that a test can kill it in the middle of one.
#include "BigList.h"
#include "base/TextCodec.h"
#include "lists/ListFile.h"

#include <QString>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: list_saver <path> <count> <rounds>\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const int count = std::atoi(argv[2]);
    const int rounds = std::atoi(argv[3]);
    const TextCodec codec("windows-31j");
    const QStringList lists[2] = {BigList::urls(1, count), BigList::urls(2, count)};

    std::printf("ready\n");
    std::fflush(stdout);
    for (int round = 0; round < rounds; ++round) {
        const int variant = 1 + round % 2;
        try {
            writeListFile(
                path, BigList::wfile(variant), BigList::fline(variant), lists[variant - 1], codec);
        } catch (const ListFileError &error) {
            std::fprintf(stderr, "list_saver: %s\n", error.detail().toLocal8Bit().constData());
            return 1;
        }
        std::printf("saved %d\n", round + 1);
        std::fflush(stdout);
    }
    return 0;
}
