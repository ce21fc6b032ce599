import QtQuick
import QtQuick.Controls.Basic
import DunMarr

// One row per vote site with its button.
Rectangle {
    id: page
    required property LauncherWindow launcher

    objectName: "votePage"
    color: Theme.sunken

    ListView {
        id: list
        Accessible.name: Texts.tabVote
        anchors { fill: parent; leftMargin: Theme.spacingXXL; rightMargin: Theme.spacingXXL; topMargin: Theme.spacingL; bottomMargin: Theme.spacingL }
        clip: true
        spacing: Theme.spacingS
        boundsBehavior: Flickable.StopAtBounds
        model: page.launcher.voteSites
        // In the inset at the right of the list, clear of the vote buttons and the window frames.
        ScrollBar.vertical: ScrollBar {
            objectName: "voteScrollBar"
            parent: page
            anchors { top: list.top; bottom: list.bottom; left: list.right; leftMargin: Theme.spacingXXS }
        }
        delegate: Rectangle {
            required property var modelData
            width: ListView.view.width
            height: 44
            radius: Theme.radiusM
            color: Qt.rgba(1, 1, 1, 0.05)
            Text {
                anchors { left: parent.left; leftMargin: Theme.spacingL; right: voteButton.left; rightMargin: Theme.spacingM }
                anchors.verticalCenter: parent.verticalCenter
                text: modelData.name ?? ""
                color: Theme.text
                elide: Text.ElideRight
                textFormat: Text.PlainText
            }
            SecondaryButton {
                id: voteButton
                objectName: "voteButton"
                anchors { right: parent.right; rightMargin: Theme.spacingS; verticalCenter: parent.verticalCenter }
                label: Texts.vote
                onClicked: page.launcher.openUrl(modelData.url ?? "")
            }
        }
    }
}
