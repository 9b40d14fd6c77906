// Watches what an X screen shows, from outside the program: every change of the
// screen's pixels is printed as the wall-clock time it was seen at, in
// milliseconds since the epoch (the clock of a page's performance.timeOrigin +
// performance.now()), with hashes of the screen. XDamage reports drawing into the
// root window and its top-level windows, and the screen is also read every
// POLL_MS in case a change was not reported; the pixels are read with XGetImage.
// The benchmarks compare these times with the moment of a click (bench/dashboard.mjs)
// or of a key the probe presses itself (bench/typing.mjs).
//
// Usage: velmoran-screen-probe [QUIET_MS [MAX_MS [X Y W H]]]   (DISPLAY names the screen)
// Prints "ready <ms> <all> <rest> <in>" once it watches, then "<ms> <all> <rest> <in>"
// for each picture that differs from the one before: <all> a hash of the whole
// screen, <rest> of the screen without the rectangle X Y W H (where a notice may come
// and go), <in> of that rectangle alone (a field whose typed text is watched).
// Lines on standard input:
//   "key NAME"    presses and releases the key (an X keysym name, e.g. "a") through
//                 the X server, as a keyboard does, and prints "key <ms>" with the
//                 moment it was sent;
//   "settle AFTER" (AFTER in the same milliseconds, the moment of a click) ends it
//                 once the screen has changed at or after AFTER and has then not
//                 changed for QUIET_MS (default 1500): a screen that was still before
//                 AFTER never counts as settled. When no change comes within MAX_MS
//                 (default 20000) of that line, or the screen is still changing then,
//                 it prints "unsettled" and ends with status 2.
// End of input before "settle" ends it at once. With SCREEN_PROBE_DUMP naming a
// folder, each new picture is also written there as <ms>.ppm, to look at what the
// screen went through.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <unistd.h>

static double now_ms(void) {
  struct timeval tv;
  gettimeofday(&tv, NULL);
  return (double)tv.tv_sec * 1e3 + (double)tv.tv_usec / 1e3;
}

static void dump(const XImage* img, int w, int h, const char* dir, double at) {
  char path[4096];
  snprintf(path, sizeof path, "%s/%.0f.ppm", dir, at);
  FILE* f = fopen(path, "wb");
  if (!f) return;
  fprintf(f, "P6\n%d %d\n255\n", w, h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const unsigned long px = XGetPixel((XImage*)img, x, y);
      const unsigned char rgb[3] = {(unsigned char)(px >> 16), (unsigned char)(px >> 8), (unsigned char)px};
      fwrite(rgb, 1, 3, f);
    }
  fclose(f);
}

struct Hashes {
  uint64_t all, rest, in;
};

static int mask_x, mask_y, mask_w, mask_h;

enum { POLL_MS = 50, MAX_WATCHED = 256 };
static Window watched[MAX_WATCHED];
static int n_watched;

// Damage reports for every top-level window that is not watched yet.
static void watch_windows(Display* dpy, Window root) {
  Window r, parent, *children = NULL;
  unsigned n = 0;
  if (!XQueryTree(dpy, root, &r, &parent, &children, &n)) return;
  for (unsigned i = 0; i < n && n_watched < MAX_WATCHED; i++) {
    int known = 0;
    for (int k = 0; k < n_watched; k++) known |= watched[k] == children[i];
    if (known) continue;
    XDamageCreate(dpy, children[i], XDamageReportNonEmpty);
    watched[n_watched++] = children[i];
  }
  if (children) XFree(children);
}

static int ignore_errors(Display* dpy, XErrorEvent* e) {
  (void)dpy, (void)e;  // a window that went away meanwhile
  return 0;
}

// FNV-1a over the pixels of the picture's rows (without the padding at their ends):
// whole, without the masked rectangle and of the masked rectangle alone.
static struct Hashes picture_hash(Display* dpy, Window root, int w, int h, double at, struct Hashes before) {
  struct Hashes out = {0, 0, 0};
  XImage* img = XGetImage(dpy, root, 0, 0, (unsigned)w, (unsigned)h, AllPlanes, ZPixmap);
  if (!img) return out;
  uint64_t all = 1469598103934665603ull, rest = all, in = all;
  const int bytes_per_pixel = img->bits_per_pixel / 8;
  // The colour alone: what a 32-bit pixel of a 24-bit screen holds beside it is not shown, and
  // what the same picture leaves there differs with how it was drawn.
  const uint32_t colour = (uint32_t)(img->red_mask | img->green_mask | img->blue_mask);
  for (int y = 0; y < h; y++) {
    const unsigned char* p = (const unsigned char*)img->data + (size_t)y * (size_t)img->bytes_per_line;
    const int masked_row = y >= mask_y && y < mask_y + mask_h;
    for (int x = 0; x < w; x++) {
      const int masked = masked_row && x >= mask_x && x < mask_x + mask_w;
      // A pixel at a time, not a byte: the probe shares the cores with the window it
      // watches, and hashing every byte of the screen twice took most of one of them.
      uint32_t c = 0;
      memcpy(&c, p + x * bytes_per_pixel, bytes_per_pixel < 4 ? (size_t)bytes_per_pixel : 4);
      c &= colour;
      all = (all ^ c) * 1099511628211ull;
      if (masked)
        in = (in ^ c) * 1099511628211ull;
      else
        rest = (rest ^ c) * 1099511628211ull;
    }
  }
  const char* dir = getenv("SCREEN_PROBE_DUMP");
  if (dir && *dir && (all != before.all || rest != before.rest)) dump(img, w, h, dir, at);
  XDestroyImage(img);
  out.all = all;
  out.rest = rest;
  out.in = in;
  return out;
}

