// A program without a version resource: the file-version tests copy it and write the version
// resources they need into the copies.
#include <windows.h>

int wmain() { return 0; }
