// A small X client for tests. "x11-probe window --class C --instance I --title T" maps a window whose
// WM_CLASS, _NET_WM_PID and _NET_WM_NAME are as given, prints "ready WINDOW" once it is mapped, then one
// line per key event it receives ("press|release KEYCODE STATE KEYSYM MONOTONIC_NS") and obeys commands on
// standard input: "activate" (ask the window manager to bring it to the front), "title TEXT", "quit".
// "x11-probe wait-wm" waits until a window manager announces itself on the root window.
// "x11-probe iconify WINDOW" asks the window manager to minimise another client's window, as its title
// bar's button would.
#include <xcb/xcb.h>
#include <xcb/xkb.h>
#include <xkbcommon/xkbcommon-x11.h>

#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static xcb_connection_t* connection;
static xcb_screen_t* screen;

static xcb_atom_t atom(const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, (uint16_t)strlen(name), name), NULL);
    xcb_atom_t result = reply ? reply->atom : XCB_ATOM_NONE;
    free(reply);
    return result;
}

static long long monotonic_ns(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

static int wait_for_window_manager(void)
{
    xcb_atom_t check = atom("_NET_SUPPORTING_WM_CHECK");
    for (int attempt = 0; attempt < 500; ++attempt) {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, screen->root, check, XCB_ATOM_WINDOW, 0, 1), NULL);
        int found = reply && xcb_get_property_value_length(reply) == 4;
        free(reply);
        if (found)
            return 0;
        usleep(20000);
    }
    return 1;
}

static void set_title(xcb_window_t window, const char* title)
{
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_NAME"), atom("UTF8_STRING"),
                        8, (uint32_t)strlen(title), title);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        (uint32_t)strlen(title), title);
    xcb_flush(connection);
}

// A request about a window to the window manager: a client message on the root window.
static void ask_window_manager(xcb_window_t window, const char* type, uint32_t first, uint32_t second)
{
    xcb_client_message_event_t event;
    memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom(type);
    event.data.data32[0] = first;
    event.data.data32[1] = second;
    xcb_send_event(connection, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   (const char*)&event);
    xcb_flush(connection);
}

static void activate(xcb_window_t window)
{
    // From a pager: the window manager obeys without focus-stealing rules.
    ask_window_manager(window, "_NET_ACTIVE_WINDOW", 2, XCB_CURRENT_TIME);
}

static int iconify(const char* window_text)
{
    const xcb_window_t window = (xcb_window_t)strtoul(window_text, NULL, 0);
    if (window == 0)
        return 2;
    ask_window_manager(window, "WM_CHANGE_STATE", 3 /* IconicState */, 0);
    return xcb_connection_has_error(connection) ? 1 : 0;
}

struct keyboard {
    struct xkb_context* context;
    struct xkb_keymap* keymap;
    int32_t device;
};

static void load_keymap(struct keyboard* keyboard)
{
    if (keyboard->keymap)
        xkb_keymap_unref(keyboard->keymap);
    keyboard->keymap = xkb_x11_keymap_new_from_device(keyboard->context, connection, keyboard->device,
                                                      XKB_KEYMAP_COMPILE_NO_FLAGS);
}

static void print_key(struct keyboard* keyboard, const char* what, xcb_key_press_event_t* event)
{
    long long when = monotonic_ns();
    char name[64] = "none";
    if (keyboard->keymap) {
        // The group travels in bits 13-14 of the state; the modifiers in the low byte.
        struct xkb_state* state = xkb_state_new(keyboard->keymap);
        xkb_state_update_mask(state, event->state & 0xff, 0, 0, 0, 0, (event->state >> 13) & 3);
        xkb_keysym_t sym = xkb_state_key_get_one_sym(state, event->detail);
        xkb_keysym_get_name(sym, name, sizeof name);
        xkb_state_unref(state);
    }
    printf("%s %u %u %s %lld\n", what, event->detail, event->state, name, when);
    fflush(stdout);
}

