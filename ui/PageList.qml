import QtQuick
import QtQuick.Controls.Basic
import DunMarr

// A page of the tab area holding one scrolling list, inset from the page's edges.
// The scroll bar sits in the inset at the right of the list, so that it covers
// none of the rows' right ends (the news dates, the vote buttons) and stays
// clear of the window frames.
Rectangle {
    id: page
    // The list's name for assistive tools, and the object names of the list and
    // of its scroll bar.
    property string listName
    property string listObjectName
    property string scrollBarObjectName
    property alias model: list.model
    property alias delegate: list.delegate
    property alias spacing: list.spacing
    property alias footer: list.footer

    color: Theme.sunken

    ListView {
        id: list
        objectName: page.listObjectName
        Accessible.name: page.listName
        anchors {
            fill: parent
            leftMargin: Theme.spacingXXL
            rightMargin: Theme.spacingXXL
            topMargin: Theme.spacingL
            bottomMargin: Theme.spacingL
        }
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
            objectName: page.scrollBarObjectName
            parent: page
            anchors { top: list.top; bottom: list.bottom; left: list.right; leftMargin: Theme.spacingXXS }
        }
    }
}
