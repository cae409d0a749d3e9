/*
 * Publishes a tray item on D-Bus through GIO. The constructor connects to a bus, registers an
 * object at a fixed path with the interface parsed from the introspection XML, claims a name
 * unique to this process and item, and then watches for the watcher service. When the watcher
 * appears, Native registers with it asynchronously, and a successful reply marks the item shown.
 * The desktop reads title, tooltip and icon through getProperty from the fields Native holds; the
 * setters store new values and emit argument-less signals so the desktop reads them again. Each
 * failure path ends in hidden().
 */
#include "Platform/UI/StatusItem.h"

#include <gio/gio.h>
#include <unistd.h>

#include <atomic>

#include "Platform/Foundation/SystemLog.h"
#include "Platform/UI/Bitmap.h"
#include "Platform/UI/GraphicsContext.h"
#include "Platform/UI/Image.h"

namespace zevro::platform::ui {

namespace {

constexpr const char* kPath = "/StatusNotifierItem";
constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kInterface = "org.kde.StatusNotifierItem";

constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
  </interface>
</node>)xml";

// Counts items made in this process so each claims a distinct bus name, even when created on
// different threads.
std::atomic<int> itemCount{0};

// Builds the icon list as an array of (width, height, bytes) entries. An empty pixel vector gives
// an empty array rather than a 0×0 entry.
GVariant* pixmapVariant(const std::vector<std::uint8_t>& pixels, int side) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
    if (!pixels.empty()) {
        GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, pixels.data(), pixels.size(), 1);
        g_variant_builder_add(&builder, "(ii@ay)", side, side, bytes);
    }
    return g_variant_builder_end(&builder);
}

}  // namespace

// Per-item state shared by the constructor, the GIO callbacks (through the `data` pointer) and the
// setters; it lives as long as the StatusItem.
struct StatusItem::Native {
    StatusItem* owner = nullptr;
    GDBusConnection* bus = nullptr;
    GDBusNodeInfo* info = nullptr;
    guint registration = 0;
    guint watch = 0;
    std::string busName;
    std::string title;
    std::string toolTip;
    std::vector<std::uint8_t> icon;
    bool shown = false;
    // Limits hidden() to one log line for the item's whole life; it is never reset, so a second
    // loss of the watcher is not logged.
    bool saidHidden = false;

    // Does nothing until the object is registered, so setters called after a failed setup only
    // store their values.
    void emit(const char* signal) {
        if (bus && registration)
            g_dbus_connection_emit_signal(bus, nullptr, kPath, kInterface, signal, nullptr, nullptr);
    }

    void hidden(const std::string& why) {
        shown = false;
        if (saidHidden) return;
        saidHidden = true;
        platform::systemLog("Status item hidden: " + why);
    }

    GCancellable* pending = nullptr;

    /// Hands the item to the watcher, without waiting for its answer;
    /// hidden when there is none.
    void announce() {
        if (pending) {
            g_cancellable_cancel(pending);
            g_object_unref(pending);
        }
        // A fresh cancellable per announce, kept so the destructor or the next announce can cancel
        // a reply still in flight.
        pending = g_cancellable_new();
        g_dbus_connection_call(bus, kWatcher, "/StatusNotifierWatcher", kWatcher, "RegisterStatusNotifierItem",
                               g_variant_new("(s)", busName.c_str()), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000,
                               pending, announced, this);
    }

    // A cancelled call returns before `data` is touched, which is what keeps a destroyed item's
    // freed Native from being used.
    static void announced(GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (!reply && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            g_error_free(error);
            return;  // the item is gone or announced itself again
        }
        auto& n = *static_cast<Native*>(data);
        if (!reply) {
            n.hidden(std::string("no status area on the desktop (") + (error ? error->message : "no answer") + ")");
            if (error) g_error_free(error);
            return;
        }
        g_variant_unref(reply);
        n.shown = true;
    }
};

namespace {

void methodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                GDBusMethodInvocation* invocation, gpointer data) {
    auto& n = *static_cast<StatusItem::Native*>(data);
    // Replies before running the action, so the caller on the bus is answered even if the action
    // takes long.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (g_strcmp0(method, "Activate") == 0 || g_strcmp0(method, "SecondaryActivate") == 0)
        if (n.owner->action) n.owner->action();
}

GVariant* getProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
                      gpointer data) {
    auto& n = *static_cast<StatusItem::Native*>(data);
    const int side = StatusItem::iconSide;
    if (g_strcmp0(property, "Category") == 0) return g_variant_new_string("ApplicationStatus");
    // Falls back to "status" when the program has no name set.
    if (g_strcmp0(property, "Id") == 0) return g_variant_new_string(g_get_prgname() ? g_get_prgname() : "status");
    if (g_strcmp0(property, "Title") == 0) return g_variant_new_string(n.title.c_str());
    if (g_strcmp0(property, "Status") == 0) return g_variant_new_string("Active");
    if (g_strcmp0(property, "IconName") == 0) return g_variant_new_string("");
    if (g_strcmp0(property, "IconPixmap") == 0) return pixmapVariant(n.icon, side);
    if (g_strcmp0(property, "ItemIsMenu") == 0) return g_variant_new_boolean(FALSE);
    // The tooltip carries no icon name, an empty icon list, the stored text as title and an empty
    // description.
    if (g_strcmp0(property, "ToolTip") == 0)
        return g_variant_new("(s@a(iiay)ss)", "", pixmapVariant({}, side), n.toolTip.c_str(), "");
    return nullptr;
}

