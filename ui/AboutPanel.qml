import QtQuick
import DunMarr

PanelFrame {
    id: panel
    required property LauncherWindow launcher

    objectName: "aboutPanel"
    title: Texts.aboutTitle
    contentWidth: 370
    defaultButton: close
    cancelButton: close

    Text {
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        text: Texts.aboutHeading(panel.launcher.launcherVersion)
        color: Theme.text
        textFormat: Text.PlainText
    }
    // Room for a toolkit attribution badge; Qt offers none of its own.
    Item {
        width: 220
        height: 75
        anchors.horizontalCenter: parent.horizontalCenter
    }
    ButtonRow {
        anchors.horizontalCenter: parent.horizontalCenter
        topPadding: 0  // the badge's room above is gap enough
        SecondaryButton {
            objectName: "licensesButton"
            label: Texts.licenses
            onClicked: panel.navigate(LauncherWindow.Panel.Licenses)
        }
        SecondaryButton {
            id: close
            objectName: "closeAboutButton"
            label: Texts.close
            onClicked: panel.navigate(LauncherWindow.Panel.Tools)
        }
    }
}
