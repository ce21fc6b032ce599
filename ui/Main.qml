import QtQuick
import QtQuick.Window
import DunMarr

// The launcher's one window. Inputs come from `launcher`; everything else here
// is derived from them or belongs to the window.
Window {
    id: window

    required property LauncherWindow launcher

    // Window-owned properties.
    // Navigation: the open panel (LauncherWindow.Panel). The panels and the
    // header move between them; the program only offers the install form and
    // the uninstall, and the window opens their panels (and closes the install
    // form when it is no longer offered).
    property int panel: LauncherWindow.Panel.None
    property int selectedTab: LauncherWindow.Tab.Home
    readonly property bool hasPages: launcher.feeds.news.length > 0
                                     || launcher.feeds.voteSites.length > 0
                                     || launcher.feeds.communityUrl !== ""
    readonly property bool canPlay: !launcher.status.launching
                                    && (launcher.status.phase === LauncherWindow.Phase.UpToDate
                                        || launcher.status.phase === LauncherWindow.Phase.Updated
                                        || (launcher.status.phase === LauncherWindow.Phase.Failed
                                            && launcher.status.offlineVersion !== ""))
    readonly property string statusText: Texts.status(launcher.status, launcher.gameExeName, canPlay)
    readonly property string installErrorText: Texts.installError(launcher.install)

    function followInstallOffer(): void {
        window.panel = window.launcher.install.offered ? LauncherWindow.Panel.Install
                                                       : LauncherWindow.Panel.None
    }
    function followUninstallOffer(): void {
        if (window.launcher.uninstall.offered)
            window.panel = LauncherWindow.Panel.Uninstall
    }
    Connections {
        target: window.launcher.install
        function onOfferedChanged() { window.followInstallOffer() }
    }
    Connections {
        target: window.launcher.uninstall
        function onOfferedChanged() { window.followUninstallOffer() }
    }
    Component.onCompleted: {
        if (launcher.install.offered)
            followInstallOffer()
        followUninstallOffer()
    }

    width: Theme.windowWidth
    height: Theme.windowHeight
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height
    flags: Qt.Window | Qt.FramelessWindowHint
    title: Theme.wordmark
    color: Theme.windowBackground

    // The artwork covers a window-sized box raised by the backdrop offset.
    Image {
        x: 0
        y: Theme.backdropOffset
        width: window.width
        height: window.height
        source: "assets/background.jpg"
        fillMode: Image.PreserveAspectCrop
        // Decoded at the size it is shown, not at the artwork's own.
        sourceSize: Qt.size(width * Screen.devicePixelRatio, height * Screen.devicePixelRatio)
        smooth: true
    }
    Rectangle {
        anchors.fill: parent
        color: Theme.shade
    }

    Column {
        anchors.fill: parent
        // Out of reach while a panel lies over it: no clicks, no Tab stops, no hand cursor.
        enabled: window.panel === LauncherWindow.Panel.None

        Header {
            width: parent.width
            launcher: window.launcher
            feeds: window.launcher.feeds
            onOpenTools: window.panel = LauncherWindow.Panel.Tools
        }
        Loader {
            objectName: "tabStrip"
            width: parent.width
            active: window.hasPages
            visible: active  // an unloaded Loader keeps its last height
            sourceComponent: TabStrip {
                feeds: window.launcher.feeds
                selectedTab: window.selectedTab
                onTabClicked: tab => window.selectedTab = tab
            }
        }
        Loader {
            objectName: "pageArea"
            width: parent.width
            height: window.height - y - bottom.height
            sourceComponent: {
                if (!window.hasPages)
                    return null
                switch (window.selectedTab) {
                case LauncherWindow.Tab.News: return newsPage
                case LauncherWindow.Tab.Vote: return votePage
                case LauncherWindow.Tab.Community: return communityPage
                default: return null
                }
            }
        }
        BottomPanel {
            id: bottom
            width: parent.width
            status: window.launcher.status
            statusText: window.statusText
            canPlay: window.canPlay
        }
    }

    Component { id: newsPage; NewsPage { feeds: window.launcher.feeds } }
    Component { id: votePage; VotePage { feeds: window.launcher.feeds } }
    Component { id: communityPage; CommunityPage { feeds: window.launcher.feeds } }

    Loader {
        id: panelLayer
        objectName: "panelLayer"
        anchors.fill: parent
        sourceComponent: {
            switch (window.panel) {
            case LauncherWindow.Panel.Install: return installPanel
            case LauncherWindow.Panel.Tools: return toolsPanel
            case LauncherWindow.Panel.ClearCache: return clearCachePanel
            case LauncherWindow.Panel.About: return aboutPanel
            case LauncherWindow.Panel.Licenses: return licensesPanel
            case LauncherWindow.Panel.Uninstall: return uninstallPanel
            case LauncherWindow.Panel.Settings: return settingsPanel
            default: return null
            }
        }
    }
    Connections {
        target: panelLayer.item
        function onNavigate(to) { window.panel = to }
    }
    Component { id: installPanel; InstallPanel { launcher: window.launcher; install: window.launcher.install; installErrorText: window.installErrorText } }
    Component { id: toolsPanel; ToolsPanel { launcher: window.launcher; gameFolder: window.launcher.install.installPath } }
    Component { id: clearCachePanel; ClearCachePanel { launcher: window.launcher } }
    Component { id: aboutPanel; AboutPanel { launcher: window.launcher } }
    Component { id: licensesPanel; LicensesPanel { launcher: window.launcher } }
    Component { id: uninstallPanel; UninstallPanel { launcher: window.launcher; gameFolder: window.launcher.install.installPath; uninstall: window.launcher.uninstall } }
    Component { id: settingsPanel; SettingsPanel { launcher: window.launcher; settings: window.launcher.settings } }

    // Two frames over everything: a wide soft one and the inner rule.
    Rectangle {
        anchors.fill: parent
        color: "transparent"
        border { width: 9; color: Theme.accentAlpha(0.22) }
    }
    Rectangle {
        anchors.fill: parent
        color: "transparent"
        border { width: Theme.borderWidth; color: Theme.border }
    }
}