// Runs once the watcher's owner is known and whenever it restarts; an item already shown is not
// announced twice.
void watcherAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
    auto& n = *static_cast<StatusItem::Native*>(data);
    if (!n.shown) n.announce();
}

void watcherVanished(GDBusConnection*, const gchar*, gpointer data) {
    auto& n = *static_cast<StatusItem::Native*>(data);
    n.hidden("no status area on the desktop");
}

}  // namespace

StatusItem::StatusItem(const std::string& busAddress) : native_(std::make_unique<Native>()) {
    Native& n = *native_;
    n.owner = this;
    GError* error = nullptr;
    // An empty address means the default session bus; otherwise a private connection that
    // authenticates and acts as a message-bus client so name requests work on it.
    n.bus = busAddress.empty()
                ? g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error)
                : g_dbus_connection_new_for_address_sync(
                      busAddress.c_str(),
                      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                      nullptr, nullptr, &error);
    if (!n.bus) {
        n.hidden(std::string("no session bus (") + (error ? error->message : "unknown") + ")");
        if (error) g_error_free(error);
        return;
    }
    n.info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable{methodCall, getProperty, nullptr, {}};
    // interfaces[0] is the single interface in kIntrospection; the vtable has no setter, so all
    // properties stay read-only.
    n.registration =
        g_dbus_connection_register_object(n.bus, kPath, n.info->interfaces[0], &vtable, &n, nullptr, &error);
    if (!n.registration) {
        n.hidden(std::string("cannot publish it (") + (error ? error->message : "unknown") + ")");
        if (error) g_error_free(error);
        return;
    }
    // For example pid 1234 and the second item give "org.kde.StatusNotifierItem-1234-2".
    n.busName = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(++itemCount);
    GVariant* reply = g_dbus_connection_call_sync(
        n.bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", n.busName.c_str(), 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
    if (!reply) {
        n.hidden(std::string("cannot own its bus name (") + (error ? error->message : "unknown") + ")");
        if (error) g_error_free(error);
        // Clearing the name keeps the destructor from releasing a name it never owned.
        n.busName.clear();
        return;
    }
    g_variant_unref(reply);
    // The watcher callback announces the item once the name's owner is
    // known, and again whenever a status area starts.
    n.watch = g_bus_watch_name_on_connection(n.bus, kWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE, watcherAppeared,
                                             watcherVanished, &n, nullptr);
}

// Unwatching first and cancelling the pending call stops callbacks from reaching Native while it
// is torn down; the object is unregistered before the node info and bus it depends on are
// released.
StatusItem::~StatusItem() {
    Native& n = *native_;
    if (n.watch) g_bus_unwatch_name(n.watch);
    if (n.pending) {
        g_cancellable_cancel(n.pending);
        g_object_unref(n.pending);
    }
    if (n.bus && !n.busName.empty()) {
        // Releasing the name is what tells the watcher the item is gone.
        GVariant* reply = g_dbus_connection_call_sync(n.bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "ReleaseName",
                                                      g_variant_new("(s)", n.busName.c_str()), nullptr,
                                                      G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        if (reply) g_variant_unref(reply);
    }
    if (n.registration) g_dbus_connection_unregister_object(n.bus, n.registration);
    if (n.info) g_dbus_node_info_unref(n.info);
    if (n.bus) g_object_unref(n.bus);
}

void StatusItem::setImage(std::shared_ptr<Image> image) {
    // A null image clears the icon to an empty list.
    native_->icon = image ? iconPixels(*image, iconSide) : std::vector<std::uint8_t>{};
    native_->emit("NewIcon");
}

void StatusItem::setToolTip(std::string toolTip) {
    native_->toolTip = std::move(toolTip);
    native_->emit("NewToolTip");
}

void StatusItem::setAccessibilityLabel(std::string label) {
    native_->title = std::move(label);
    native_->emit("NewTitle");
}

bool StatusItem::isShown() const { return native_->shown; }
const std::string& StatusItem::busName() const { return native_->busName; }

// Renders the image into a side × side bitmap at scale 1 and writes each pixel as four bytes a, r,
// g, b, row by row; 22 × 22 gives 1936 bytes.
std::vector<std::uint8_t> StatusItem::iconPixels(const Image& image, int side) {
    Bitmap bitmap(side, side, 1);
    {
        // The inner block ends the drawing scope before the pixels are read.
        GraphicsContext context(bitmap, false);
        GraphicsContext::Scope scope(context);
        image.draw(Rect(0, 0, side, side));
    }
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(side) * side * 4);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            // A pixel the bitmap cannot give becomes a default Pixel.
            const Pixel p = bitmap.pixelAt(x, y).value_or(Pixel{});
            out.insert(out.end(), {p.a, p.r, p.g, p.b});
        }
    return out;
}

}  // namespace zevro::platform::ui
