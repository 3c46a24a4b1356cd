/*
 * Ignores its arguments and ends the run at once, reporting success.
 */
#include "frame/mymalloc.h"

int main(int, char**)
{
    return 0;
}
