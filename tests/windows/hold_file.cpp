// Another Windows process that holds a file: opens it with the sharing given (none by default),
// says "held" on stdout, and keeps it until its stdin ends.
//
//   orvendal-test-hold-file <file> [read]
//       read: others may still read the file
#include <cstdio>
#include <string>
#include <windows.h>

int wmain(int argc, wchar_t **argv) {
    if (argc < 2)
        return 2;
    const DWORD sharing = argc > 2 && std::wstring(argv[2]) == L"read" ? FILE_SHARE_READ : 0;
    const HANDLE file = ::CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE, sharing, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::printf("cannot open: %lu\n", ::GetLastError());
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    char line[16];
    while (std::fgets(line, sizeof line, stdin)) {
    }
    ::CloseHandle(file);
    return 0;
}
