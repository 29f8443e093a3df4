/* A weston module for end-to-end tests: a seat with a keyboard whose keys the test presses.
 *
 * The headless back-end has no input devices at all, so no window there can hold the keyboard
 * focus. This module adds a seat named "vlmr-test" with a keyboard (the shell gives it focus as it
 * does for any seat) and reads lines "key CODE 1|0" (Linux key codes; 1 press, 0 release) from the
 * FIFO named by $VLMR_WESTON_KEYS. Each key goes through the compositor's ordinary input path,
 * modifiers included, to the focused client. The line "close" asks the window that has the keyboard
 * focus to close, as a title bar's close button does. It prints "focus 1" / "focus 0" on stdout when the
 * keyboard focus comes or goes, and "ready" once loaded.
 *
 * Load with: weston --backend=headless-backend.so --modules=/path/to/vlmr-weston-test-keyboard.so
 */

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <libweston-desktop/libweston-desktop.h>
#include <libweston/libweston.h>
#include <wayland-server-core.h>

/* Exported by libweston 10 and used by every back-end, but declared only in its private headers. */
void notify_key(struct weston_seat *seat, const struct timespec *time, uint32_t key,
		enum wl_keyboard_key_state state, enum weston_key_state_update update_state);
void weston_seat_init(struct weston_seat *seat, struct weston_compositor *ec, const char *seat_name);
int weston_seat_init_keyboard(struct weston_seat *seat, struct xkb_keymap *keymap);
void weston_seat_release(struct weston_seat *seat);

struct test_keyboard {
	struct weston_seat seat;
	int fd;
	struct wl_event_source *source;
	struct wl_listener focus_listener;
	struct wl_listener destroy_listener;
	char line[256];
	size_t used;
};

static void run_line(struct test_keyboard *tk, const char *line)
{
	unsigned int code, down;
	struct timespec now;

	if (strcmp(line, "close") == 0) {
		struct weston_keyboard *keyboard = weston_seat_get_keyboard(&tk->seat);
		struct weston_desktop_surface *window =
			keyboard && keyboard->focus ? weston_surface_get_desktop_surface(keyboard->focus) : NULL;

		if (window)
			weston_desktop_surface_close(window);
		else
			fprintf(stderr, "vlmr-test-keyboard: no focused window to close\n");
		return;
	}
	if (sscanf(line, "key %u %u", &code, &down) != 2 || down > 1) {
		fprintf(stderr, "vlmr-test-keyboard: bad line: %s\n", line);
		return;
	}
	weston_compositor_get_time(&now);
	notify_key(&tk->seat, &now, code,
		   down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED,
		   STATE_UPDATE_AUTOMATIC);
}

static int on_readable(int fd, uint32_t mask, void *data)
{
	struct test_keyboard *tk = data;
	ssize_t n;
	char *end;

	(void)mask;
	n = read(fd, tk->line + tk->used, sizeof(tk->line) - 1 - tk->used);
	if (n <= 0)
		return 0;
	tk->used += (size_t)n;
	tk->line[tk->used] = '\0';
	while ((end = strchr(tk->line, '\n')) != NULL) {
		*end = '\0';
		run_line(tk, tk->line);
		tk->used -= (size_t)(end + 1 - tk->line);
		memmove(tk->line, end + 1, tk->used + 1);
	}
	/* A line longer than the buffer is nonsense: drop it. */
	if (tk->used == sizeof(tk->line) - 1)
		tk->used = 0;
	return 0;
}

static void on_focus(struct wl_listener *listener, void *data)
{
	struct weston_keyboard *keyboard = data;

	(void)listener;
	printf("focus %d\n", keyboard->focus != NULL);
	fflush(stdout);
}

static void on_destroy(struct wl_listener *listener, void *data)
{
	struct test_keyboard *tk = wl_container_of(listener, tk, destroy_listener);

	(void)data;
	wl_list_remove(&tk->destroy_listener.link);
	wl_list_remove(&tk->focus_listener.link);
	if (tk->source)
		wl_event_source_remove(tk->source);
	close(tk->fd);
	weston_seat_release(&tk->seat);
	free(tk);
}

WL_EXPORT int wet_module_init(struct weston_compositor *compositor, int *argc, char *argv[])
{
	const char *path = getenv("VLMR_WESTON_KEYS");
	struct test_keyboard *tk;
	struct weston_keyboard *keyboard;

	(void)argc;
	(void)argv;
	if (!path) {
		fprintf(stderr, "vlmr-test-keyboard: VLMR_WESTON_KEYS is not set\n");
		return -1;
	}
	tk = calloc(1, sizeof(*tk));
	if (!tk)
		return -1;
	/* Read-write, so the FIFO never reads as ended between two writers. */
	tk->fd = open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
	if (tk->fd < 0) {
		fprintf(stderr, "vlmr-test-keyboard: %s: %s\n", path, strerror(errno));
		free(tk);
		return -1;
	}
	weston_seat_init(&tk->seat, compositor, "vlmr-test");
	if (weston_seat_init_keyboard(&tk->seat, NULL) < 0) {
		weston_seat_release(&tk->seat);
		close(tk->fd);
		free(tk);
		return -1;
	}
	keyboard = weston_seat_get_keyboard(&tk->seat);
	tk->focus_listener.notify = on_focus;
	wl_signal_add(&keyboard->focus_signal, &tk->focus_listener);
	tk->destroy_listener.notify = on_destroy;
	wl_signal_add(&compositor->destroy_signal, &tk->destroy_listener);
	tk->source = wl_event_loop_add_fd(wl_display_get_event_loop(compositor->wl_display), tk->fd,
					  WL_EVENT_READABLE, on_readable, tk);
	printf("ready\n");
	fflush(stdout);
	return 0;
}
