// A GTK window with one text field, for tests that drive another application over the
// accessibility bus.
// Usage: vorela_gtk_text_target [--title TITLE] [--text TEXT] [--caret OFFSET] [--password 1]
//        [--select-to OFFSET] [--placeholder TEXT] [--label TEXT] [--menu 1] [--view 1]
//        [--fullscreen 1] [--label-size POINTS] [--count-reads 1] [--source 1] [--report-focus 1]
//        [--join-the-bus-after MILLISECONDS] [--read-only 1] [--slow-deletes MILLISECONDS]
//        [--refocus-after MILLISECONDS]
// (--select-to selects from the caret; --label puts a label above the field; --menu adds a menu
// bar with Edit > Copy, Control+C, copying the field's selection; --view makes the field a
// multi-line text view instead of an entry, where --password and --placeholder do nothing;
// --fullscreen asks the window manager for a full-screen window; --label-size sets the label's
// font size; --count-reads says "read <n>" each time the field's accessible text is read, its n-th
// read, so a test sees what another program's reads cost it; --source makes the view a source
// view, which undoes and redoes with Control+Z and Shift+Control+Z one user action at a time, as
// the desktop's text editors do; --report-focus says "focus in" and "focus out" as the window
// gains and loses the keyboard; --join-the-bus-after registers the application on the accessibility
// bus only that long after its window mapped, as Chromium's asynchronous start sometimes does, and
// says "joined the bus"; --read-only makes the field one that shows its text and takes none, as a
// window with no field to write into has; --slow-deletes keeps the program busy that long after
// each delete over the bus, its answer late, as a loaded machine answers; --refocus-after lets the
// window take the keyboard back only that long after the window manager gave it, each time after
// its first, as on a loaded machine where the hand-over comes late.)
// Standard output, one line each: "text <contents>" whenever the field changes, and
// "window <X window id>" once the window is mapped, so a test can focus exactly this window.
// SIGUSR1 hangs the main loop for good, after reporting "hung": the application stops answering
// on the bus. SIGUSR2 replaces the field with a new one holding the same text in the same place,
// focused, and reports "replaced": what browsers do to their fields.
#include <atk-bridge.h>
#include <atk/atk.h>
#include <gdk/gdkx.h>
#include <csignal>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <gtksourceview/gtksource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Options
{
    const char* title = "Vorela Test Target";
    const char* text = "";
    int caret = -1;
    // The field hides what is typed: a password field.
    bool password = false;
    int selectTo = -1;
    const char* placeholder = nullptr;
    const char* label = nullptr;
    int labelSize = 0;
    bool menu = false;
    bool view = false;
    bool source = false;
    bool fullScreen = false;
    bool countReads = false;
    bool reportFocus = false;
    int joinTheBusAfter = -1;
    bool readOnly = false;
    int slowDeletes = 0;
    int refocusAfter = -1;
};

