/*
 * Hosts windows on GTK 4. Each Window gets a Surface: a GtkWindow or GtkPopover whose drawing area
 * paints the window's backing bitmap, an overlay for native child widgets, and an input-method
 * context. GDK events on the area become our Events, with y flipped from the area's top left to
 * the window's bottom left, and are sent to the window. Menus, file choosers, alerts and clipboard
 * reads run modally: runUntil nests the GLib main loop until a callback sets a flag. Signal
 * handlers hold raw Surface pointers, so destroy disconnects them before a Surface is freed.
 */
#include "Platform/UI/GtkHost.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/x11/gdkx.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>
#include <unordered_map>

#include "Internal/BitmapNative.h"
#include "Platform/UI/AlertPanel.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/HeadlessHost.h"
#include "Platform/UI/KeysymTranslation.h"
#include "Platform/UI/Menu.h"
#include "Platform/UI/MenuTracker.h"
#include "Platform/UI/MenuBarView.h"
#include "Platform/UI/MenuView.h"
#include "Platform/UI/NativeChildView.h"
#include "Platform/UI/Popover.h"
#include "Platform/UI/PopoverWindow.h"
#include "Platform/UI/ModifierFlags.h"
#include "Platform/UI/OpenPanel.h"
#include "Platform/UI/TextField.h"
#include "Platform/UI/Window.h"

namespace zevro::platform::ui {

namespace {

// The GDK ALT and SUPER masks fill the alt and super fields, and modifierFlagsFromHost decides
// which of our flags each becomes.
ModifierFlags flagsOf(GdkModifierType state) {
    return modifierFlagsFromHost({(state & GDK_SHIFT_MASK) != 0, (state & GDK_CONTROL_MASK) != 0,
                                  (state & GDK_ALT_MASK) != 0, (state & GDK_SUPER_MASK) != 0});
}

/// The flags after a modifier key itself went down or up: the event's state
/// does not include the key that changes it.
ModifierFlags withModifierKey(ModifierFlags flags, guint keyval, bool down) {
    HostModifiers key;
    switch (keyval) {
        case GDK_KEY_Shift_L:
        case GDK_KEY_Shift_R: key.shift = true; break;
        case GDK_KEY_Control_L:
        case GDK_KEY_Control_R: key.ctrl = true; break;
        case GDK_KEY_Alt_L:
        case GDK_KEY_Alt_R:
        case GDK_KEY_Meta_L:
        case GDK_KEY_Meta_R: key.alt = true; break;
        case GDK_KEY_Super_L:
        case GDK_KEY_Super_R: key.super = true; break;
        default: return flags;
    }
    const ModifierFlags changed = modifierFlagsFromHost(key);
    // On release, each flag the key maps to is cleared and the rest kept. Releasing Shift_L with
    // shift and control down leaves only control.
    if (down) return flags | changed;
    return {flags.shift && !changed.shift, flags.control && !changed.control, flags.option && !changed.option,
            flags.command && !changed.command};
}

/// Where an event lies in `widget`, from its top left, given the event's
/// position in the widget's surface.
std::optional<std::pair<double, double>> widgetPoint(GtkWidget* widget, GdkEvent* event) {
    double sx = 0, sy = 0;
    // An event with no position, or a NaN one, gives no point.
    if (!gdk_event_get_position(event, &sx, &sy) || std::isnan(sx) || std::isnan(sy)) return std::nullopt;
    GtkNative* native = gtk_widget_get_native(widget);
    double nx = 0, ny = 0;
    // The event position is in surface coordinates. Subtracting the native's surface transform
    // gives native-widget coordinates, which are then translated into widget.
    gtk_native_get_surface_transform(native, &nx, &ny);
    double wx = 0, wy = 0;
    gtk_widget_translate_coordinates(GTK_WIDGET(native), widget, sx - nx, sy - ny, &wx, &wy);
    return std::pair{wx, wy};
}

// GDK event times are in milliseconds; our timestamps are in seconds.
double eventSeconds(GdkEvent* event) { return gdk_event_get_time(event) / 1000.0; }

/// Counts presses of the same button close in time and place as one
/// multiple click, with the desktop's double-click settings.
struct ClickCounter {
    guint button = 0;
    guint32 time = 0;
    double x = 0, y = 0;
    int count = 0;

    int press(GtkWidget* widget, guint pressed, guint32 at, double px, double py) {
        // Starting values, overwritten by the desktop settings read just below.
        int interval = 400, distance = 5;
        g_object_get(gtk_widget_get_settings(widget), "gtk-double-click-time", &interval, "gtk-double-click-distance",
                     &distance, nullptr);
        // Example with a 400 ms interval: presses at 1000 and 1300 ms within 5 pixels count 2, a
        // third at 1650 counts 3, and one at 2100 (450 ms later) starts again at 1.
        const bool again = count > 0 && pressed == button && at - time <= static_cast<guint32>(interval) &&
                           std::abs(px - x) <= distance && std::abs(py - y) <= distance;
        count = again ? count + 1 : 1;
        button = pressed;
        time = at;
        x = px;
        y = py;
        return count;
    }
};

/// The key of a key event as our event, or null for a modifier key.
std::optional<Event> keyEvent(GdkEvent* event, EventType type, bool repeat) {
    const guint keyval = gdk_key_event_get_keyval(event);
    const auto key = translateKeysym(keyval, gdk_keyval_to_unicode(keyval));
    if (!key) return std::nullopt;
    // The event carries GDK's modifier state at the time of the key; the caller fills in
    // windowNumber.
    Event e = Event::key(type, key->keyCode, key->characters, flagsOf(gdk_event_get_modifier_state(event)), repeat);
    e.timestamp = eventSeconds(event);
    return e;
}

/// One shown window: its toplevel, drawing area and input method.
/// A native widget shown for a `NativeChildView`: a clipping box over the
/// drawing (the part of the view in sight) holding the widget at the frame.
struct NativeSlot {
    // Weak, so a view freed while it is shown reads as null and its slot is dropped at the next
    // placement.
    WeakRef<View> view;
    GtkWidget* widget = nullptr;
    // A GtkFixed with hidden overflow, sized to the visible part, which crops the widget it holds
    // at the full frame.
    GtkWidget* clip = nullptr;
    // The clip's allocation in area pixels, read back by placeOverlayChild. A change to it makes
    // the overlay allocate again.
    GdkRectangle visible{};
};

// Per-window GTK state owned by GtkHost::Native and passed as user data to each signal it
// connects, so its address must not change while they are connected.
struct Surface {
    GtkHost::Native* host = nullptr;
    Window* window = nullptr;
    /// A `GtkWindow`, or a `GtkPopover` for a popover's window.
    GtkWidget* toplevel = nullptr;
    // Chooses popdown over hiding and destroying, and leaves the surface out of the activity
    // check.
    bool isPopover = false;
    Popover* popover = nullptr;
    GtkWidget* overlay = nullptr;
    GtkWidget* area = nullptr;
    /// The main menu bar above the content, when the window shows it.
    GtkWidget* menuArea = nullptr;
    std::unique_ptr<MenuBarView> menuBar;
    std::vector<NativeSlot> natives;
    /// The pending placement of native widgets after a redraw.
    guint placeIdle = 0;
    GtkIMContext* im = nullptr;
    // GDK keycodes now held down; a press of a keycode already in the set is an auto-repeat.
    std::set<guint> pressedKeys;
    ClickCounter clicks;
    // True while the primary button is down. It turns motion into drags and makes leave events be
    // ignored.
    bool leftDown = false;
    /// Where the pointer was last seen in the area (wheel events may not say).
    std::pair<double, double> pointer;
};

}  // namespace

struct GtkHost::Native {
    GdkDisplay* display = nullptr;
    // Keyed by the Window's address. Each Surface lives on the heap so its pointer stays valid
    // when the map rehashes.
    std::unordered_map<const Window*, std::unique_ptr<Surface>> surfaces;
    // The last tooltip text shown, returned by shownToolTip.
    std::string toolTip;
    // Idle source id of a pending checkActivity, 0 when there is none, so only one check is queued
    // at a time.
    guint activityCheck = 0;

