// SPDX-License-Identifier: MIT
/* The anchor for the headless tool's convert: reads a whole file into memory, copies it into a
 * second buffer and writes that to standard output, with nothing linked but the C library.
 *   read_copy_write PATH > OUT */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: read_copy_write PATH\n");
        return 64;
    }
    FILE *in = fopen(argv[1], "rb");
    if (!in || fseek(in, 0, SEEK_END) != 0) {
        perror(argv[1]);
        return 1;
    }
    const long size = ftell(in);
    rewind(in);
    char *bytes = malloc((size_t)size + 1);
    char *copy = malloc((size_t)size + 1);
    if (!bytes || !copy || fread(bytes, 1, (size_t)size, in) != (size_t)size) {
        perror(argv[1]);
        return 1;
    }
    memcpy(copy, bytes, (size_t)size);
    if (fwrite(copy, 1, (size_t)size, stdout) != (size_t)size || fflush(stdout) != 0) {
        perror("stdout");
        return 1;
    }
    free(copy);
    free(bytes);
    fclose(in);
    return 0;
}
