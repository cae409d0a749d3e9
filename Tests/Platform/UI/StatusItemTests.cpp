/*
 * Runs StatusItem against a private D-Bus session bus started for each test from dbus-daemon, so
 * the watcher name and registrations stay off the user's session. StandInWatcher plays the desktop
 * side: it owns the watcher name, records each item service that registers, and calls item methods
 * or reads properties. While it waits for an answer, it pumps the default GLib main context. The
 * tests check that an item with no watcher stays hidden and logs once, registers when a watcher
 * appears, exposes its title, tool tip and icon, and runs its action on Activate. The icon test
 * checks the byte order of iconPixels without a bus.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/SystemLog.h"
#include "Platform/UI/Bitmap.h"
#include "Platform/UI/Image.h"
#include "Platform/UI/StatusItem.h"
#include "XServerSession.h"

using namespace zevro::platform::ui;
using zevro::platform::ScopedSystemLogCapture;

namespace {

/// A session bus of this test's own (dbus-daemon), ended with the test.
class PrivateBus {
public:
    // Starts dbus-daemon in a child that writes its bus address as the first line on a pipe; on
    // any failure address_ stays empty and SetUp skips the test.
    PrivateBus() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = zevro::testing_support::forkTiedToParent();
        if (pid_ == 0) {
            ::close(fds[0]);
            ::dup2(fds[1], 1);
            // Its notes about resource limits mean nothing to the test log.
            if (const int null = ::open("/dev/null", O_WRONLY); null >= 0) ::dup2(null, 2);
            ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        if (pid_ < 0) {
            ::close(fds[0]);
            return;
        }
        char buffer[512];
        std::string line;
        ssize_t n;
        // Reads until a newline arrives or the pipe ends or fails; anything after the first line
        // is dropped.
        while (line.find('\n') == std::string::npos && (n = ::read(fds[0], buffer, sizeof buffer)) > 0)
            line.append(buffer, static_cast<std::size_t>(n));
        ::close(fds[0]);
        if (const auto end = line.find('\n'); end != std::string::npos) address_ = line.substr(0, end);
    }
    ~PrivateBus() {
        // When the pipe or the fork failed there is no daemon to stop.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    const std::string& address() const { return address_; }

private:
    pid_t pid_ = -1;
    std::string address_;
};

// Opens a message-bus client connection to the given address; on failure the result is null and
// the error is dropped.
GDBusConnection* connect(const std::string& address) {
    return g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
}

// Checks done between single non-blocking iterations of the default main context, 2 ms apart, so
// D-Bus callbacks on that context run. It returns false once the time limit passes without done.
bool iterateUntil(const std::function<bool()>& done, double seconds = 5) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(2000);
    }
    return true;
}

/// What a desktop's status area does: owns the watcher name and records
/// the items that register.
class StandInWatcher {
public:
    explicit StandInWatcher(const std::string& address) : bus_(connect(address)) {
        if (!bus_) return;
        // Introspection data for the one method, through which an item registers by its service
        // name.
        info_ = g_dbus_node_info_new_for_xml(R"xml(<node><interface name="org.kde.StatusNotifierWatcher">
            <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
            </interface></node>)xml",
                                             nullptr);
        // Static so the table outlives the registration; the user data is this watcher.
        static const GDBusInterfaceVTable vtable{
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
               GDBusMethodInvocation* invocation, gpointer data) {
                const gchar* service = nullptr;
                // The "&s" format borrows the string from parameters, and it is copied into
                // registered straight away.
                g_variant_get(parameters, "(&s)", &service);
                static_cast<StandInWatcher*>(data)->registered.emplace_back(service);
                // Replies with no value so the item's registration call completes.
                g_dbus_method_invocation_return_value(invocation, nullptr);
            },
            nullptr, nullptr, {}};
        g_dbus_connection_register_object(bus_, "/StatusNotifierWatcher", info_->interfaces[0], &vtable, this,
                                          nullptr, nullptr);
        // owned turns true only when the bus grants the name, from which point items can find the
        // watcher.
        owner_ = g_bus_own_name_on_connection(bus_, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
                                              [](GDBusConnection*, const gchar*, gpointer data) {
                                                  static_cast<StandInWatcher*>(data)->owned = true;
                                              },
                                              nullptr, this, nullptr);
    }
    ~StandInWatcher() {
        // Releases the name, the node info and the connection in the reverse order of their
        // acquisition.
        if (owner_) g_bus_unown_name(owner_);
        if (info_) g_dbus_node_info_unref(info_);
        if (bus_) {
            g_dbus_connection_close_sync(bus_, nullptr, nullptr);
            g_object_unref(bus_);
        }
    }
    /// Calls a method of the item and waits for the answer.
    std::optional<std::string> call(const std::string& service, const char* interface, const char* method,
                                    GVariant* parameters) {
        struct Reply {
            bool done = false;
            std::optional<std::string> text;
        } reply;
        // Asynchronous call with a 2000 ms timeout; on an error or timeout the reply text stays
        // empty.
        g_dbus_connection_call(
            bus_, service.c_str(), "/StatusNotifierItem", interface, method, parameters, nullptr,
            G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto& r = *static_cast<Reply*>(data);
                if (GVariant* value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr)) {
                    gchar* printed = g_variant_print(value, FALSE);
                    // The reply is kept as printed GVariant text without type annotations, which
                    // the tests match as strings.
                    r.text = printed;
                    g_free(printed);
                    g_variant_unref(value);
                }
                r.done = true;
            },
            &reply);
        iterateUntil([&] { return reply.done; });
        return reply.text;
    }
    std::optional<std::string> property(const std::string& service, const char* name) {
        // Reads one property of the item interface through the standard Properties.Get method.
        return call(service, "org.freedesktop.DBus.Properties", "Get",
                    g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
    }

    bool owned = false;
    std::vector<std::string> registered;

private:
    GDBusConnection* bus_ = nullptr;
    GDBusNodeInfo* info_ = nullptr;
    guint owner_ = 0;
};

struct StatusItems : ::testing::Test {
    std::unique_ptr<PrivateBus> bus;
    void SetUp() override {
        // Skips when dbus-daemon is neither at /usr/bin nor found on PATH.
        if (::access("/usr/bin/dbus-daemon", X_OK) != 0 && ::system("command -v dbus-daemon >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "dbus-daemon is missing (package dbus-daemon): no private session bus";
        bus = std::make_unique<PrivateBus>();
        // An empty address means the daemon printed none.
        if (bus->address().empty()) GTEST_SKIP() << "dbus-daemon did not start a private session bus";
    }
};

TEST_F(StatusItems, WithoutAWatcherTheItemIsHiddenAndSaysSoOnce) {
    ScopedSystemLogCapture log;
    StatusItem item(bus->address());
    EXPECT_FALSE(item.busName().empty());
    item.setToolTip("Audio Black Box — Mark a dropout");
    StatusItem second(bus->address());
    const auto hiddenLines = [&] {
        int count = 0;
        for (const auto& line : log.lines()) count += line.find("Status item hidden") != std::string::npos;
        return count;
    };
    // Each item logs one hidden line when it finds no watcher; this waits for both.
    ASSERT_TRUE(iterateUntil([&] { return hiddenLines() == 2; }));
    // Runs the loop 0.3 s more with a condition that never holds, giving any extra log line time
    // to show up.
    iterateUntil([] { return false; }, 0.3);
    EXPECT_FALSE(item.isShown());
    EXPECT_FALSE(second.isShown());
    EXPECT_EQ(hiddenLines(), 2);  // one line per item, none for the tool tip

    // A status area that starts later takes the item.
    StandInWatcher watcher(bus->address());
    // Once the watcher owns its name, both items register without further calls and without
    // logging again.
    ASSERT_TRUE(iterateUntil([&] { return item.isShown() && second.isShown(); }));
    EXPECT_EQ(watcher.registered.size(), 2u);
    EXPECT_EQ(hiddenLines(), 2);
}

TEST_F(StatusItems, AWatcherShowsTheItemWhichAnswersForItsButton) {
    StandInWatcher watcher(bus->address());
    // Waiting for ownership first lets the item find the watcher at once, so nothing is logged.
    ASSERT_TRUE(iterateUntil([&] { return watcher.owned; }));
    ScopedSystemLogCapture log;
    StatusItem item(bus->address());
    int clicks = 0;
    item.action = [&] { ++clicks; };
    item.setAccessibilityLabel("Audio Black Box — Mark a dropout");
    item.setToolTip("Audio Black Box — Mark a dropout");
    item.setImage(Image::drawn({22, 22}, false, [](const Rect&) { return true; }));
    ASSERT_TRUE(iterateUntil([&] { return item.isShown(); }));
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(watcher.registered, std::vector<std::string>{item.busName()});

    // Title prints as a one-element tuple holding a variant with the label text set above.
    EXPECT_EQ(watcher.property(item.busName(), "Title"), "(<'Audio Black Box — Mark a dropout'>,)");
    const auto tip = watcher.property(item.busName(), "ToolTip");
    ASSERT_TRUE(tip.has_value());
    EXPECT_NE(tip->find("Audio Black Box — Mark a dropout"), std::string::npos) << *tip;
    const auto pixmap = watcher.property(item.busName(), "IconPixmap");
    ASSERT_TRUE(pixmap.has_value());
    // The printed pixmap includes the 22 by 22 size.
    EXPECT_NE(pixmap->find("22, 22"), std::string::npos) << *pixmap;

    // Activate at 5,5 must answer and run the action exactly once.
    ASSERT_TRUE(watcher.call(item.busName(), "org.kde.StatusNotifierItem", "Activate", g_variant_new("(ii)", 5, 5)));
    EXPECT_EQ(clicks, 1);
}

TEST(StatusItemIcon, PixelsAreARGBInNetworkOrder) {
    Bitmap bitmap(2, 2, 1);
    bitmap.setPixel(0, 0, Pixel{255, 0, 0, 255});
    bitmap.setPixel(1, 0, Pixel{0, 0, 255, 128});
    const auto image = Image::fromBitmap(std::move(bitmap));
    // Converts the image at size 2: 4 bytes per pixel for 2 by 2 pixels gives 16 bytes.
    const auto pixels = StatusItem::iconPixels(*image, 2);
    ASSERT_EQ(pixels.size(), 16u);
    // Opaque red becomes alpha, red, green, blue as 255, 255, 0, 0.
    EXPECT_EQ((std::vector<std::uint8_t>(pixels.begin(), pixels.begin() + 4)), (std::vector<std::uint8_t>{255, 255, 0, 0}));
    // The second pixel starts with its alpha 128 and ends with blue 255.
    EXPECT_EQ(pixels[4], 128);
    EXPECT_EQ(pixels[7], 255);
    EXPECT_EQ(pixels[8], 0);  // untouched pixels stay transparent
}

}  // namespace