static int run_window(const char* class_name, const char* instance, const char* title, uint32_t pid)
{
    struct keyboard keyboard = {0};
    uint8_t xkb_event = 0;
    keyboard.context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                    XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, NULL, NULL, &xkb_event, NULL)) {
        keyboard.device = xkb_x11_get_core_keyboard_device_id(connection);
        load_keymap(&keyboard);
        uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
        xcb_xkb_select_events(connection, XCB_XKB_ID_USE_CORE_KBD, events, 0, events, 0xff, 0xff, NULL);
    }

    xcb_window_t window = xcb_generate_id(connection);
    uint32_t values[] = {screen->white_pixel, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE |
                                                  XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                                  XCB_EVENT_MASK_FOCUS_CHANGE};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 320, 200, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);

    // WM_CLASS is the instance and the class, each ending in a NUL.
    size_t instance_length = strlen(instance), class_length = strlen(class_name);
    char* wm_class = malloc(instance_length + class_length + 2);
    memcpy(wm_class, instance, instance_length + 1);
    memcpy(wm_class + instance_length + 1, class_name, class_length + 1);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        (uint32_t)(instance_length + class_length + 2), wm_class);
    free(wm_class);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32,
                        1, &pid);
    set_title(window, title);
    xcb_map_window(connection, window);
    xcb_flush(connection);

    char line[1024];
    size_t used = 0;
    int mapped = 0;
    struct pollfd fds[2] = {{xcb_get_file_descriptor(connection), POLLIN, 0}, {0, POLLIN, 0}};
    for (;;) {
        xcb_generic_event_t* event;
        while ((event = xcb_poll_for_event(connection))) {
            uint8_t type = event->response_type & 0x7f;
            if (type == XCB_MAP_NOTIFY) {
                mapped = 1;
                printf("ready %u\n", window);
                fflush(stdout);
            } else if (type == XCB_KEY_PRESS) {
                print_key(&keyboard, "press", (xcb_key_press_event_t*)event);
            } else if (type == XCB_KEY_RELEASE) {
                print_key(&keyboard, "release", (xcb_key_press_event_t*)event);
            } else if (type == XCB_FOCUS_IN) {
                printf("focus\n");
                fflush(stdout);
            } else if (xkb_event && type == xkb_event) {
                load_keymap(&keyboard);
            }
            free(event);
        }
        if (xcb_connection_has_error(connection))
            return 1;
        // A window manager that is still starting may drop the first map request: ask again until mapped.
        int ready = poll(fds, 2, mapped ? -1 : 250);
        if (ready < 0)
            continue;
        if (ready == 0) {
            xcb_map_window(connection, window);
            xcb_flush(connection);
            continue;
        }
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            // Commands arrive as lines; several may come in one read.
            ssize_t got = read(0, line + used, sizeof line - 1 - used);
            if (got <= 0)
                return 0;
            used += (size_t)got;
            line[used] = 0;
            char* end;
            while ((end = strchr(line, '\n'))) {
                *end = 0;
                if (strcmp(line, "quit") == 0)
                    return 0;
                if (strcmp(line, "activate") == 0)
                    activate(window);
                else if (strncmp(line, "title ", 6) == 0)
                    set_title(window, line + 6);
                used -= (size_t)(end + 1 - line);
                memmove(line, end + 1, used + 1);
            }
            if (used == sizeof line - 1)
                used = 0; // a line too long to be a command
        }
    }
}

int main(int argc, char** argv)
{
    int screen_number = 0;
    connection = xcb_connect(NULL, &screen_number);
    if (xcb_connection_has_error(connection)) {
        fprintf(stderr, "x11-probe: cannot open the display\n");
        return 2;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screen_number; ++i)
        xcb_screen_next(&screens);
    screen = screens.data;

    if (argc >= 2 && strcmp(argv[1], "wait-wm") == 0)
        return wait_for_window_manager();
    if (argc >= 3 && strcmp(argv[1], "iconify") == 0)
        return iconify(argv[2]);
    if (argc >= 2 && strcmp(argv[1], "window") == 0) {
        const char* class_name = "Probe";
        const char* instance = "probe";
        const char* title = "Probe";
        // The pid the window names as its owner: this process's own unless the test stands it for another.
        uint32_t pid = (uint32_t)getpid();
        for (int i = 2; i + 1 < argc; i += 2) {
            if (strcmp(argv[i], "--class") == 0)
                class_name = argv[i + 1];
            else if (strcmp(argv[i], "--instance") == 0)
                instance = argv[i + 1];
            else if (strcmp(argv[i], "--title") == 0)
                title = argv[i + 1];
            else if (strcmp(argv[i], "--pid") == 0)
                pid = (uint32_t)strtoul(argv[i + 1], NULL, 10);
        }
        return run_window(class_name, instance, title, pid);
    }
    fprintf(stderr,
            "usage: x11-probe wait-wm | iconify WINDOW | window [--class C] [--instance I] [--title T] [--pid P]\n");
    return 2;
}
