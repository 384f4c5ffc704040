// The GNOME tests' own: lists the buttons of the notifications the shell holds and clicks one by
// its label, as a user's click on the banner does (the button's deed, then the notification goes
// unless it is resident), so that the shell itself tells the notification's sender.
'use strict';

const { Gio } = imports.gi;
const Main = imports.ui.main;

const interfaceXml = `<node>
  <interface name="com.vorela.test.NotificationClicker">
    <method name="Buttons">
      <arg type="as" direction="out" name="labels"/>
    </method>
    <method name="Click">
      <arg type="s" direction="in" name="label"/>
      <arg type="b" direction="out" name="clicked"/>
    </method>
  </interface>
</node>`;

function* notifications() {
    for (const source of Main.messageTray.getSources())
        yield* source.notifications;
}

class NotificationClicker {
    enable() {
        this._exported = Gio.DBusExportedObject.wrapJSObject(interfaceXml, this);
        this._exported.export(Gio.DBus.session, '/com/vorela/test/NotificationClicker');
    }

    disable() {
        if (this._exported)
            this._exported.unexport();
        this._exported = null;
    }

    Buttons() {
        const labels = [];
        for (const notification of notifications())
            labels.push(...notification.actions.map(action => action.label));
        return labels;
    }

    // The newest notification with a button of that label.
    Click(label) {
        const held = [...notifications()].reverse();
        for (const notification of held) {
            const action = notification.actions.find(each => each.label === label);
            if (!action)
                continue;
            action.callback();
            if (!notification.resident)
                notification.destroy();
            return true;
        }
        return false;
    }
}

function init() {
    return new NotificationClicker();
}
