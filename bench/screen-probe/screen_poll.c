// A second outside reader of the X screen, to check velmoran-screen-probe by: it
// shares none of its ways (no DAMAGE, no rectangles, another hash) and reads the
// whole screen in a tight loop, printing "<ms> <hash>" for each picture that differs
// from the one before (milliseconds since the epoch). "ready <ms> <hash>" once it
// reads; end of input ends it.
//
// Usage: velmoran-screen-poll   (DISPLAY names the screen)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/time.h>
#include <unistd.h>

static double now_ms(void) {
  struct timeval tv;
  gettimeofday(&tv, NULL);
  return (double)tv.tv_sec * 1e3 + (double)tv.tv_usec / 1e3;
}

// A multiply-rotate hash over the screen's 32-bit words, read straight from the image.
static uint64_t read_screen(Display* dpy, Window root, unsigned w, unsigned h) {
  XImage* img = XGetImage(dpy, root, 0, 0, w, h, AllPlanes, ZPixmap);
  if (!img) return 0;
  uint64_t hash = 0x9e3779b97f4a7c15ull;
  for (unsigned y = 0; y < h; y++) {
    const unsigned char* row = (const unsigned char*)img->data + (size_t)y * (size_t)img->bytes_per_line;
    const size_t bytes = (size_t)w * (size_t)(img->bits_per_pixel / 8);
    for (size_t i = 0; i + 4 <= bytes; i += 4) {
      uint32_t word;
      memcpy(&word, row + i, 4);
      hash = ((hash ^ word) * 0xff51afd7ed558ccdull);
      hash = (hash << 29) | (hash >> 35);
    }
  }
  XDestroyImage(img);
  return hash;
}

int main(void) {
  Display* dpy = XOpenDisplay(NULL);
  if (!dpy) {
    fprintf(stderr, "screen-poll: cannot open display\n");
    return 1;
  }
  const Window root = DefaultRootWindow(dpy);
  XWindowAttributes attrs;
  XGetWindowAttributes(dpy, root, &attrs);
  uint64_t last = read_screen(dpy, root, (unsigned)attrs.width, (unsigned)attrs.height);
  printf("ready %.3f %016llx\n", now_ms(), (unsigned long long)last);
  fflush(stdout);
  struct pollfd in = {STDIN_FILENO, POLLIN, 0};
  char buf[256];
  for (;;) {
    in.revents = 0;
    if (poll(&in, 1, 0) > 0 && read(STDIN_FILENO, buf, sizeof buf) <= 0) break;
    const double seen = now_ms();
    const uint64_t hash = read_screen(dpy, root, (unsigned)attrs.width, (unsigned)attrs.height);
    if (hash == last) continue;
    last = hash;
    printf("%.3f %016llx\n", seen, (unsigned long long)hash);
    fflush(stdout);
  }
  XCloseDisplay(dpy);
  return 0;
}