bool parseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        if (i + 1 >= argc)
            return false;
        const char* value = argv[i + 1];
        if (std::strcmp(argv[i], "--title") == 0)
            options.title = value;
        else if (std::strcmp(argv[i], "--text") == 0)
            options.text = value;
        else if (std::strcmp(argv[i], "--caret") == 0)
            options.caret = std::atoi(value);
        else if (std::strcmp(argv[i], "--password") == 0)
            options.password = std::atoi(value) != 0;
        else if (std::strcmp(argv[i], "--select-to") == 0)
            options.selectTo = std::atoi(value);
        else if (std::strcmp(argv[i], "--placeholder") == 0)
            options.placeholder = value;
        else if (std::strcmp(argv[i], "--label") == 0)
            options.label = value;
        else if (std::strcmp(argv[i], "--label-size") == 0)
            options.labelSize = std::atoi(value);
        else if (std::strcmp(argv[i], "--menu") == 0)
            options.menu = std::atoi(value) != 0;
        else if (std::strcmp(argv[i], "--view") == 0)
            options.view = std::atoi(value) != 0;
        else if (std::strcmp(argv[i], "--fullscreen") == 0)
            options.fullScreen = std::atoi(value) != 0;
        else if (std::strcmp(argv[i], "--count-reads") == 0)
            options.countReads = std::atoi(value) != 0;
        else if (std::strcmp(argv[i], "--source") == 0)
            options.source = std::atoi(value) != 0;
        else if (std::strcmp(argv[i], "--report-focus") == 0)
            options.reportFocus = std::atoi(value) != 0;
        else if (std::strcmp(argv[i], "--join-the-bus-after") == 0)
            options.joinTheBusAfter = std::atoi(value);
        else if (std::strcmp(argv[i], "--read-only") == 0)
            options.readOnly = std::atoi(value) != 0;
        else if (std::strcmp(argv[i], "--slow-deletes") == 0)
            options.slowDeletes = std::atoi(value);
        else if (std::strcmp(argv[i], "--refocus-after") == 0)
            options.refocusAfter = std::atoi(value);
        else
            return false;
        ++i;
    }
    return true;
}

gboolean reportFocus(GtkWidget*, GdkEventFocus* event, gpointer)
{
    std::printf(event->in ? "focus in\n" : "focus out\n");
    std::fflush(stdout);
    return FALSE;
}

// The first focus goes through at once; each later one reaches the window that much later.
struct LateRefocus
{
    GtkWidget* window = nullptr;
    int delayMs = 0;
    bool focusedOnce = false;
    bool releasing = false;
    guint pending = 0;
};

gboolean releaseFocus(gpointer data)
{
    auto* late = static_cast<LateRefocus*>(data);
    late->pending = 0;
    GdkEvent* focus = gdk_event_new(GDK_FOCUS_CHANGE);
    focus->focus_change.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(late->window)));
    focus->focus_change.send_event = TRUE;
    focus->focus_change.in = TRUE;
    late->releasing = true;
    gtk_widget_send_focus_change(late->window, focus);
    late->releasing = false;
    gdk_event_free(focus);
    return G_SOURCE_REMOVE;
}

gboolean holdFocus(GtkWidget*, GdkEventFocus* event, gpointer data)
{
    auto* late = static_cast<LateRefocus*>(data);
    if (!event->in) {
        if (late->pending)
            g_source_remove(late->pending);
        late->pending = 0;
        return FALSE;
    }
    if (!late->focusedOnce || late->releasing) {
        late->focusedOnce = true;
        return FALSE;
    }
    if (!late->pending)
        late->pending = g_timeout_add(guint(late->delayMs), releaseFocus, late);
    return TRUE;
}

void reportText(GtkEditable* field, gpointer)
{
    std::printf("text %s\n", gtk_entry_get_text(GTK_ENTRY(field)));
    std::fflush(stdout);
}

void reportViewText(GtkTextBuffer* buffer, gpointer)
{
    GtkTextIter start;
    GtkTextIter end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
    std::printf("text %s\n", text);
    std::fflush(stdout);
    g_free(text);
}

// Whether the command line asks to join the bus late: GTK registers the application as it
// starts unless told not to before then.
bool joinsTheBusLate(int argc, char** argv)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--join-the-bus-after") == 0)
            return true;
    return false;
}

gboolean joinTheBus(gpointer)
{
    g_unsetenv("NO_AT_BRIDGE");
    atk_bridge_adaptor_init(nullptr, nullptr);
    std::printf("joined the bus\n");
    std::fflush(stdout);
    return G_SOURCE_REMOVE;
}

gboolean reportWindow(GtkWidget* window, GdkEvent*, gpointer delay)
{
    if (const int milliseconds = GPOINTER_TO_INT(delay); milliseconds >= 0)
        g_timeout_add(guint(milliseconds), joinTheBus, nullptr);
    GdkWindow* shown = gtk_widget_get_window(window);
    // A Wayland window has no id for others to focus it by: 0.
    std::printf("window %lu\n",
                GDK_IS_X11_WINDOW(shown) ? static_cast<unsigned long>(gdk_x11_window_get_xid(shown)) : 0ul);
    std::fflush(stdout);
    return FALSE;
}

