// Test helpers: a program's top-level window on an X server, found by its title and read back as
// the server shows it (a test that links X11).
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <string>
#include <vector>

// A window as the X server holds it: its title, its size and its pixels as RGB bytes.
struct x_window_picture {
    std::string title;
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

// The first top-level window on the display whose title begins with `prefix`, read back; false
// while there is none (or it cannot be read).
inline bool x_grab_window(const std::string& display_name, const std::string& prefix, x_window_picture* out) {
    Display* display = XOpenDisplay(display_name.c_str());
    if (!display) return false;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    bool found = false;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !found; ++i) {
            char* name = nullptr;
            if (!XFetchName(display, children[i], &name) || !name) continue;
            const std::string title = name;
            XFree(name);
            XWindowAttributes attributes{};
            if (title.rfind(prefix, 0) != 0 || !XGetWindowAttributes(display, children[i], &attributes) ||
                attributes.map_state != IsViewable)
                continue;
            XImage* image = XGetImage(display, children[i], 0, 0, static_cast<unsigned>(attributes.width),
                                      static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
            if (!image) continue;
            out->title = title;
            out->width = attributes.width;
            out->height = attributes.height;
            out->rgb.assign(static_cast<size_t>(out->width) * out->height * 3, 0);
            auto channel = [](unsigned long pixel, unsigned long mask) {
                int shift = 0;
                while (mask && !(mask & 1)) mask >>= 1, ++shift;
                return static_cast<uint8_t>(mask ? ((pixel >> shift) & mask) * 255 / mask : 0);
            };
            for (int y = 0; y < out->height; ++y) {
                for (int x = 0; x < out->width; ++x) {
                    const unsigned long pixel = XGetPixel(image, x, y);
                    uint8_t* rgb = &out->rgb[(static_cast<size_t>(y) * out->width + x) * 3];
                    rgb[0] = channel(pixel, image->red_mask);
                    rgb[1] = channel(pixel, image->green_mask);
                    rgb[2] = channel(pixel, image->blue_mask);
                }
            }
            XDestroyImage(image);
            found = true;
        }
    }
    if (children) XFree(children);
    XCloseDisplay(display);
    return found;
}