    Surface* find(const Window& window) const {
        const auto it = surfaces.find(&window);
        return it == surfaces.end() ? nullptr : it->second.get();
    }
    Surface& surfaceFor(Window& window);
    /// The surface of a popover's window, inside a `GtkPopover` over the
    /// anchor window's drawing.
    Surface& popoverSurfaceFor(Popover& popover, Surface& anchor);
    // Linear search for the surface whose menu bar is view.
    Surface* menuBarSurface(const View* view) const {
        for (const auto& [window, surface] : surfaces)
            if (surface->menuBar && surface->menuBar.get() == view) return surface.get();
        return nullptr;
    }
    void destroy(Surface& surface);
};

namespace {

double contentHeight(const Surface& s) { return s.window->contentRect().height(); }

// Window coordinates have y up from the content's bottom, while GTK's go down from the top: area y
// 10 in a content 300 points high is window y 290.
Point windowPoint(const Surface& s, double x, double y) { return {x, contentHeight(s) - y}; }

/// The field being edited in the window, which takes input-method text.
TextField* editingField(const Surface& s) {
    // Only an editable first-responder TextField with a field editor counts; otherwise
    // input-method text has nowhere to go.
    auto* field = dynamic_cast<TextField*>(s.window->firstResponder());
    return field && field->currentEditor() && field->isEditable ? field : nullptr;
}

/// Every native child view of the window, depth first.
void collectNativeChildren(View* view, std::vector<NativeChildView*>& found) {
    if (!view) return;
    if (auto* native = dynamic_cast<NativeChildView*>(view)) found.push_back(native);
    for (const auto& sub : view->subviews()) collectNativeChildren(sub.get(), found);
}

// The overlay asks where each child goes. Our clip boxes get the rectangle worked out in
// placeNativeChildren; FALSE leaves any other child to GTK.
gboolean placeOverlayChild(GtkOverlay*, GtkWidget* widget, GdkRectangle* allocation, gpointer data) {
    const auto& s = *static_cast<Surface*>(data);
    for (const NativeSlot& slot : s.natives)
        if (slot.clip == widget) {
            *allocation = slot.visible;
            return TRUE;
        }
    return FALSE;
}

void removeNativeSlot(Surface& s, NativeSlot& slot) {
    // The clip box leaves the overlay, then the reference the slot took on the widget when it was
    // added is released.
    gtk_overlay_remove_overlay(GTK_OVERLAY(s.overlay), slot.clip);
    g_object_unref(slot.widget);
}

/// Puts each native child's widget where its view is now, and takes away
/// those whose view left the window or dropped its widget.
void placeNativeChildren(Surface& s) {
    std::vector<NativeChildView*> views;
    collectNativeChildren(s.window->contentView().get(), views);
    // The first pass drops slots whose view is gone, has left the tree or now reports a different
    // widget. The second pass adds slots and places them, so a swapped widget is removed and added
    // again.
    for (auto it = s.natives.begin(); it != s.natives.end();) {
        auto* view = static_cast<NativeChildView*>(it->view.get());
        const bool stays = view && std::find(views.begin(), views.end(), view) != views.end() &&
                           view->nativeWidget() == it->widget;
        if (stays) {
            ++it;
            continue;
        }
        removeNativeSlot(s, *it);
        it = s.natives.erase(it);
    }
    for (NativeChildView* view : views) {
        if (!view->nativeWidget()) continue;
        auto slot = std::find_if(s.natives.begin(), s.natives.end(),
                                 [&](const NativeSlot& n) { return n.view.get() == view; });
        if (slot == s.natives.end()) {
            NativeSlot added;
            added.view = view->weakRef<View>();
            added.widget = GTK_WIDGET(view->nativeWidget());
            // The slot holds its own reference on the widget, released in removeNativeSlot.
            g_object_ref(added.widget);
            added.clip = gtk_fixed_new();
            gtk_widget_set_overflow(added.clip, GTK_OVERFLOW_HIDDEN);
            gtk_fixed_put(GTK_FIXED(added.clip), added.widget, 0, 0);
            s.natives.push_back(added);
            gtk_overlay_add_overlay(GTK_OVERLAY(s.overlay), added.clip);
            slot = std::prev(s.natives.end());
        }
        const auto placed = view->placement();
        // A view with no placement or nothing in sight hides its clip box but keeps its slot.
        const bool shown = placed && !placed->visible.isEmpty();
        gtk_widget_set_visible(slot->clip, shown);
        if (!shown) continue;
        const Rect& v = placed->visible;
        // Rounded outward to whole pixels: minX 10.4 and maxX 20.2 give x 10 and width 21 − 10 =
        // 11.
        const GdkRectangle visible{static_cast<int>(std::floor(v.minX())), static_cast<int>(std::floor(v.minY())),
                                   static_cast<int>(std::ceil(v.maxX()) - std::floor(v.minX())),
                                   static_cast<int>(std::ceil(v.maxY()) - std::floor(v.minY()))};
        const Rect& f = placed->frame;
        gtk_widget_set_size_request(slot->widget, static_cast<int>(std::lround(f.width())),
                                    static_cast<int>(std::lround(f.height())));
        // The widget's position is relative to the clip's origin. A frame that starts left of or
        // above the visible part gets a negative offset and is cropped.
        gtk_fixed_move(GTK_FIXED(slot->clip), slot->widget, f.minX() - visible.x, f.minY() - visible.y);
        const bool moved = visible.x != slot->visible.x || visible.y != slot->visible.y ||
                           visible.width != slot->visible.width || visible.height != slot->visible.height;
        slot->visible = visible;
        // The overlay is asked to allocate again, which calls placeOverlayChild, only when the
        // rectangle changed, not on every frame.
        if (moved) gtk_widget_queue_allocate(s.overlay);
    }
}

void drawSurface(GtkDrawingArea*, cairo_t* cr, int width, int height, gpointer data) {
    auto* s = static_cast<Surface*>(data);
    Window& window = *s->window;
    // GTK's integer scale and the area's size become the window's backing scale and content size
    // before drawing, so the backing bitmap matches the area.
    const int scale = gtk_widget_get_scale_factor(s->area);
    if (window.backingScaleFactor() != scale) window.setBackingScaleFactor(scale);
    const Size content = window.contentRect().size;
    if (content.width != width || content.height != height) window.setContentSize({double(width), double(height)});
    // Only what changed is drawn again; the rest of the bitmap is kept.
    window.displayIfNeeded();
    // Widgets are placed after the frame: the tree must not change while
    // GTK draws it.
    if (s->placeIdle == 0)
        s->placeIdle = g_idle_add(
            [](gpointer data) -> gboolean {
                auto& surface = *static_cast<Surface*>(data);
                surface.placeIdle = 0;
                placeNativeChildren(surface);
                return G_SOURCE_REMOVE;
            },
            s);
    // The backing holds device pixels; scaling by 1/scale maps them onto the area. With no bitmap
    // yet the area stays unpainted.
    cairo_surface_t* image = Bitmap::Native::of(window.backing());
    if (!image) return;
    cairo_save(cr);
    cairo_scale(cr, 1.0 / scale, 1.0 / scale);
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
}

// Keeps the content size in step with the area as soon as GTK resizes it, without waiting for a
// draw.
void resizeSurface(GtkDrawingArea*, int width, int height, gpointer data) {
    auto* s = static_cast<Surface*>(data);
    const Size content = s->window->contentRect().size;
    if (content.width != width || content.height != height)
        s->window->setContentSize({double(width), double(height)});
}

gboolean pointerEvent(Surface& s, GdkEvent* event) {
    const GdkEventType type = gdk_event_get_event_type(event);
    // The pointer is updated only from events that have a position; the location below may come
    // from an earlier event.
    if (auto at = widgetPoint(s.area, event)) s.pointer = *at;
    const auto [x, y] = s.pointer;
    const Point location = windowPoint(s, x, y);
    const ModifierFlags flags = flagsOf(gdk_event_get_modifier_state(event));
    Window& window = *s.window;
    switch (type) {
        case GDK_BUTTON_PRESS:
        case GDK_BUTTON_RELEASE: {
            const guint button = gdk_button_event_get_button(event);
            // Middle and other buttons are left to GTK.
            if (button != GDK_BUTTON_PRIMARY && button != GDK_BUTTON_SECONDARY) return FALSE;
            const bool press = type == GDK_BUTTON_PRESS;
            const bool left = button == GDK_BUTTON_PRIMARY;
            // A release reports the count of the last press, so the release of a double click also
            // says 2.
            int count = s.clicks.count;
            if (left) s.leftDown = press;
            if (press) {
                // Focus on the area lets key events reach its legacy controller.
                gtk_widget_grab_focus(s.area);
                // A click ends a composition in progress, as the field drops it.
                if (TextField* field = editingField(s); field && field->currentEditor()->hasMarkedText())
                    gtk_im_context_reset(s.im);
                count = s.clicks.press(s.area, button, gdk_event_get_time(event), x, y);
            }
            const EventType our = press ? (left ? EventType::leftMouseDown : EventType::rightMouseDown)
                                        : (left ? EventType::leftMouseUp : EventType::rightMouseUp);
            Event e = Event::mouse(our, location, count, flags);
            e.pressure = press ? 1 : 0;
            e.timestamp = eventSeconds(event);
            e.windowNumber = window.windowNumber();
            window.sendEvent(e);
            return TRUE;
        }
        case GDK_MOTION_NOTIFY: {
            // Only primary-button motion counts as a drag; motion with the right button held is
            // plain movement.
            Event e = Event::mouse(s.leftDown ? EventType::leftMouseDragged : EventType::mouseMoved, location, 0, flags);
            e.timestamp = eventSeconds(event);
            e.windowNumber = window.windowNumber();
            window.sendEvent(e);
            return TRUE;
        }
        case GDK_LEAVE_NOTIFY: {
            // The leave is ignored during a primary drag so the drag keeps its tracking until
            // release. FALSE lets GTK see the leave as well.
            if (s.leftDown) return FALSE;
            // Far outside every view, so every tracking area is left.
            Event e = Event::mouse(EventType::mouseMoved, {-1e6, -1e6}, 0, flags);
            e.windowNumber = window.windowNumber();
            window.sendEvent(e);
            return FALSE;
        }
        case GDK_SCROLL: {
            Event e = Event::mouse(EventType::scrollWheel, location, 0, flags);
            e.timestamp = eventSeconds(event);
            e.windowNumber = window.windowNumber();
            // Our deltas are positive when the content should move down or
            // right (wheel away from the user); the desktop's are the opposite.
            switch (gdk_scroll_event_get_direction(event)) {
                case GDK_SCROLL_UP: e.scrollingDeltaY = 1; break;
                case GDK_SCROLL_DOWN: e.scrollingDeltaY = -1; break;
                case GDK_SCROLL_LEFT: e.scrollingDeltaX = 1; break;
                case GDK_SCROLL_RIGHT: e.scrollingDeltaX = -1; break;
                case GDK_SCROLL_SMOOTH: {
                    double dx = 0, dy = 0;
                    gdk_scroll_event_get_deltas(event, &dx, &dy);
                    // A smooth event with zero deltas is consumed without sending an event.
                    if (dx == 0 && dy == 0) return TRUE;
                    e.scrollingDeltaX = -dx;
                    e.scrollingDeltaY = -dy;
                    // Surface-unit deltas count pixels and are marked precise; wheel-unit deltas
                    // are not.
                    e.hasPreciseScrollingDeltas = gdk_scroll_event_get_unit(event) == GDK_SCROLL_UNIT_SURFACE;
                    break;
                }
            }
            window.sendEvent(e);
            return TRUE;
        }
        default: return FALSE;
    }
}

gboolean keyboardEvent(Surface& s, GdkEvent* event) {
    const bool press = gdk_event_get_event_type(event) == GDK_KEY_PRESS;
    const guint keycode = gdk_key_event_get_keycode(event);
    const guint keyval = gdk_key_event_get_keyval(event);
    // Modifiers are noted on every key event, before the input method can consume it, and
    // corrected for a modifier key changing in this event.
    Event::noteModifierFlags(withModifierKey(flagsOf(gdk_event_get_modifier_state(event)), keyval, press));
    // Typed text goes through the input method while a field is edited;
    // commands (Return, arrows, Command shortcuts) pass it untouched.
    TextField* field = editingField(s);
    if (field) {
        // Candidate windows of the input method open by the field.
        const Rect r = field->convertTo(field->bounds(), nullptr);
        // From window space (y up) to area space (y down): a field spanning y 20…40 in content 300
        // high sits at area y 300 − 40 = 260.
        const GdkRectangle at{static_cast<int>(r.minX()), static_cast<int>(contentHeight(s) - r.maxY()),
                              static_cast<int>(r.width()), static_cast<int>(r.height())};
        gtk_im_context_set_cursor_location(s.im, &at);
    }
    // A key the input method consumes still updates pressedKeys, so repeat detection stays correct
    // once the field stops editing.
    if (field && gtk_im_context_filter_keypress(s.im, event)) {
        if (press) s.pressedKeys.insert(keycode);
        else s.pressedKeys.erase(keycode);
        return TRUE;
    }
    bool repeat = false;
    // insert fails when the keycode is already held, which marks a repeat. The set is updated even
    // for keys that yield no event.
    if (press) repeat = !s.pressedKeys.insert(keycode).second;
    else s.pressedKeys.erase(keycode);
    auto e = keyEvent(event, press ? EventType::keyDown : EventType::keyUp, repeat);
    // FALSE lets GTK handle a key that has no translation.
    if (!e) return FALSE;
    e->windowNumber = s.window->windowNumber();
    s.window->sendEvent(*e);
    return TRUE;
}

// One legacy controller gets every event on the area. Anything that is not a key goes to
// pointerEvent, which returns FALSE for types it does not handle.
gboolean surfaceEvent(GtkEventControllerLegacy*, GdkEvent* event, gpointer data) {
    auto& s = *static_cast<Surface*>(data);
    switch (gdk_event_get_event_type(event)) {
        case GDK_KEY_PRESS:
        case GDK_KEY_RELEASE: return keyboardEvent(s, event);
        default: return pointerEvent(s, event);
    }
}

void imCommit(GtkIMContext*, const char* text, gpointer data) {
    auto& s = *static_cast<Surface*>(data);
    // Committed text goes into the field being edited; with no such field it is dropped.
    if (TextField* field = editingField(s)) field->insertText(text);
}

/// The input method's composing text, drawn by the field until committed.
void imPreeditChanged(GtkIMContext* im, gpointer data) {
    auto& s = *static_cast<Surface*>(data);
    TextField* field = editingField(s);
    if (!field) return;
    char* text = nullptr;
    int cursor = 0;
    gtk_im_context_get_preedit_string(im, &text, nullptr, &cursor);
    if (!text) return;
    // The input method counts characters; the editor counts bytes.
    const glong length = g_utf8_strlen(text, -1);
    // The clamp keeps an out-of-range cursor inside the string.
    const char* at = g_utf8_offset_to_pointer(text, std::clamp<glong>(cursor, 0, length));
    field->setMarkedText(text, static_cast<std::size_t>(at - text));
    g_free(text);
}

gboolean queryToolTip(GtkWidget*, int x, int y, gboolean keyboard, GtkTooltip* tooltip, gpointer data) {
    auto& s = *static_cast<Surface*>(data);
    // Tooltips asked for by the keyboard are declined; only the pointer shows them.
    if (keyboard) return FALSE;
    View* view = s.window->toolTipViewAt(windowPoint(s, x, y));
    if (!view) return FALSE;
    gtk_tooltip_set_text(tooltip, view->toolTip().c_str());
    const Rect r = view->convertTo(view->bounds(), nullptr);
    // The tip area is the view's bounds in area pixels, rounded outward, so the tooltip stays
    // valid while the pointer stays over that view.
    const GdkRectangle area{static_cast<int>(std::floor(r.minX())),
                            static_cast<int>(std::floor(contentHeight(s) - r.maxY())),
                            static_cast<int>(std::ceil(r.width())), static_cast<int>(std::ceil(r.height()))};
    gtk_tooltip_set_tip_area(tooltip, &area);
    s.host->toolTip = view->toolTip();
    return TRUE;
}

gboolean closeRequest(GtkWindow*, gpointer data) {
    // Our window decides: its delegate may refuse, and closing only orders it out.
    static_cast<Surface*>(data)->window->performClose();
    // TRUE stops GTK's own close, so what happens to the GtkWindow depends on our window's close.
    return TRUE;
}

// Runs once from idle after a window lost activity. The application is deactivated only if no
// regular window is active by then; popovers are skipped because their toplevel is not a
// GtkWindow.
gboolean checkActivity(gpointer data) {
    auto* host = static_cast<GtkHost::Native*>(data);
    host->activityCheck = 0;
    const bool any = std::any_of(host->surfaces.begin(), host->surfaces.end(), [](const auto& entry) {
        return !entry.second->isPopover && gtk_window_is_active(GTK_WINDOW(entry.second->toplevel));
    });
    if (!any) Application::shared().deactivate();
    return G_SOURCE_REMOVE;
}

void activeChanged(GObject*, GParamSpec*, gpointer data) {
    auto& s = *static_cast<Surface*>(data);
    if (gtk_window_is_active(GTK_WINDOW(s.toplevel))) {
        // Activation focuses the input method, activates the application and makes this the key
        // window; either way the area is redrawn so its content can follow the change.
        gtk_im_context_focus_in(s.im);
        Application::shared().activate();
        s.window->makeKeyWindow();
    } else {
        gtk_im_context_focus_out(s.im);
        // Focus moving between our windows passes through "none active".
        if (s.host->activityCheck == 0) s.host->activityCheck = g_idle_add(checkActivity, s.host);
    }
    gtk_widget_queue_draw(s.area);
}

}  // namespace

namespace {

/// Draws a view that lives outside any window (menus, the menu bar) at
/// `origin` of a drawing area, at the area's scale.
void paintView(cairo_t* cr, View& view, Point origin, int scale) {
    // The view renders into a fresh bitmap at the area's scale on each draw; nothing is kept
    // between draws.
    Bitmap bitmap = Bitmap::forPoints(view.bounds().size, scale);
    view.cacheDisplay(view.bounds(), bitmap);
    cairo_save(cr);
    cairo_translate(cr, origin.x, origin.y);
    cairo_scale(cr, 1.0 / scale, 1.0 / scale);
    cairo_set_source_surface(cr, Bitmap::Native::of(bitmap), 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
}

void drawMenuBar(GtkDrawingArea*, cairo_t* cr, int width, int height, gpointer data) {
    auto& s = *static_cast<Surface*>(data);
    MenuBarView& bar = *s.menuBar;
    // The bar takes the area's size on every draw.
    bar.setFrameSize({double(width), double(height)});
    paintView(cr, bar, {0, 0}, gtk_widget_get_scale_factor(s.menuArea));
}

gboolean menuBarEvent(GtkEventControllerLegacy*, GdkEvent* event, gpointer data) {
    auto& s = *static_cast<Surface*>(data);
    if (gdk_event_get_event_type(event) != GDK_BUTTON_PRESS || gdk_button_event_get_button(event) != GDK_BUTTON_PRIMARY)
        return FALSE;
    const auto at = widgetPoint(s.menuArea, event);
    if (!at) return TRUE;
    // The area's top-left coordinates go to titleIndexAt unchanged; a negative index means no
    // title was hit.
    const int index = s.menuBar->titleIndexAt({at->first, at->second});
    // Synchronous, like every menu: returns once the menu is done.
    if (index >= 0) s.menuBar->openMenu(static_cast<std::size_t>(index));
    return TRUE;
}

/// The drawing area, overlay and input method that show a window's content.
void buildContent(Surface& s) {
    Window& window = *s.window;
    const WindowStyle style = window.style();
    const Size content = window.contentRect().size;
    s.area = gtk_drawing_area_new();
    GtkDrawingArea* area = GTK_DRAWING_AREA(s.area);
    // A resizable window's area only asks for the minimum content size so the user can resize it.
    // A fixed window's area asks for exactly its content size.
    if (style.resizable) {
        const Size min = window.contentMinSize;
        gtk_widget_set_size_request(s.area, static_cast<int>(min.width), static_cast<int>(min.height));
    } else {
        gtk_drawing_area_set_content_width(area, static_cast<int>(std::lround(content.width)));
        gtk_drawing_area_set_content_height(area, static_cast<int>(std::lround(content.height)));
    }
    gtk_widget_set_hexpand(s.area, TRUE);
    gtk_widget_set_vexpand(s.area, TRUE);
    gtk_widget_set_focusable(s.area, TRUE);
    gtk_widget_set_has_tooltip(s.area, TRUE);
    // Each handler gets &s as its data, which destroy later uses to disconnect them all.
    gtk_drawing_area_set_draw_func(area, drawSurface, &s, nullptr);
    g_signal_connect(s.area, "resize", G_CALLBACK(resizeSurface), &s);
    g_signal_connect(s.area, "query-tooltip", G_CALLBACK(queryToolTip), &s);
    GtkEventController* legacy = gtk_event_controller_legacy_new();
    g_signal_connect(legacy, "event", G_CALLBACK(surfaceEvent), &s);
    gtk_widget_add_controller(s.area, legacy);

    // Native child widgets lie over the drawing, each where its view is.
    s.overlay = gtk_overlay_new();
    gtk_overlay_set_child(GTK_OVERLAY(s.overlay), s.area);
    // get-child-position runs at each overlay layout and returns each clip box's rectangle.
    g_signal_connect(s.overlay, "get-child-position", G_CALLBACK(placeOverlayChild), &s);

    // The multicontext follows the input method the desktop selects; its client widget is the
    // drawing area.
    s.im = gtk_im_multicontext_new();
    gtk_im_context_set_client_widget(s.im, s.area);
    g_signal_connect(s.im, "commit", G_CALLBACK(imCommit), &s);
    g_signal_connect(s.im, "preedit-changed", G_CALLBACK(imPreeditChanged), &s);
}

}  // namespace

Surface& GtkHost::Native::surfaceFor(Window& window) {
    // An existing surface is returned unchanged, so style, size and parent below apply only on
    // first show.
    if (Surface* existing = find(window)) return *existing;
    auto surface = std::make_unique<Surface>();
    Surface* s = surface.get();
    s->host = this;
    s->window = &window;
    s->toplevel = gtk_window_new();
    // ref_sink takes ownership, so the surface holds the toplevel until the unref in destroy.
    g_object_ref_sink(s->toplevel);
    GtkWindow* toplevel = GTK_WINDOW(s->toplevel);
    gtk_window_set_title(toplevel, window.title.c_str());
    const WindowStyle style = window.style();
    gtk_window_set_resizable(toplevel, style.resizable);
    gtk_window_set_deletable(toplevel, style.closable);
    if (!style.titled) gtk_window_set_decorated(toplevel, FALSE);
    const Size content = window.contentRect().size;
    // The bar sits above the content, so the window's default height is the content height plus
    // MenuBarView::height.
    const double bar = window.showsMainMenu ? MenuBarView::height : 0;
    gtk_window_set_default_size(toplevel, static_cast<int>(std::lround(content.width)),
                                static_cast<int>(std::lround(content.height + bar)));
    // Made transient only for a parent that already has a surface; otherwise the window stays
    // independent.
    if (Window* parent = window.parentWindow(); parent && find(*parent))
        gtk_window_set_transient_for(toplevel, GTK_WINDOW(find(*parent)->toplevel));

    buildContent(*s);
    if (window.showsMainMenu) {
        // The bar sits above the content, outside the content rectangle.
        s->menuBar = std::make_unique<MenuBarView>();
        s->menuArea = gtk_drawing_area_new();
        gtk_widget_set_size_request(s->menuArea, -1, static_cast<int>(MenuBarView::height));
        gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(s->menuArea), drawMenuBar, s, nullptr);
        GtkEventController* clicks = gtk_event_controller_legacy_new();
        g_signal_connect(clicks, "event", G_CALLBACK(menuBarEvent), s);
        gtk_widget_add_controller(s->menuArea, clicks);
        GtkWidget* menuArea = s->menuArea;
        // Captures the widget, not the surface; destroy clears this callback.
        s->menuBar->onNeedsDisplay = [menuArea] { gtk_widget_queue_draw(menuArea); };
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_box_append(GTK_BOX(box), s->menuArea);
        gtk_box_append(GTK_BOX(box), s->overlay);
        gtk_window_set_child(toplevel, box);
    } else {
        gtk_window_set_child(toplevel, s->overlay);
    }
    g_signal_connect(s->toplevel, "close-request", G_CALLBACK(closeRequest), s);
    g_signal_connect(s->toplevel, "notify::is-active", G_CALLBACK(activeChanged), s);
    surfaces.emplace(&window, std::move(surface));
    return *s;
}

namespace {

void popoverClosed(GtkPopover*, gpointer data) {
    auto& s = *static_cast<Surface*>(data);
    if (s.popover) s.popover->hostDidClose();
}

GtkPositionType positionFor(Popover::Side side) {
    switch (side) {
        case Popover::Side::below: return GTK_POS_BOTTOM;
        case Popover::Side::above: return GTK_POS_TOP;
        case Popover::Side::left: return GTK_POS_LEFT;
        case Popover::Side::right: return GTK_POS_RIGHT;
    }
    return GTK_POS_BOTTOM;
}

}  // namespace

// Builds the same content widgets as a window, but inside a GtkPopover parented to the anchor's
// drawing area. Its size is the content size here, and showPopover sets it again.
Surface& GtkHost::Native::popoverSurfaceFor(Popover& popover, Surface& anchor) {
    Window& window = *popover.window();
    if (Surface* existing = find(window)) return *existing;
    auto surface = std::make_unique<Surface>();
    Surface* s = surface.get();
    s->host = this;
    s->window = &window;
    s->isPopover = true;
    s->popover = &popover;
    s->toplevel = gtk_popover_new();
    g_object_ref_sink(s->toplevel);
    buildContent(*s);
    const Size content = window.contentRect().size;
    gtk_drawing_area_set_content_width(GTK_DRAWING_AREA(s->area), static_cast<int>(std::lround(content.width)));
    gtk_drawing_area_set_content_height(GTK_DRAWING_AREA(s->area), static_cast<int>(std::lround(content.height)));
    gtk_popover_set_child(GTK_POPOVER(s->toplevel), s->overlay);
    gtk_widget_set_parent(s->toplevel, anchor.area);
    // When GTK closes the popover on its own, the Popover is told through hostDidClose.
    g_signal_connect(s->toplevel, "closed", G_CALLBACK(popoverClosed), s);
    surfaces.emplace(&window, std::move(surface));
    return *s;
}

// Order matters. The idle source and handlers go first so nothing calls back into the surface.
// Native widgets are released while the overlay still exists. The toplevel is destroyed last and
// its creation reference dropped.
void GtkHost::Native::destroy(Surface& s) {
    if (s.placeIdle) g_source_remove(s.placeIdle);
    g_signal_handlers_disconnect_by_data(s.im, &s);
    g_signal_handlers_disconnect_by_data(s.toplevel, &s);
    g_signal_handlers_disconnect_by_data(s.area, &s);
    g_signal_handlers_disconnect_by_data(s.overlay, &s);
    for (NativeSlot& slot : s.natives) removeNativeSlot(s, slot);
    s.natives.clear();
    gtk_im_context_set_client_widget(s.im, nullptr);
    g_object_unref(s.im);
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(s.area), nullptr, nullptr, nullptr);
    // Events still queued for the toplevel must not reach the freed surface.
    for (GtkWidget* widget : {s.area, s.menuArea}) {
        if (!widget) continue;
        GListModel* controllers = gtk_widget_observe_controllers(widget);
        // Counts down over the controllers. Each get_item returns a new reference, dropped after
        // disconnecting.
        for (guint i = g_list_model_get_n_items(controllers); i-- > 0;) {
            auto* controller = static_cast<GtkEventController*>(g_list_model_get_item(controllers, i));
            g_signal_handlers_disconnect_by_data(controller, &s);
            g_object_unref(controller);
        }
        g_object_unref(controllers);
    }
    if (s.menuArea) gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(s.menuArea), nullptr, nullptr, nullptr);
    if (s.menuBar) s.menuBar->onNeedsDisplay = nullptr;
    if (s.isPopover) {
        gtk_popover_popdown(GTK_POPOVER(s.toplevel));
        // A popover parented to the anchor's area is unparented before its last reference is
        // dropped.
        if (gtk_widget_get_parent(s.toplevel)) gtk_widget_unparent(s.toplevel);
    } else {
        gtk_window_destroy(GTK_WINDOW(s.toplevel));
    }
    g_object_unref(s.toplevel);
}