// A key pressed and released through the X server (XTest), as a keyboard does.
static void press(Display* dpy, const char* name) {
  const KeyCode code = XKeysymToKeycode(dpy, XStringToKeysym(name));
  if (code == 0) {
    fprintf(stderr, "screen-probe: no key %s\n", name);
    return;
  }
  const double at = now_ms();
  XTestFakeKeyEvent(dpy, code, True, CurrentTime);
  XTestFakeKeyEvent(dpy, code, False, CurrentTime);
  XFlush(dpy);
  printf("key %.3f\n", at);
  fflush(stdout);
}

int main(int argc, char** argv) {
  const double quiet = argc > 1 ? atof(argv[1]) : 1500;
  const double max_after_settle = argc > 2 ? atof(argv[2]) : 20000;
  if (argc > 6) mask_x = atoi(argv[3]), mask_y = atoi(argv[4]), mask_w = atoi(argv[5]), mask_h = atoi(argv[6]);
  Display* dpy = XOpenDisplay(NULL);
  if (!dpy) {
    fprintf(stderr, "screen-probe: cannot open display\n");
    return 1;
  }
  int event_base = 0, error_base = 0;
  if (!XDamageQueryExtension(dpy, &event_base, &error_base)) {
    fprintf(stderr, "screen-probe: the X server has no DAMAGE extension\n");
    return 1;
  }
  const Window root = DefaultRootWindow(dpy);
  XWindowAttributes attrs;
  XGetWindowAttributes(dpy, root, &attrs);
  // Drawing into any window shows as damage of the root window that holds it.
  XSetErrorHandler(ignore_errors);
  XDamageCreate(dpy, root, XDamageReportNonEmpty);
  watch_windows(dpy, root);
  XSync(dpy, False);

  double last_change = now_ms(), settle_at = 0, after = 0;
  int settled = 0;
  struct Hashes last = picture_hash(dpy, root, attrs.width, attrs.height, last_change, (struct Hashes){0, 0, 0});
  printf("ready %.3f %016llx %016llx %016llx\n", last_change, (unsigned long long)last.all,
         (unsigned long long)last.rest, (unsigned long long)last.in);
  fflush(stdout);

  struct pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
  char line[64];
  size_t used = 0;
  double last_look = last_change;
  for (;;) {
    int timeout = POLL_MS;
    if (settle_at > 0) {
      const double t = now_ms();
      // Only a change at or after the click starts the quiet time.
      const double until_quiet = last_change >= after ? last_change + quiet - t : 1e12;
      const double until_max = settle_at + max_after_settle - t;
      if (until_quiet <= 0) {
        settled = 1;
        break;
      }
      if (until_max <= 0) break;
      const double wait = until_quiet < until_max ? until_quiet : until_max;
      if (wait < timeout) timeout = (int)wait + 1;
    }
    fds[0].revents = fds[1].revents = 0;
    if (!XPending(dpy) && poll(fds, 2, timeout) < 0) break;
    if (fds[1].revents) {
      const ssize_t n = read(STDIN_FILENO, line + used, sizeof line - 1 - used);
      if (n <= 0) break;
      used += (size_t)n;
      line[used] = 0;
      char* end;
      while ((end = strchr(line, '\n')) != NULL) {
        *end = 0;
        if (strncmp(line, "key ", 4) == 0)
          press(dpy, line + 4);
        else if (strncmp(line, "settle ", 7) == 0 && settle_at == 0) {
          settle_at = now_ms();
          after = atof(line + 7);
          fds[1].fd = -1;  // the end of input that follows the line ends nothing now
        }
        used -= (size_t)(end + 1 - line);
        memmove(line, end + 1, used + 1);
      }
      if (used >= sizeof line - 1) used = 0;
    }
    int damaged = 0;
    while (XPending(dpy)) {
      XEvent ev;
      XNextEvent(dpy, &ev);
      if (ev.type == event_base + XDamageNotify) {
        damaged = 1;
        // Take the damage first: whatever is drawn while the picture is read reports anew.
        XDamageSubtract(dpy, ((XDamageNotifyEvent*)&ev)->damage, None, None);
      }
    }
    const double seen = now_ms();
    if (!damaged && seen - last_look < POLL_MS) continue;
    last_look = seen;
    watch_windows(dpy, root);
    const struct Hashes hash = picture_hash(dpy, root, attrs.width, attrs.height, seen, last);
    if (hash.all == last.all && hash.rest == last.rest) continue;
    last = hash;
    last_change = seen;
    printf("%.3f %016llx %016llx %016llx\n", seen, (unsigned long long)hash.all, (unsigned long long)hash.rest,
           (unsigned long long)hash.in);
    fflush(stdout);
  }
  XCloseDisplay(dpy);
  if (settle_at > 0 && !settled) {
    printf("unsettled\n");
    return 2;
  }
  return 0;
}
