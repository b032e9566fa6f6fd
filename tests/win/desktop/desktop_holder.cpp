// Holds the Wine desktop for a whole test run (scripts/wine-server start runs it, and the
// server's stop ends it with every other program of the prefix).
//
// Wine's desktop process (explorer.exe /desktop) quits a second after the last program on
// the desktop has gone, and the next program that needs the desktop starts it again as its
// own child, handing it its standard error. A test program that does so leaves its output
// open for as long as that desktop lives, and ctest, which waits for every holder of a
// test's output, then reports a test that passed as timed out. A program of our own on the
// desktop from the start to the end of the run keeps it from ever quitting.
#include <windows.h>

#include <stdio.h>

int main() {
    GetDesktopWindow();          // opens the desktop, starting its process if nobody holds it
    puts("holding the desktop"); // the starter waits for this line
    fflush(stdout);
    Sleep(INFINITE);
    return 0;
}
