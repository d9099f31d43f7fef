// A Wayland compositor that answers and offers nothing else, for the tests of a desktop that grants no
// roads: it listens on a socket in XDG_RUNTIME_DIR, prints the socket's name, and serves until killed.
#include <stdio.h>
#include <wayland-server.h>

int main(void)
{
    struct wl_display* display = wl_display_create();
    const char* socket = display ? wl_display_add_socket_auto(display) : NULL;
    if (!socket) {
        fprintf(stderr, "no socket\n");
        return 1;
    }
    printf("%s\n", socket);
    fflush(stdout);
    wl_display_run(display);
    wl_display_destroy(display);
    return 0;
}