std::unique_ptr<GtkHost> GtkHost::create() {
    // Gives null when GTK cannot initialise or has no default display, so the caller can use
    // another host.
    if (!gtk_init_check()) return nullptr;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return nullptr;
    std::unique_ptr<GtkHost> host(new GtkHost());
    host->native_->display = display;
    return host;
}

GtkHost::GtkHost() : native_(std::make_unique<Native>()) {}

GtkHost::~GtkHost() {
    if (native_->activityCheck) g_source_remove(native_->activityCheck);
    // Each surface's GTK objects are torn down; the Surfaces themselves go with native_.
    for (auto& [window, surface] : native_->surfaces) native_->destroy(*surface);
}

void GtkHost::windowOrderedFront(Window& window) {
    // A popover's surface exists only after showPopover; ordering it front pops it up instead of
    // presenting a window.
    if (Surface* popover = native_->find(window); popover && popover->isPopover) {
        gtk_popover_popup(GTK_POPOVER(popover->toplevel));
        gtk_widget_grab_focus(popover->area);
        gtk_widget_queue_draw(popover->area);
        return;
    }
    // The surface is created on first show; the title is set on every show so changes to
    // window.title appear.
    Surface& s = native_->surfaceFor(window);
    gtk_window_set_title(GTK_WINDOW(s.toplevel), window.title.c_str());
    gtk_window_present(GTK_WINDOW(s.toplevel));
    gtk_widget_grab_focus(s.area);
    gtk_widget_queue_draw(s.area);
}

