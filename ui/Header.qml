import QtQuick
import DunMarr

// The 150-tall header band: a drag area for the frameless window, the tools,
// minimize and close buttons, and the brand block with the online count.
Item {
    id: header
    required property LauncherWindow launcher
    required property FeedsRegion feeds
    // The tools button asks the window for the tools panel.
    signal openTools()

    height: 150

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: Theme.scrim }
            GradientStop { position: 1; color: "transparent" }
        }
    }
    MouseArea {
        objectName: "dragArea"
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        onPressed: mouse => header.launcher.dragWindow(mouse.x, mouse.y)
    }

    HeaderButton {
        objectName: "toolsButton"
        text: Texts.tools
        x: 8
        y: 6
        onClicked: header.openTools()
        GearIcon { anchors.centerIn: parent }
    }
    Row {
        anchors { right: parent.right; rightMargin: 8 }
        y: 6
        spacing: 2
        HeaderButton {
            objectName: "minimizeButton"
            text: Texts.minimize
            onClicked: header.launcher.minimizeWindow()
            MinusIcon { anchors.centerIn: parent }
        }
        HeaderButton {
            objectName: "closeButton"
            text: Texts.close
            hoverColor: Qt.rgba(0xc0 / 255, 0x39 / 255, 0x2b / 255, 0.40)
            onClicked: header.launcher.closeWindow()
            CrossIcon { anchors.centerIn: parent }
        }
    }

    // The brand lines, centred in the band below a top margin of 22.
    Column {
        anchors { horizontalCenter: parent.horizontalCenter; verticalCenter: parent.verticalCenter }
        anchors.verticalCenterOffset: 11
        spacing: 2
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.horizontalCenterOffset: font.letterSpacing / 2  // spacing trails the last letter
            text: Theme.wordmark
            color: Theme.accent
            style: Text.Outline
            styleColor: Qt.rgba(0, 0, 0, 0.60)
            font { family: Theme.displayFont; pixelSize: Theme.fontSizeWordmark; weight: Font.Bold; letterSpacing: 6 }
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.horizontalCenterOffset: font.letterSpacing / 2
            text: Theme.tagline
            color: Theme.textMuted
            font { pixelSize: Theme.fontSizeNote; letterSpacing: 4 }
        }
        Loader {
            anchors.horizontalCenter: parent.horizontalCenter
            active: header.feeds.onlineCount >= 0
            visible: active
            sourceComponent: Text {
                objectName: "onlineLine"
                text: Texts.online(header.feeds.onlineCount)
                color: Theme.accent
                font { pixelSize: Theme.fontSizeSmall; letterSpacing: 2 }
            }
        }
    }
}