GtkWidget* makeField(GtkWidget* container, const char* text, bool password, const char* placeholder);

// Said once the new field has its place, on its first allocation.
void reportReplaced(GtkWidget* field, GdkRectangle*, gpointer)
{
    g_signal_handlers_disconnect_by_func(field, reinterpret_cast<gpointer>(reportReplaced), nullptr);
    std::printf("replaced\n");
    std::fflush(stdout);
}

gboolean replaceField(gpointer data)
{
    auto** field = static_cast<GtkWidget**>(data);
    if (!GTK_IS_ENTRY(*field))
        return G_SOURCE_CONTINUE;
    GtkWidget* container = gtk_widget_get_parent(*field);
    const bool password = !gtk_entry_get_visibility(GTK_ENTRY(*field));
    gchar* placeholder = g_strdup(gtk_entry_get_placeholder_text(GTK_ENTRY(*field)));
    gchar* text = g_strdup(gtk_entry_get_text(GTK_ENTRY(*field)));
    const int caret = gtk_editable_get_position(GTK_EDITABLE(*field));
    gtk_widget_destroy(*field);
    *field = makeField(container, text, password, placeholder);
    g_free(text);
    g_free(placeholder);
    g_signal_connect_after(*field, "size-allocate", G_CALLBACK(reportReplaced), nullptr);
    gtk_widget_show(*field);
    gtk_widget_grab_focus(*field);
    gtk_editable_set_position(GTK_EDITABLE(*field), caret);
    return G_SOURCE_CONTINUE;
}

GtkWidget* makeField(GtkWidget* container, const char* text, bool password, const char* placeholder)
{
    GtkWidget* field = gtk_entry_new();
    gtk_entry_set_visibility(GTK_ENTRY(field), !password);
    if (placeholder)
        gtk_entry_set_placeholder_text(GTK_ENTRY(field), placeholder);
    if (GTK_IS_BOX(container))
        gtk_box_pack_start(GTK_BOX(container), field, FALSE, FALSE, 0);
    else
        gtk_container_add(GTK_CONTAINER(container), field);
    gtk_entry_set_text(GTK_ENTRY(field), text);
    g_signal_connect(field, "changed", G_CALLBACK(reportText), nullptr);
    return field;
}

GtkWidget* makeView(GtkWidget* container, const char* text, bool source)
{
    GtkWidget* view = source ? gtk_source_view_new() : gtk_text_view_new();
    gtk_widget_set_size_request(view, -1, 80);
    if (GTK_IS_BOX(container))
        gtk_box_pack_start(GTK_BOX(container), view, TRUE, TRUE, 0);
    else
        gtk_container_add(GTK_CONTAINER(container), view);
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    // The starting text is no step to undo.
    if (source)
        gtk_source_buffer_begin_not_undoable_action(GTK_SOURCE_BUFFER(buffer));
    gtk_text_buffer_set_text(buffer, text, -1);
    if (source)
        gtk_source_buffer_end_not_undoable_action(GTK_SOURCE_BUFFER(buffer));
    g_signal_connect(buffer, "changed", G_CALLBACK(reportViewText), nullptr);
    return view;
}

// The view's caret at `caret` (its end when negative), the text up to `selectTo` selected.
void placeViewCaret(GtkWidget* view, int caret, int selectTo)
{
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    GtkTextIter insert;
    if (caret < 0)
        gtk_text_buffer_get_end_iter(buffer, &insert);
    else
        gtk_text_buffer_get_iter_at_offset(buffer, &insert, caret);
    GtkTextIter bound = insert;
    if (selectTo >= 0)
        gtk_text_buffer_get_iter_at_offset(buffer, &bound, selectTo);
    gtk_text_buffer_select_range(buffer, &insert, &bound);
}

