/*
 * Grabs the whole root window of the X display named by the environment into a Bitmap at scale 1,
 * and can keep it as a PNG for a person to inspect. When no display can be opened, or the grab
 * returns no image, the result is empty.
 */
#include "ScreenCapture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace zevro::testing_support {

using platform::ui::Bitmap;
using platform::ui::Pixel;

std::optional<Bitmap> captureScreen() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return std::nullopt;
    const ::Window root = DefaultRootWindow(display);
    XWindowAttributes attributes{};
    // The root window's attributes give the screen size used for the grab.
    XGetWindowAttributes(display, root, &attributes);
    XImage* image = XGetImage(display, root, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    std::optional<Bitmap> shot;
    if (image) {
        // Scale 1 makes one bitmap pixel per screen pixel.
        shot.emplace(attributes.width, attributes.height, 1);
        for (int y = 0; y < attributes.height; ++y)
            for (int x = 0; x < attributes.width; ++x) {
                // Red is taken from bits 16 to 23 of the pixel value, green from 8 to 15 and blue
                // from 0 to 7; alpha is set opaque.
                const unsigned long p = XGetPixel(image, x, y);
                shot->setPixel(x, y,
                               Pixel{static_cast<std::uint8_t>((p >> 16) & 0xff),
                                     static_cast<std::uint8_t>((p >> 8) & 0xff), static_cast<std::uint8_t>(p & 0xff),
                                     255});
            }
        XDestroyImage(image);
    }
    // The display is closed whether or not an image was obtained.
    XCloseDisplay(display);
    return shot;
}

std::optional<Bitmap> keepScreenCapture(const std::string& name) {
    auto shot = captureScreen();
    if (!shot) return shot;
    const char* folder = std::getenv("ZEVRO_TEST_SHOTS");
    const std::filesystem::path dir =
        folder ? std::filesystem::path(folder) : std::filesystem::temp_directory_path() / "zevro-desktop-shots";
    // A failure to create the folder, or the folder already existing, is not treated as an error
    // here.
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    shot->writePNG(dir / (name + ".png"));
    return shot;
}

}  // namespace zevro::testing_support
