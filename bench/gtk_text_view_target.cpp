// A GTK3 window with a multi-line text view holding a file's text, all of it selected and focused:
// selections far beyond what a one-line entry holds (64 Ki characters). GTK offers a selection as
// PRIMARY only when it is made in a shown view: by default the text is selected before the window
// shows, so PRIMARY stays unowned; `--select-when-shown 1` selects it once the window is mapped, as
// a user's selection is made.
// Usage: vorela_gtk_text_view_target --title TITLE --file PATH [--select-when-shown 1]
// Standard output: "window <X window id>" once the window is mapped (and the text selected).
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>

namespace {

gboolean reportWindow(GtkWidget* window, GdkEvent*, gpointer buffer)
{
    if (buffer) {
        GtkTextIter start;
        GtkTextIter end;
        gtk_text_buffer_get_bounds(GTK_TEXT_BUFFER(buffer), &start, &end);
        gtk_text_buffer_place_cursor(GTK_TEXT_BUFFER(buffer), &start);
        gtk_text_buffer_select_range(GTK_TEXT_BUFFER(buffer), &start, &end);
    }
    std::printf("window %lu\n", static_cast<unsigned long>(gdk_x11_window_get_xid(gtk_widget_get_window(window))));
    std::fflush(stdout);
    return FALSE;
}

} // namespace

int main(int argc, char** argv)
{
    gdk_set_allowed_backends("x11");
    gtk_init(&argc, &argv);
    const char* title = "Vorela Text View Target";
    const char* path = nullptr;
    bool selectWhenShown = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--title") == 0)
            title = argv[i + 1];
        else if (std::strcmp(argv[i], "--file") == 0)
            path = argv[i + 1];
        else if (std::strcmp(argv[i], "--select-when-shown") == 0)
            selectWhenShown = std::strcmp(argv[i + 1], "0") != 0;
    }
    gchar* text = nullptr;
    gsize length = 0;
    if (!path || !g_file_get_contents(path, &text, &length, nullptr)) {
        std::fprintf(stderr, "usage: %s [--title TITLE] --file PATH [--select-when-shown 1]\n", argv[0]);
        return 2;
    }

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), title);
    gtk_window_set_default_size(GTK_WINDOW(window), 600, 400);
    GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    GtkWidget* view = gtk_text_view_new();
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_WORD);
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    gtk_text_buffer_set_text(buffer, text, gssize(length));
    g_free(text);
    GtkTextIter start;
    GtkTextIter end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    gtk_text_buffer_select_range(buffer, &start, &end);
    gtk_container_add(GTK_CONTAINER(scrolled), view);
    gtk_container_add(GTK_CONTAINER(window), scrolled);
    gtk_widget_grab_focus(view);

    g_signal_connect(window, "map-event", G_CALLBACK(reportWindow), selectWhenShown ? buffer : nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