void copySelection(GtkMenuItem*, gpointer data)
{
    GtkWidget* field = *static_cast<GtkWidget**>(data);
    if (GTK_IS_TEXT_VIEW(field))
        gtk_text_buffer_copy_clipboard(gtk_text_view_get_buffer(GTK_TEXT_VIEW(field)),
                                       gtk_widget_get_clipboard(field, GDK_SELECTION_CLIPBOARD));
    else
        gtk_editable_copy_clipboard(GTK_EDITABLE(field));
}

// File > Close and Edit > Cut, Copy: the bar items are menus holding their items.
GtkWidget* makeMenuBar(GtkWidget* window, GtkWidget** field)
{
    GtkAccelGroup* accelerators = gtk_accel_group_new();
    gtk_window_add_accel_group(GTK_WINDOW(window), accelerators);
    GtkWidget* bar = gtk_menu_bar_new();
    GtkWidget* file = gtk_menu_item_new_with_mnemonic("_File");
    GtkWidget* fileMenu = gtk_menu_new();
    gtk_menu_shell_append(GTK_MENU_SHELL(fileMenu), gtk_menu_item_new_with_mnemonic("_Close"));
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(file), fileMenu);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), file);
    GtkWidget* edit = gtk_menu_item_new_with_mnemonic("_Edit");
    GtkWidget* editMenu = gtk_menu_new();
    gtk_menu_shell_append(GTK_MENU_SHELL(editMenu), gtk_menu_item_new_with_mnemonic("Cu_t"));
    GtkWidget* copy = gtk_menu_item_new_with_mnemonic("_Copy");
    gtk_widget_add_accelerator(copy, "activate", accelerators, GDK_KEY_c, GDK_CONTROL_MASK, GTK_ACCEL_VISIBLE);
    g_signal_connect(copy, "activate", G_CALLBACK(copySelection), field);
    gtk_menu_shell_append(GTK_MENU_SHELL(editMenu), copy);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(edit), editMenu);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), edit);
    return bar;
}

gchar* (*originalGetText)(AtkText*, gint, gint) = nullptr;
int textReads = 0;

gchar* countedGetText(AtkText* text, gint start, gint end)
{
    std::printf("read %d\n", ++textReads);
    std::fflush(stdout);
    return originalGetText(text, start, end);
}

// Every accessible of the field's class reads its text through this one table.
void countTextReads(GtkWidget* field)
{
    AtkObject* accessible = gtk_widget_get_accessible(field);
    if (!ATK_IS_TEXT(accessible))
        return;
    AtkTextIface* text = ATK_TEXT_GET_IFACE(accessible);
    originalGetText = text->get_text;
    text->get_text = countedGetText;
}

void (*originalDeleteText)(AtkEditableText*, gint, gint) = nullptr;
int deleteDelay = 0;

void slowDeleteText(AtkEditableText* text, gint start, gint end)
{
    originalDeleteText(text, start, end);
    g_usleep(gulong(deleteDelay) * 1000);
}

// The text is out at once; the answer waits, as a busy program's does.
void slowDeletes(GtkWidget* field, int milliseconds)
{
    AtkObject* accessible = gtk_widget_get_accessible(field);
    if (!ATK_IS_EDITABLE_TEXT(accessible))
        return;
    AtkEditableTextIface* editable = ATK_EDITABLE_TEXT_GET_IFACE(accessible);
    originalDeleteText = editable->delete_text;
    deleteDelay = milliseconds;
    editable->delete_text = slowDeleteText;
}

gboolean hang(gpointer)
{
    // Said first, so a test knows no later bus request will be answered.
    std::printf("hung\n");
    std::fflush(stdout);
    while (true)
        pause();
    return G_SOURCE_REMOVE;
}

} // namespace

