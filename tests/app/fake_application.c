/* Stands in for the application library: proves the entry loads it and returns what it returns. Built a
   second time without its entry, for the entry's error path. */
#include <stdio.h>
#include <string.h>

#ifndef WITHOUT_ENTRY
int pallisorApplicationMain(int argc, char** argv)
{
    printf("application main with %d arguments, last %s\n", argc, argv[argc - 1]);
    return strcmp(argv[argc - 1], "--print-pairing") == 0 ? 3 : 0;
}
#else
int somethingElse(void)
{
    return 0;
}
#endif
