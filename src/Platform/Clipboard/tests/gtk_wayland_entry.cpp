// A GTK 3 window on Wayland with one entry that selects part of its text once it has the
// keyboard (a Wayland client sets PRIMARY only while focused), then says "selected".
// Usage: vorela_gtk_wayland_entry TEXT SELECT_FROM SELECT_TO
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

namespace {

struct Entry
{
    GtkWidget* field = nullptr;
    int from = 0;
    int to = 0;
    bool done = false;
};

gboolean selectOnce(gpointer data)
{
    auto* entry = static_cast<Entry*>(data);
    if (entry->done)
        return G_SOURCE_REMOVE;
    entry->done = true;
    gtk_editable_select_region(GTK_EDITABLE(entry->field), entry->from, entry->to);
    std::printf("selected\n");
    std::fflush(stdout);
    return G_SOURCE_REMOVE;
}

gboolean focused(GtkWidget*, GdkEvent*, gpointer data)
{
    g_timeout_add(100, selectOnce, data);
    return FALSE;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s TEXT SELECT_FROM SELECT_TO\n", argv[0]);
        return 64;
    }
    gdk_set_allowed_backends("wayland");
    gtk_init(&argc, &argv);
    Entry entry{gtk_entry_new(), std::atoi(argv[2]), std::atoi(argv[3])};
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Vorela Wayland Entry");
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 80);
    gtk_entry_set_text(GTK_ENTRY(entry.field), argv[1]);
    gtk_container_add(GTK_CONTAINER(window), entry.field);
    g_signal_connect(window, "focus-in-event", G_CALLBACK(focused), &entry);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
