/* A machine without libcurl, for the program linked with this file: its dlopen() refuses every
 * libcurl and opens everything else as the system does. The program's own calls, and those of
 * the libraries it loads, reach this definition before the C library's. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <string.h>

void *dlopen(const char *file, int mode) {
    static void *(*systemDlopen)(const char *, int);
    if (file && strstr(file, "libcurl"))
        return NULL;
    if (!systemDlopen)
        systemDlopen = (void *(*)(const char *, int))dlsym(RTLD_NEXT, "dlopen");
    return systemDlopen(file, mode);
}
