import QtQuick
import QtQuick.Window
import DunMarr

// The launcher's one window. Inputs come from `launcher`; everything else here
// is derived from them or belongs to the window.
Window {
    id: window

    required property LauncherWindow launcher

    // Window-owned properties.
    property int selectedTab: LauncherWindow.Tab.Home
    readonly property bool hasPages: launcher.news.length > 0 || launcher.voteSites.length > 0
                                     || launcher.communityUrl !== ""
    readonly property bool canPlay: !launcher.launching
                                    && (launcher.phase === LauncherWindow.Phase.UpToDate
                                        || launcher.phase === LauncherWindow.Phase.Updated)
    readonly property string statusText: StatusRule.text(launcher, canPlay)
    readonly property string installErrorText: {
        switch (launcher.installError) {
        case LauncherWindow.InstallError.NotAbsolute:
            return qsTr("Enter a full path, e.g. %1.").arg(launcher.examplePath)
        case LauncherWindow.InstallError.NoPermission:
            return qsTr("No permission to write to this folder. Choose another one.")
        case LauncherWindow.InstallError.InstallFailed:
            return qsTr("Could not install to this folder. Choose another one.")
        default:
            return ""
        }
    }

    width: 760
    height: 475
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height
    flags: Qt.Window | Qt.FramelessWindowHint
    title: "DUNMARR"
    color: "#0b1220"

    Rectangle {
        id: header
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 56
        color: "#101a2e"

        MouseArea {
            objectName: "dragArea"
            anchors.fill: parent
            acceptedButtons: Qt.LeftButton
            onPressed: mouse => window.launcher.dragWindow(mouse.x, mouse.y)
        }
        Text {
            anchors { left: parent.left; leftMargin: 20; verticalCenter: parent.verticalCenter }
            text: "DUNMARR"
            color: "#e0e0e0"
            font { pixelSize: 22; bold: true; letterSpacing: 4 }
        }
        Row {
            anchors { right: parent.right; rightMargin: 8; verticalCenter: parent.verticalCenter }
            spacing: 4
            PlainButton { objectName: "minimizeButton"; label: "–"; onClicked: window.launcher.minimizeWindow() }
            PlainButton { objectName: "closeButton"; label: "×"; onClicked: window.launcher.closeWindow() }
        }
    }

    Column {
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: 20 }
        spacing: 10

        Item {
            width: parent.width
            height: status.implicitHeight
            Text {
                id: status
                objectName: "statusLine"
                anchors { left: parent.left; right: speed.left; rightMargin: 12 }
                text: window.statusText
                color: "#e0e0e0"
                elide: Text.ElideRight
            }
            Text {
                id: speed
                objectName: "speedLine"
                anchors.right: parent.right
                visible: text !== ""
                text: window.launcher.speedText
                color: "#e0e0e0"
            }
        }
        Rectangle {
            width: parent.width
            height: 6
            radius: 3
            color: "#1c2740"
            Rectangle {
                width: parent.width * Math.max(0, Math.min(1, window.launcher.progress))
                height: parent.height
                radius: 3
                color: "#5b8cff"
            }
        }
        Row {
            anchors.right: parent.right
            spacing: 10
            PlainButton {
                objectName: "secondaryButton"
                visible: window.launcher.phase === LauncherWindow.Phase.Downloading
                         || window.launcher.phase === LauncherWindow.Phase.Paused
                         || window.launcher.phase >= LauncherWindow.Phase.Failed
                label: window.launcher.phase === LauncherWindow.Phase.Downloading ? qsTr("Pause")
                     : window.launcher.phase === LauncherWindow.Phase.Paused ? qsTr("Resume")
                     : qsTr("Retry")
                onClicked: window.launcher.phase === LauncherWindow.Phase.Downloading
                           ? window.launcher.pauseUpdate() : window.launcher.resumeUpdate()
            }
            PlainButton {
                objectName: "playButton"
                label: qsTr("PLAY")
                enabled: window.canPlay
                onClicked: window.launcher.play()
            }
        }
    }
}
