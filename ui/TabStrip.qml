import QtQuick
import DunMarr

// The row of page tabs; a tab exists only while its page has something to show.
Rectangle {
    id: strip
    required property FeedsRegion feeds
    property int selectedTab
    signal tabClicked(int tab)

    objectName: "tabStripRow"
    height: 30
    color: Qt.rgba(0, 0, 0, 0.40)

    Row {
        anchors.centerIn: parent
        spacing: Theme.spacingXS
        Repeater {
            model: {
                const tabs = [{ tab: LauncherWindow.Tab.Home, label: Texts.tabHome }]
                if (strip.feeds.news.length > 0)
                    tabs.push({ tab: LauncherWindow.Tab.News, label: Texts.tabNews })
                if (strip.feeds.voteSites.length > 0)
                    tabs.push({ tab: LauncherWindow.Tab.Vote, label: Texts.tabVote })
                if (strip.feeds.communityUrl !== "")
                    tabs.push({ tab: LauncherWindow.Tab.Community, label: Texts.tabCommunity })
                return tabs
            }
            delegate: TabPill {
                required property var modelData
                objectName: "tab" + modelData.tab
                label: modelData.label
                selected: strip.selectedTab === modelData.tab
                onClicked: strip.tabClicked(modelData.tab)
            }
        }
    }
}
