// SPDX-License-Identifier: GPL-2.0-only
// A window manager that loses the first request to map each window, as a manager that is still
// starting can, and grants every later one; it places and sizes windows as they ask. It has no
// frames and knows nothing of full-screen.
#include <X11/Xlib.h>

#include <set>

int main() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 1;
  const Window root = DefaultRootWindow(d);
  XSelectInput(d, root, SubstructureRedirectMask | SubstructureNotifyMask);
  XSync(d, False);
  std::set<Window> asked;
  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type == MapRequest) {
      if (asked.insert(e.xmaprequest.window).second) continue;
      XMapWindow(d, e.xmaprequest.window);
    } else if (e.type == ConfigureRequest) {
      const XConfigureRequestEvent& r = e.xconfigurerequest;
      XWindowChanges c{};
      c.x = r.x;
      c.y = r.y;
      c.width = r.width;
      c.height = r.height;
      c.border_width = r.border_width;
      XConfigureWindow(d, r.window, r.value_mask & (CWX | CWY | CWWidth | CWHeight | CWBorderWidth),
                       &c);
    }
    XFlush(d);
  }
}
