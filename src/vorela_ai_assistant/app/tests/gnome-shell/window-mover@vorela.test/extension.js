// The GNOME tests' own: moves a process's window to a place the test chose, so that where its
// text shows on the screen is known without asking the program under test; and minimises every
// window, as a user leaves the bare desktop.
'use strict';

const { Gio } = imports.gi;

const interfaceXml = `<node>
  <interface name="com.vorela.test.WindowMover">
    <method name="MoveTo">
      <arg type="u" direction="in" name="pid"/>
      <arg type="i" direction="in" name="x"/>
      <arg type="i" direction="in" name="y"/>
      <arg type="b" direction="out" name="moved"/>
    </method>
    <method name="MinimiseAll">
      <arg type="b" direction="out" name="minimised"/>
    </method>
  </interface>
</node>`;

class WindowMover {
    enable() {
        this._exported = Gio.DBusExportedObject.wrapJSObject(interfaceXml, this);
        this._exported.export(Gio.DBus.session, '/com/vorela/test/WindowMover');
    }

    disable() {
        if (this._exported)
            this._exported.unexport();
        this._exported = null;
    }

    MoveTo(pid, x, y) {
        for (const actor of global.get_window_actors()) {
            const window = actor.get_meta_window();
            if (window && window.get_pid() === pid) {
                window.move_frame(true, x, y);
                return true;
            }
        }
        return false;
    }

    MinimiseAll() {
        let minimised = false;
        for (const actor of global.get_window_actors()) {
            const window = actor.get_meta_window();
            if (window && window.can_minimize()) {
                window.minimize();
                minimised = true;
            }
        }
        return minimised;
    }
}

function init() {
    return new WindowMover();
}
