/* A library planted in a folder the tool runs in, under the name of one the tool
 * needs: loaded, it says so on stderr before anything else runs. */
#include <string.h>
#include <unistd.h>

__attribute__((constructor)) static void say_loaded(void)
{
    static const char text[] = "planted library loaded: " PLANTED_NAME "\n";
    /* Nothing can be done when stderr is gone: the missing line fails the test anyway. */
    (void)!write(2, text, strlen(text));
}
