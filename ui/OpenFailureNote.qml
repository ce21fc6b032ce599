import QtQuick
import DunMarr

// Why the last link, folder or log the player asked for did not open, under
// the buttons that open them; hidden while nothing failed.
Text {
    property int failure: LauncherWindow.OpenFailure.None

    width: parent ? parent.width : 0
    visible: failure !== LauncherWindow.OpenFailure.None
    horizontalAlignment: Text.AlignHCenter
    wrapMode: Text.Wrap
    text: Texts.openFailure(failure)
    color: Theme.error
    font.pixelSize: Theme.fontSizeNote
}
