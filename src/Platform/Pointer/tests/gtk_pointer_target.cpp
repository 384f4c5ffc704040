// A maximised GTK window under a floating panel: a text field with its text selected above an empty area.
// Standard output, one line each: "window <X window id>" once mapped, "press <button>" and
// "release <button>" for clicks on the empty area, "selection <start> <end>" whenever the field's
// selection changes, "focus-in" and "focus-out" when the window gains or loses the keyboard.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>

namespace {

constexpr const char* fieldText = "keep this selected";

void say(const char* format, long a = 0, long b = 0)
{
    std::printf(format, a, b);
    std::printf("\n");
    std::fflush(stdout);
}

gboolean onButton(GtkWidget*, GdkEventButton* event, gpointer)
{
    say(event->type == GDK_BUTTON_PRESS ? "press %ld" : "release %ld", long(event->button));
    return FALSE;
}

gboolean onFocus(GtkWidget*, GdkEventFocus* event, gpointer)
{
    say(event->in ? "focus-in" : "focus-out");
    return FALSE;
}

void onSelection(GObject* field, GParamSpec*, gpointer)
{
    int start = 0;
    int end = 0;
    gtk_editable_get_selection_bounds(GTK_EDITABLE(field), &start, &end);
    say("selection %ld %ld", start, end);
}

gboolean onMapped(GtkWidget* window, GdkEvent*, gpointer)
{
    say("window %ld", long(GDK_WINDOW_XID(gtk_widget_get_window(window))));
    return FALSE;
}

} // namespace

int main(int argc, char** argv)
{
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Pill Pointer Target");
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    GtkWidget* field = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(field), fieldText);
    GtkWidget* area = gtk_event_box_new();
    gtk_widget_add_events(area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
    gtk_box_pack_start(GTK_BOX(box), field, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), area, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window), box);
    g_signal_connect(area, "button-press-event", G_CALLBACK(onButton), nullptr);
    g_signal_connect(area, "button-release-event", G_CALLBACK(onButton), nullptr);
    g_signal_connect(window, "focus-in-event", G_CALLBACK(onFocus), nullptr);
    g_signal_connect(window, "focus-out-event", G_CALLBACK(onFocus), nullptr);
    g_signal_connect(window, "map-event", G_CALLBACK(onMapped), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_window_maximize(GTK_WINDOW(window));
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(field);
    gtk_editable_select_region(GTK_EDITABLE(field), 0, -1);
    g_signal_connect(field, "notify::selection-bound", G_CALLBACK(onSelection), nullptr);
    g_signal_connect(field, "notify::cursor-position", G_CALLBACK(onSelection), nullptr);
    onSelection(G_OBJECT(field), nullptr, nullptr);
    gtk_main();
    return 0;
}