void GtkHost::windowOrderedOut(Window& window) {
    Surface* s = native_->find(window);
    if (!s) return;
    // Hidden, not destroyed: the surface and its widgets stay for the next time it is ordered
    // front.
    if (s->isPopover) gtk_popover_popdown(GTK_POPOVER(s->toplevel));
    else gtk_widget_set_visible(s->toplevel, FALSE);
}

void GtkHost::showPopover(Popover& popover) {
    Surface* anchor = popover.anchorWindow() ? native_->find(*popover.anchorWindow()) : nullptr;
    // A popover needs its own window and a shown anchor window that is not itself a popover;
    // otherwise nothing happens.
    if (!anchor || anchor->isPopover || !popover.window()) return;
    Surface& s = native_->popoverSurfaceFor(popover, *anchor);
    GtkPopover* widget = GTK_POPOVER(s.toplevel);
    // A transient popover takes the pointer and keys, and a click anywhere
    // else takes it down; the others leave the desktop as it is.
    gtk_popover_set_autohide(widget, popover.behavior == Popover::Behavior::transient);
    gtk_popover_set_position(widget, positionFor(popover.side()));
    const Rect r = popover.anchorRect();
    const double height = contentHeight(*anchor);
    // The anchor rect is flipped into the anchor area's top-left space, and its size rounded to at
    // least 1×1 so an empty rect still gives a point to aim at.
    const GdkRectangle at{static_cast<int>(std::floor(r.minX())), static_cast<int>(std::floor(height - r.maxY())),
                          std::max(1, static_cast<int>(std::lround(r.width()))),
                          std::max(1, static_cast<int>(std::lround(r.height())))};
    gtk_popover_set_pointing_to(widget, &at);
    const Size content = popover.contentSize;
    // The popover's size follows contentSize each time it is shown.
    gtk_drawing_area_set_content_width(GTK_DRAWING_AREA(s.area), static_cast<int>(std::lround(content.width)));
    gtk_drawing_area_set_content_height(GTK_DRAWING_AREA(s.area), static_cast<int>(std::lround(content.height)));
    gtk_widget_queue_draw(s.area);
}

