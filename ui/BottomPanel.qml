import QtQuick
import DunMarr

// Status line, speed line, progress bar, the secondary button and Play.
Rectangle {
    id: panel
    required property StatusRegion status
    required property string statusText
    required property bool canPlay

    readonly property int phase: panel.status.phase
    readonly property bool hasSecondary: phase === LauncherWindow.Phase.Downloading
                                         || phase === LauncherWindow.Phase.Paused
                                         || phase >= LauncherWindow.Phase.Failed

    // The status line for `room` pixels: a downloading line that does not fit
    // shortens the file name in its middle and keeps the counts and sizes.
    function shownStatus(room: real): string {
        const full = statusText
        const name = panel.status.currentFile
        if (name === "" || metrics.advanceWidth(full) <= room || full !== Texts.downloading(panel.status, name))
            return full
        const nameRoom = room - metrics.advanceWidth(Texts.downloading(panel.status, "")) - 1
        return Texts.downloading(panel.status, metrics.elidedText(name, Qt.ElideMiddle, nameRoom))
    }

    height: content.implicitHeight + content.anchors.topMargin + content.anchors.bottomMargin
    color: Theme.surface

    Rectangle {
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 1
        color: Theme.border
    }

    Column {
        id: content
        anchors { fill: parent; leftMargin: 28; rightMargin: 28; topMargin: 15; bottomMargin: 20 }
        spacing: 9

        Item {
            width: parent.width
            height: Math.max(status.implicitHeight, speed.item ? speed.item.implicitHeight : 0)
            Text {
                id: status
                objectName: "statusLine"
                anchors { left: parent.left; right: speed.left; rightMargin: speed.active ? Theme.spacingM : 0 }
                text: panel.shownStatus(width)
                color: Theme.text
                elide: Text.ElideRight
                textFormat: Text.PlainText
            }
            FontMetrics {
                id: metrics
                font: status.font
            }
            Loader {
                id: speed
                anchors.right: parent.right
                width: item ? item.implicitWidth : 0
                active: panel.status.speedText !== ""
                sourceComponent: Text {
                    objectName: "speedLine"
                    text: panel.status.speedText
                    color: Theme.text
                    horizontalAlignment: Text.AlignRight
                    textFormat: Text.PlainText
                }
            }
        }

        LoadBar {
            objectName: "progressBar"
            width: parent.width
            indeterminate: panel.phase === LauncherWindow.Phase.Starting
                           || panel.phase === LauncherWindow.Phase.CheckingUpdates
            progress: panel.status.progress
        }

        ButtonRow {
            anchors.right: parent.right
            topPadding: 9
            // The coming release fetched ahead, while the game is ready to play.
            Loader {
                readonly property string text: panel.canPlay ? Texts.nextRelease(panel.status) : ""
                active: text !== ""
                visible: active
                sourceComponent: Text {
                    objectName: "nextReleaseLine"
                    height: Theme.controlHeight
                    verticalAlignment: Text.AlignVCenter
                    text: parent.text
                    color: Theme.accent
                    textFormat: Text.PlainText
                }
            }
            Loader {
                active: panel.hasSecondary
                visible: active
                sourceComponent: SecondaryButton {
                    objectName: "secondaryButton"
                    label: Texts.secondary(panel.phase)
                    onClicked: panel.phase === LauncherWindow.Phase.Downloading
                               ? panel.status.pauseUpdate() : panel.status.resumeUpdate()
                }
            }
            PlayButton {
                objectName: "playButton"
                width: 150
                label: Texts.play
                usable: panel.canPlay
                onClicked: panel.status.play()
            }
        }
    }
}
