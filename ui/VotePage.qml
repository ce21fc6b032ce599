import QtQuick
import DunMarr

// One row per vote site with its button.
PageList {
    id: page
    required property FeedsRegion feeds

    objectName: "votePage"
    scrollBarObjectName: "voteScrollBar"
    listName: Texts.tabVote
    spacing: Theme.spacingS
    model: page.feeds.voteSites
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
            onClicked: page.feeds.openUrl(modelData.url ?? "")
        }
    }
    footer: OpenFailureNote {
        objectName: "voteOpenFailure"
        width: page.width - 2 * Theme.spacingXXL  // the list's
        topPadding: Theme.spacingS
        failure: page.feeds.openFailure
    }
}