void GtkHost::closePopover(Popover& popover) {
    if (!popover.window()) return;
    if (Surface* s = native_->find(*popover.window()); s && s->isPopover) gtk_popover_popdown(GTK_POPOVER(s->toplevel));
}

void GtkHost::windowDestroyed(Window& window) {
    const auto it = native_->surfaces.find(&window);
    if (it == native_->surfaces.end()) return;
    // Destroyed before it is erased, so the Surface is still alive while its handlers are
    // disconnected.
    native_->destroy(*it->second);
    native_->surfaces.erase(it);
}

void GtkHost::windowMoved(Window& window) {
    Surface* s = native_->find(window);
    // A popover follows its anchor, not its frame.
    if (!s || s->isPopover || !gtk_widget_get_realized(s->toplevel)) return;
#ifdef GDK_WINDOWING_X11
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(s->toplevel));
    if (GDK_IS_X11_SURFACE(surface)) {
        // GTK 4 cannot place a toplevel, but X11 lets a client ask to move its
        // own window; the window manager puts the frame's top left corner
        // there. Our frames count up from the bottom of the first screen.
        const Rect screen = screenInfo().frame;
        const Rect frame = window.frame();
        // Flip example: a screen at y 0 with height 1000 and a frame whose maxY is 900 ask for a
        // top-left y of 100.
        XMoveWindow(gdk_x11_display_get_xdisplay(native_->display), gdk_x11_surface_get_xid(surface),
                    static_cast<int>(std::lround(frame.minX())),
                    static_cast<int>(std::lround(screen.minY() + screen.height() - frame.maxY())));
        // Flushes so the move request goes to the display now.
        gdk_display_flush(native_->display);
        return;
    }
