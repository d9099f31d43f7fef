// A keyboard of the seat for Wayland tests, standing in for the user's own: "wayland-keyboard LAYOUT" adds a
// virtual keyboard with that XKB layout to the compositor named by WAYLAND_DISPLAY and taps Shift on it, so
// the seat types with it and sends its keymap to every client; then it prints "ready". On standard input:
// "layout NAME" switches it to another layout (and taps Shift again, then prints "ready"); "chord KEY
// [MODIFIER...]" holds the modifier keys, taps the key and lets them go again (all evdev codes), as a person
// types a shortcut, then prints "ready"; end of input ends it.
#define _GNU_SOURCE
#include "virtual-keyboard-unstable-v1-client-protocol.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

static struct wl_seat* seat;
static struct zwp_virtual_keyboard_manager_v1* manager;
static struct xkb_state* state; // of the keymap last uploaded, for the modifiers each key leaves

static void global(void* data, struct wl_registry* registry, uint32_t name, const char* interface,
                   uint32_t version)
{
    (void)data;
    (void)version;
    if (strcmp(interface, wl_seat_interface.name) == 0 && !seat)
        seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
    else if (strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
        manager = wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1);
}

static void global_remove(void* data, struct wl_registry* registry, uint32_t name)
{
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registry_listener = {global, global_remove};

static uint32_t now_ms(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (uint32_t)(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

static int use_layout(struct zwp_virtual_keyboard_v1* keyboard, struct xkb_context* context,
                      const char* layout)
{
    struct xkb_rule_names names = {NULL, NULL, layout, NULL, NULL};
    struct xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap)
        return 1;
    char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    size_t size = strlen(text) + 1;
    int fd = memfd_create("test-keymap", MFD_CLOEXEC);
    if (fd < 0 || write(fd, text, size) != (ssize_t)size)
        return 1;
    zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, (uint32_t)size);
    close(fd);
    free(text);
    xkb_mod_index_t shift = xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_SHIFT);
    if (state)
        xkb_state_unref(state);
    state = xkb_state_new(keymap);
    xkb_keymap_unref(keymap);
    zwp_virtual_keyboard_v1_key(keyboard, now_ms(), 42, WL_KEYBOARD_KEY_STATE_PRESSED);
    zwp_virtual_keyboard_v1_modifiers(keyboard, 1u << shift, 0, 0, 0);
    zwp_virtual_keyboard_v1_key(keyboard, now_ms(), 42, WL_KEYBOARD_KEY_STATE_RELEASED);
    zwp_virtual_keyboard_v1_modifiers(keyboard, 0, 0, 0, 0);
    return 0;
}

// One key going down or up, followed by the modifier state it leaves.
static void send_key(struct zwp_virtual_keyboard_v1* keyboard, uint32_t key, int press)
{
    zwp_virtual_keyboard_v1_key(keyboard, now_ms(), key,
                                press ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    xkb_state_update_key(state, key + 8, press ? XKB_KEY_DOWN : XKB_KEY_UP);
    zwp_virtual_keyboard_v1_modifiers(keyboard, xkb_state_serialize_mods(state, XKB_STATE_MODS_DEPRESSED),
                                      xkb_state_serialize_mods(state, XKB_STATE_MODS_LATCHED),
                                      xkb_state_serialize_mods(state, XKB_STATE_MODS_LOCKED),
                                      xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_EFFECTIVE));
}

static void type_chord(struct zwp_virtual_keyboard_v1* keyboard, char* words)
{
    uint32_t keys[16];
    int count = 0;
    for (char* word = strtok(words, " "); word && count < 16; word = strtok(NULL, " "))
        keys[count++] = (uint32_t)strtoul(word, NULL, 10);
    for (int i = count - 1; i >= 1; --i)
        send_key(keyboard, keys[i], 1);
    if (count > 0) {
        send_key(keyboard, keys[0], 1);
        send_key(keyboard, keys[0], 0);
    }
    for (int i = 1; i < count; ++i)
        send_key(keyboard, keys[i], 0);
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: wayland-keyboard LAYOUT\n");
        return 2;
    }
    struct wl_display* display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "no compositor\n");
        return 1;
    }
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    wl_display_roundtrip(display);
    if (!seat || !manager) {
        fprintf(stderr, "the compositor offers no virtual keyboard\n");
        return 1;
    }
    struct xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    struct zwp_virtual_keyboard_v1* keyboard =
        zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager, seat);
    if (use_layout(keyboard, context, argv[1]) != 0 || wl_display_roundtrip(display) < 0)
        return 1;
    printf("ready\n");
    fflush(stdout);
    char line[256];
    while (fgets(line, sizeof line, stdin)) {
        line[strcspn(line, "\n")] = 0;
        if (strncmp(line, "layout ", 7) == 0) {
            if (use_layout(keyboard, context, line + 7) != 0 || wl_display_roundtrip(display) < 0)
                return 1;
            printf("ready\n");
            fflush(stdout);
        } else if (strncmp(line, "chord ", 6) == 0) {
            type_chord(keyboard, line + 6);
            if (wl_display_roundtrip(display) < 0)
                return 1;
            printf("ready\n");
            fflush(stdout);
        }
    }
    zwp_virtual_keyboard_v1_destroy(keyboard);
    xkb_state_unref(state);
    xkb_context_unref(context);
    wl_registry_destroy(registry);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
