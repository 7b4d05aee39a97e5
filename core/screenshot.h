// screenshot: saves the screen as a PNG file (/tmp/screenshot.png for the screenshot key).
#pragma once

struct SDL_Surface;

constexpr const char* kScreenshotPath = "/tmp/screenshot.png";

// Copies the 400x240 screen into a 24-bit RGB surface and writes it as PNG to a device path; 0, or
// -1 when it could not be written. GUI thread.
int save_screenshot(const char* path, SDL_Surface* screen);
// Writes a surface as PNG (8 bits per channel; palette, RGB or RGBA as the surface); 0 or -1.
int write_png(const char* path, SDL_Surface* surface);
