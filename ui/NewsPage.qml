import QtQuick
import QtQuick.Window
import DunMarr

// The news posts, newest first as the feed delivers them, in a scrolling list.
PageList {
    id: page
    required property FeedsRegion feeds

    objectName: "newsPage"
    listObjectName: "newsList"
    scrollBarObjectName: "newsScrollBar"
    listName: Texts.tabNews
    model: page.feeds.news
    delegate: Column {
        required property var modelData
        width: ListView.view.width
        bottomPadding: Theme.spacingXL
        spacing: Theme.spacingXXS
        Row {
            width: parent.width
            spacing: Theme.spacingS
            Text {
                id: title
                width: parent.width - parent.spacing - date.width
                text: modelData.title ?? ""
                textFormat: Text.PlainText
                color: Theme.accent
                wrapMode: Text.Wrap
                font { pixelSize: Theme.fontSizeBody; weight: Font.Bold }
            }
            Text {
                id: date
                objectName: "newsDate"
                width: Math.min(implicitWidth, parent.width / 3)
                text: modelData.date ?? ""
                textFormat: Text.PlainText
                color: Theme.textMuted
                elide: Text.ElideRight
                font.pixelSize: 11
                anchors.baseline: title.baseline
            }
        }
        Text {
            width: parent.width
            text: modelData.body ?? ""
            color: Theme.text
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            font.pointSize: Theme.points(12.5, Screen.logicalPixelDensity * 25.4)
        }
    }
}