#endif
    // Elsewhere (Wayland) a client cannot position its toplevels: the
    // compositor places them and the frame's origin only records the wish.
}

void GtkHost::windowResized(Window& window) {
    Surface* s = native_->find(window);
    if (!s || s->isPopover) return;
    const Size content = window.contentRect().size;
    const int width = static_cast<int>(std::lround(content.width));
    const int height = static_cast<int>(std::lround(content.height));
    // A resizable window changes its default size, bar included; a fixed one resizes its area,
    // which sizes the window.
    if (window.style().resizable) {
        const double bar = window.showsMainMenu ? MenuBarView::height : 0;
        gtk_window_set_default_size(GTK_WINDOW(s->toplevel), width, static_cast<int>(std::lround(height + bar)));
    } else {
        gtk_drawing_area_set_content_width(GTK_DRAWING_AREA(s->area), width);
        gtk_drawing_area_set_content_height(GTK_DRAWING_AREA(s->area), height);
    }
}

void GtkHost::openInFileBrowser(const std::filesystem::path& folder) {
    gchar* uri = g_filename_to_uri(folder.c_str(), nullptr, nullptr);
    if (!uri) return;
    // The file launcher that replaces it arrives only with GTK 4.10.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_show_uri(nullptr, uri, GDK_CURRENT_TIME);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_free(uri);
}

void GtkHost::invalidate(Window& window, const Rect&) {
    if (Surface* s = native_->find(window)) {
        gtk_widget_queue_draw(s->area);
        if (s->menuArea) gtk_widget_queue_draw(s->menuArea);
    }
}

