import QtQuick
import DunMarr

// An invitation to the community with a button that opens it.
Rectangle {
    id: page
    required property FeedsRegion feeds

    objectName: "communityPage"
    color: Theme.sunken

    Column {
        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; margins: Theme.spacingXXL }
        spacing: Theme.spacingL
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: Texts.communityText
            color: Theme.textMuted
        }
        PlayButton {
            objectName: "communityButton"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 220
            label: Texts.communityButton
            onClicked: page.feeds.openUrl(page.feeds.communityUrl)
        }
        OpenFailureNote {
            objectName: "communityOpenFailure"
            failure: page.feeds.openFailure
        }
    }
}