int main(int argc, char** argv)
{
    // X11 whatever the session offers, unless a Wayland desktop's test asks for Wayland.
    gdk_set_allowed_backends(g_strcmp0(g_getenv("GDK_BACKEND"), "wayland") == 0 ? "wayland" : "x11");
    if (joinsTheBusLate(argc, argv))
        g_setenv("NO_AT_BRIDGE", "1", TRUE);
    gtk_init(&argc, &argv);
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: %s [--title TITLE] [--text TEXT] [--caret OFFSET] [--password 1] [--select-to OFFSET] "
                     "[--placeholder TEXT] [--label TEXT] [--menu 1] [--view 1] [--fullscreen 1] [--label-size POINTS] "
                     "[--count-reads 1] [--source 1] [--report-focus 1] [--join-the-bus-after MILLISECONDS] "
                     "[--read-only 1] [--slow-deletes MILLISECONDS] [--refocus-after MILLISECONDS]\n",
                     argv[0]);
        return 2;
    }
    // Focusing the field must keep the caret where the test put it, not select everything.
    g_object_set(gtk_settings_get_default(), "gtk-entry-select-on-focus", FALSE, nullptr);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), options.title);
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 60);
    GtkWidget* container = window;
    static GtkWidget* field = nullptr;
    if (options.label || options.menu) {
        container = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        if (options.menu)
            gtk_box_pack_start(GTK_BOX(container), makeMenuBar(window, &field), FALSE, FALSE, 0);
        if (options.label) {
            GtkWidget* label = gtk_label_new(options.label);
            if (options.labelSize > 0) {
                PangoAttrList* attributes = pango_attr_list_new();
                pango_attr_list_insert(attributes, pango_attr_size_new(options.labelSize * PANGO_SCALE));
                gtk_label_set_attributes(GTK_LABEL(label), attributes);
                pango_attr_list_unref(attributes);
            }
            gtk_box_pack_start(GTK_BOX(container), label, FALSE, FALSE, 0);
        }
        gtk_container_add(GTK_CONTAINER(window), container);
    }
    if (options.view) {
        field = makeView(container, options.text, options.source);
        gtk_widget_grab_focus(field);
        placeViewCaret(field, options.caret, options.selectTo);
    } else {
        field = makeField(container, options.text, options.password, options.placeholder);
        gtk_widget_grab_focus(field);
        gtk_editable_set_position(GTK_EDITABLE(field), options.caret);
        if (options.selectTo >= 0)
            gtk_editable_select_region(GTK_EDITABLE(field), options.caret, options.selectTo);
    }

    if (options.readOnly && GTK_IS_EDITABLE(field))
        gtk_editable_set_editable(GTK_EDITABLE(field), FALSE);
    else if (options.readOnly)
        gtk_text_view_set_editable(GTK_TEXT_VIEW(field), FALSE);
    if (options.countReads)
        countTextReads(field);
    if (options.slowDeletes > 0)
        slowDeletes(field, options.slowDeletes);
    if (options.fullScreen)
        gtk_window_fullscreen(GTK_WINDOW(window));
    g_signal_connect(window, "map-event", G_CALLBACK(reportWindow), GINT_TO_POINTER(options.joinTheBusAfter));
    static LateRefocus late;
    if (options.refocusAfter >= 0) {
        late.window = window;
        late.delayMs = options.refocusAfter;
        g_signal_connect(window, "focus-in-event", G_CALLBACK(holdFocus), &late);
        g_signal_connect(window, "focus-out-event", G_CALLBACK(holdFocus), &late);
    }
    if (options.reportFocus) {
        g_signal_connect(window, "focus-in-event", G_CALLBACK(reportFocus), nullptr);
        g_signal_connect(window, "focus-out-event", G_CALLBACK(reportFocus), nullptr);
    }
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    g_unix_signal_add(SIGUSR1, hang, nullptr);
    g_unix_signal_add(SIGUSR2, replaceField, &field);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