// Nests the main loop until done() is true; a timeout of 0 or less waits without limit. Returns
// whether done() held when the loop stopped, so a timed-out wait gives false.
bool GtkHost::runUntil(const std::function<bool()>& done, double timeoutSeconds) const {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration<double>(timeoutSeconds);
    // A steady tick so the condition is checked even when nothing happens.
    const guint tick = g_timeout_add(20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    bool held = false;
    while (!(held = done())) {
        if (timeoutSeconds > 0 && Clock::now() >= deadline) break;
        // A blocking iteration; the tick makes it return at least every 20 ms, so done() and the
        // deadline are checked again.
        g_main_context_iteration(nullptr, TRUE);
    }
    g_source_remove(tick);
    return held;
}

namespace {

/// A menu open in a popover: the tracker's panels drawn side by side in
/// one drawing area that takes the pointer and keys while it is open.
struct MenuPopover {
    MenuTracker tracker;
    GtkWidget* popover = nullptr;
    GtkWidget* area = nullptr;
    // Set when GTK closes the popover itself; it also ends the modal loop.
    bool closed = false;
    /// Where the pointer was last seen; a popover opening under a resting
    /// pointer reports it once, which must not undo keyboard highlighting.
    std::optional<Point> pointer;

    explicit MenuPopover(Menu& menu) : tracker(menu, {0, 0}) {}

    Size extent() const {
        Rect all;
        // The union of all panel frames, measured from (0, 0), so the area covers every open
        // panel.
        for (const auto& panel : tracker.panels()) all = all.isEmpty() ? panel.frame : all.unionWith(panel.frame);
        return {all.maxX(), all.maxY()};
    }
    void resize() {
        const Size size = extent();
        gtk_widget_set_size_request(area, static_cast<int>(std::ceil(size.width)),
                                    static_cast<int>(std::ceil(size.height)));
        gtk_widget_queue_draw(area);
    }
    void feed(const Event& event) {
        // The area is resized after each event, as the tracker may have opened or closed panels.
        tracker.handle(event);
        resize();
    }
};

void drawMenu(GtkDrawingArea*, cairo_t* cr, int, int, gpointer data) {
    auto& m = *static_cast<MenuPopover*>(data);
    const int scale = gtk_widget_get_scale_factor(m.area);
    for (const auto& panel : m.tracker.panels()) {
        // Each panel is drawn by a short-lived MenuView built from the panel's menu, size and
        // highlight.
        MenuView view(*panel.menu);
        view.setFrameSize(panel.frame.size);
        view.setHighlightedIndex(panel.highlighted);
        paintView(cr, view, panel.frame.origin, scale);
    }
}

gboolean menuEvent(GtkEventControllerLegacy*, GdkEvent* event, gpointer data) {
    auto& m = *static_cast<MenuPopover*>(data);
    // Once the tracker is done, events are consumed with no effect until the loop ends.
    if (m.tracker.isDone()) return TRUE;
    const ModifierFlags flags = flagsOf(gdk_event_get_modifier_state(event));
    switch (gdk_event_get_event_type(event)) {
        case GDK_BUTTON_PRESS:
        case GDK_BUTTON_RELEASE:
        case GDK_MOTION_NOTIFY: {
            // The tracker's space is the area's: top left origin, y down.
            const auto where = widgetPoint(m.area, event);
            if (!where) return TRUE;
            const auto [x, y] = *where;
            const GdkEventType type = gdk_event_get_event_type(event);
            const Point at{x, y};
            // Only motion is dropped as resting; presses and releases always pass to the tracker.
            const bool rested = !m.pointer || (m.pointer->x == x && m.pointer->y == y);
            m.pointer = at;
            if (type == GDK_MOTION_NOTIFY && rested) return TRUE;
            const EventType our = type == GDK_MOTION_NOTIFY    ? EventType::mouseMoved
                                  : type == GDK_BUTTON_PRESS ? EventType::leftMouseDown
                                                             : EventType::leftMouseUp;
            // Any button press or release goes to the tracker as the left button.
            m.feed(Event::mouse(our, at, 1, flags));
            return TRUE;
        }
        case GDK_KEY_PRESS: {
            auto e = keyEvent(event, EventType::keyDown, false);
            if (e) {
                e->timestamp = eventSeconds(event);
                m.feed(*e);
            }
            return TRUE;
        }
        default: return FALSE;
    }
}

void menuClosed(GtkPopover*, gpointer data) { static_cast<MenuPopover*>(data)->closed = true; }

}  // namespace

MenuItem* GtkHost::popUpMenu(Menu& menu, const MenuItem*, Point location, View* view) {
    // The menu bar lies outside every window's content, in its own area.
    Surface* bar = native_->menuBarSurface(view);
    // Chooses the surface: the menu bar's own, else the view's window, else the key window. A
    // missing or hidden window gets no menu.
    Window* window = bar ? bar->window : view ? view->window() : Application::shared().keyWindow();
    Surface* s = bar ? bar : window ? native_->find(*window) : nullptr;
    if (!s || !gtk_widget_get_visible(s->toplevel)) return nullptr;
    GtkWidget* parent = bar ? bar->menuArea : s->area;
    // For the bar, location is already in the bar area's top-left space; for a view it is
    // converted to window space and then flipped.
    GdkRectangle at{static_cast<int>(location.x), static_cast<int>(location.y), 1, 1};
    if (!bar) {
        const Point inWindow = view ? view->convertTo(location, nullptr) : location;
        at = {static_cast<int>(inWindow.x), static_cast<int>(contentHeight(*s) - inWindow.y), 1, 1};
    }

    // m lives on this stack frame and every handler points at it, so they are all disconnected
    // before returning.
    MenuPopover m(menu);
    m.popover = gtk_popover_new();
    gtk_popover_set_has_arrow(GTK_POPOVER(m.popover), FALSE);
    gtk_popover_set_position(GTK_POPOVER(m.popover), GTK_POS_BOTTOM);
    gtk_widget_set_halign(m.popover, GTK_ALIGN_START);
    gtk_popover_set_pointing_to(GTK_POPOVER(m.popover), &at);
    m.area = gtk_drawing_area_new();
    gtk_widget_set_focusable(m.area, TRUE);
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(m.area), drawMenu, &m, nullptr);
    GtkEventController* legacy = gtk_event_controller_legacy_new();
    g_signal_connect(legacy, "event", G_CALLBACK(menuEvent), &m);
    gtk_widget_add_controller(m.area, legacy);
    gtk_popover_set_child(GTK_POPOVER(m.popover), m.area);
    gtk_widget_set_parent(m.popover, parent);
    g_signal_connect(m.popover, "closed", G_CALLBACK(menuClosed), &m);
    m.resize();
    gtk_popover_popup(GTK_POPOVER(m.popover));
    gtk_widget_grab_focus(m.area);

    // Waits with no timeout until the tracker finishes or GTK closes the popover.
    runUntil([&] { return m.tracker.isDone() || m.closed; }, 0);

    g_signal_handlers_disconnect_by_data(m.popover, &m);
    g_signal_handlers_disconnect_by_data(legacy, &m);
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(m.area), nullptr, nullptr, nullptr);
    gtk_popover_popdown(GTK_POPOVER(m.popover));
    gtk_widget_unparent(m.popover);
    // Focus returns to the surface's drawing area so keys reach it again.
    gtk_widget_grab_focus(s->area);
    // Only a finished tracker yields a pick; a close by GTK returns null.
    return m.tracker.isDone() ? m.tracker.picked() : nullptr;
}

