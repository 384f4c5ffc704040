// GNOME gives a Wayland client no way to know where another program's window is, and the
// accessibility bus answers text positions inside the window: this answers the window's place,
// and the rectangle its client draws (decorations and shadows included), which tells where inside
// it a toolkit that draws a frame around its own window counts from; and which process's window has
// the keyboard focus, none on the bare desktop (every window minimised), where a paste goes nowhere.
'use strict';

const { Gio } = imports.gi;

const objectPath = '/com/vorela/WindowPlaces';
const interfaceXml = `<node>
  <interface name="com.vorela.WindowPlaces">
    <method name="Place">
      <arg type="u" direction="in" name="pid"/>
      <arg type="b" direction="out" name="found"/>
      <arg type="i" direction="out" name="x"/>
      <arg type="i" direction="out" name="y"/>
    </method>
    <method name="Rectangle">
      <arg type="u" direction="in" name="pid"/>
      <arg type="b" direction="out" name="found"/>
      <arg type="i" direction="out" name="x"/>
      <arg type="i" direction="out" name="y"/>
      <arg type="i" direction="out" name="width"/>
      <arg type="i" direction="out" name="height"/>
    </method>
    <method name="Focus">
      <arg type="b" direction="out" name="focused"/>
      <arg type="u" direction="out" name="pid"/>
    </method>
  </interface>
</node>`;

class WindowPlaces {
    enable() {
        this._exported = Gio.DBusExportedObject.wrapJSObject(interfaceXml, this);
        this._exported.export(Gio.DBus.session, objectPath);
    }

    disable() {
        if (this._exported)
            this._exported.unexport();
        this._exported = null;
    }

    // The origin of the process's focused window's surface (else of its first shown one), in the
    // session's logical points.
    Place(pid) {
        const [found, x, y] = this.Rectangle(pid);
        return [found, x, y];
    }

    // That surface's rectangle: where it is and how large its client draws it.
    Rectangle(pid) {
        let best = null;
        for (const actor of global.get_window_actors()) {
            const window = actor.get_meta_window();
            if (!window || window.get_pid() !== pid || window.minimized)
                continue;
            if (best === null || window.has_focus())
                best = window;
        }
        if (best === null)
            return [false, 0, 0, 0, 0];
        const drawn = best.get_buffer_rect();
        return [true, drawn.x, drawn.y, drawn.width, drawn.height];
    }

    // Whether a window has the keyboard focus, and its process (0 where it tells none).
    Focus() {
        const window = global.display.focus_window;
        if (!window)
            return [false, 0];
        return [true, Math.max(window.get_pid(), 0)];
    }
}

function init() {
    return new WindowPlaces();
}