namespace {

struct ChooserRun {
    bool answered = false;
    std::optional<std::filesystem::path> path;
};

void chooserResponse(GtkNativeDialog* dialog, int response, gpointer data) {
    auto& run = *static_cast<ChooserRun*>(data);
    run.answered = true;
    // Any response other than accept still marks the run answered, with no path.
    if (response != GTK_RESPONSE_ACCEPT) return;
    GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
    if (!file) return;
    // A chosen file with no local path gives no result.
    if (char* path = g_file_get_path(file)) {
        run.path = std::filesystem::path(path);
        g_free(path);
    }
    g_object_unref(file);
}

/// The desktop's file chooser for an open or save panel, run modally.
std::optional<std::filesystem::path> runChooser(const ModalRequest& request, GtkWindow* transientFor,
                                                const GtkHost& host) {
    const bool save = request.kind == ModalKind::savePanel;
    // Files and folders at once is not a choice the chooser offers;
    // files win, as most callers want a file.
    const bool folders = !save && request.canChooseDirectories && !request.canChooseFiles;
    const GtkFileChooserAction action = save      ? GTK_FILE_CHOOSER_ACTION_SAVE
                                        : folders ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                  : GTK_FILE_CHOOSER_ACTION_OPEN;
    const char* title = !request.message.empty() ? request.message.c_str() : save ? "Save" : "Open";
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(title, transientFor, action, save ? "_Save" : "_Open", "_Cancel");
    GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    // An open panel picks at most one file.
    if (!save) gtk_file_chooser_set_select_multiple(files, FALSE);
    if (!folders && !request.allowedExtensions.empty()) {
        GtkFileFilter* filter = gtk_file_filter_new();
        for (const auto& extension : request.allowedExtensions) gtk_file_filter_add_suffix(filter, extension.c_str());
        gtk_file_chooser_add_filter(files, filter);
        // The chooser holds its own reference to the filter, so the local one is dropped.
        g_object_unref(filter);
    }
    if (!request.directory.empty()) {
        GFile* folder = g_file_new_for_path(request.directory.c_str());
        gtk_file_chooser_set_current_folder(files, folder, nullptr);
        g_object_unref(folder);
    }
    if (save) {
        // GTK 4's chooser always asks before replacing a file it shows.
        gtk_file_chooser_set_create_folders(files, request.canCreateDirectories);
        gtk_file_chooser_set_current_name(files, request.nameFieldStringValue.c_str());
    }
    ChooserRun run;
    g_signal_connect(chooser, "response", G_CALLBACK(chooserResponse), &run);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    // Waits with no timeout; the response handler ends the wait.
    host.runUntil([&] { return run.answered; }, 0);
    g_signal_handlers_disconnect_by_data(chooser, &run);
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(chooser));
    g_object_unref(chooser);
    return run.path;
}

}  // namespace

ModalResponse GtkHost::runModal(const ModalRequest& request) {
    Window* parent = request.parent ? request.parent : Application::shared().keyWindow();
    Surface* parentSurface = parent ? native_->find(*parent) : nullptr;
    GtkWindow* transientFor = parentSurface ? GTK_WINDOW(parentSurface->toplevel) : nullptr;

    if (request.kind != ModalKind::alert) {
        auto path = runChooser(request, transientFor, *this);
        if (parent) parent->makeKeyWindow();
        // A chosen path is answered as firstButton; a cancel gives 0 and no path.
        return {path ? ModalResponse::firstButton : 0, path};
    }

    AlertPanel panel(request);
    // The alert is shown as an ordinary surface, made transient for the parent and modal.
    Surface& s = native_->surfaceFor(panel);
    if (transientFor) gtk_window_set_transient_for(GTK_WINDOW(s.toplevel), transientFor);
    gtk_window_set_modal(GTK_WINDOW(s.toplevel), TRUE);
    panel.makeKeyAndOrderFront();
    // GTK keeps input from the other windows while a modal one is shown.
    runUntil([&] { return panel.response().has_value() || !panel.isVisible(); }, 0);
    // A panel closed without a response answers 0.
    const int answer = panel.response().value_or(0);
    panel.orderOut();
    // The caller keeps its accessory view to read what was entered.
    if (request.accessoryView) request.accessoryView->removeFromSuperview();
    if (parent) parent->makeKeyWindow();
    return {answer, std::nullopt};
}

void GtkHost::beep() { gdk_display_beep(native_->display); }

ScreenInfo GtkHost::screenInfo() const {
    GListModel* monitors = gdk_display_get_monitors(native_->display);
    // With no monitor the headless default screen is used.
    if (g_list_model_get_n_items(monitors) == 0) return HeadlessHost::defaultScreen();
    // The first monitor in the list is taken as the screen; get_item adds a reference, dropped
    // once the geometry is read.
    auto* monitor = static_cast<GdkMonitor*>(g_list_model_get_item(monitors, 0));
    GdkRectangle geometry{};
    gdk_monitor_get_geometry(monitor, &geometry);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    g_object_unref(monitor);
    const Rect frame(geometry.x, geometry.y, geometry.width, geometry.height);
    // GTK 4 does not tell the work area; the whole monitor stands in.
    return {frame, frame, static_cast<double>(scale)};
}

namespace {

struct ClipboardRead {
    bool done = false;
    std::string text;
};

void clipboardRead(GObject* source, GAsyncResult* result, gpointer data) {
    auto& read = *static_cast<ClipboardRead*>(data);
    if (char* text = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, nullptr)) {
        read.text = text;
        g_free(text);
    }
    read.done = true;
}

}  // namespace

std::string GtkHost::clipboardString() const {
    GdkClipboard* clipboard = gdk_display_get_clipboard(native_->display);
    // The read is asynchronous (another application may own the text);
    // wait for it in a nested loop, bounded so a stuck owner cannot hang us.
    auto read = std::make_shared<ClipboardRead>();
    // The callback may run after this function has timed out and returned, so it holds its own
    // shared reference, deleted in the callback. The ClipboardRead stays alive whichever side
    // finishes last.
    auto* keep = new std::shared_ptr<ClipboardRead>(read);
    gdk_clipboard_read_text_async(
        clipboard, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* holder = static_cast<std::shared_ptr<ClipboardRead>*>(data);
            clipboardRead(source, result, holder->get());
            delete holder;
        },
        keep);
    runUntil([&] { return read->done; }, 2.0);
    // After a timeout the result is empty, even if the read finishes later.
    return read->done ? read->text : std::string();
}

void GtkHost::setClipboardString(std::string text) {
    gdk_clipboard_set_text(gdk_display_get_clipboard(native_->display), text.c_str());
}

std::optional<unsigned long> GtkHost::nativeWindowId(const Window& window) const {
#ifdef GDK_WINDOWING_X11
    const Surface* s = native_->find(window);
    // Only a realized toplevel has a GDK surface, and only an X11 surface has a window id.
    if (!s || !gtk_widget_get_realized(s->toplevel)) return std::nullopt;
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(s->toplevel));
    if (!GDK_IS_X11_SURFACE(surface)) return std::nullopt;
    return static_cast<unsigned long>(gdk_x11_surface_get_xid(surface));
#else
    (void)window;
    return std::nullopt;
#endif
}

std::optional<Point> GtkHost::toplevelPoint(const Window& window, Point locationInWindow) const {
    const Surface* s = native_->find(window);
    if (!s || !gtk_widget_get_realized(s->toplevel)) return std::nullopt;
    double nx = 0, ny = 0;
    gtk_native_get_surface_transform(GTK_NATIVE(s->toplevel), &nx, &ny);
    double x = 0, y = 0;
    // The window point is flipped into the area's top-left space, translated to the toplevel, then
    // shifted by the surface transform into surface coordinates.
    if (!gtk_widget_translate_coordinates(s->area, s->toplevel, locationInWindow.x,
                                          contentHeight(*s) - locationInWindow.y, &x, &y))
        return std::nullopt;
    return Point{x + nx, y + ny};
}

const std::string& GtkHost::shownToolTip() const { return native_->toolTip; }

MenuBarView* GtkHost::menuBarOf(const Window& window) const {
    const Surface* s = native_->find(window);
    return s ? s->menuBar.get() : nullptr;
}

std::optional<Point> GtkHost::menuBarToplevelPoint(const Window& window, Point inBar) const {
    const Surface* s = native_->find(window);
    if (!s || !s->menuArea || !gtk_widget_get_realized(s->toplevel)) return std::nullopt;
    double nx = 0, ny = 0;
    gtk_native_get_surface_transform(GTK_NATIVE(s->toplevel), &nx, &ny);
    double x = 0, y = 0;
    // Bar points are already top-left, so unlike toplevelPoint no flip is needed.
    if (!gtk_widget_translate_coordinates(s->menuArea, s->toplevel, inBar.x, inBar.y, &x, &y)) return std::nullopt;
    return Point{x + nx, y + ny};
}

}  // namespace zevro::platform::ui
