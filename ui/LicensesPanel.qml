import QtQuick
import QtQuick.Controls.Basic
import DunMarr

PanelFrame {
    id: panel
    required property LauncherWindow launcher

    objectName: "licensesPanel"
    title: Texts.licensesTitle
    contentWidth: 620
    defaultButton: close
    cancelButton: close

    ListView {
        objectName: "licenseList"
        Accessible.name: Texts.licenses
        width: parent.width
        height: 290
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: panel.launcher.licenseParagraphs
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
        delegate: Text {
            required property var modelData
            width: ListView.view.width - Theme.spacingS
            bottomPadding: Theme.spacingM
            text: modelData.text ?? ""
            textFormat: Text.PlainText
            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
            color: modelData.heading ? Theme.accent : Theme.textMuted
            font { pixelSize: modelData.heading ? Theme.fontSizeBody : Theme.fontSizeSmall; weight: modelData.heading ? Font.Bold : Font.Normal }
        }
    }
    SecondaryButton {
        id: close
        objectName: "closeLicensesButton"
        width: parent.width
        label: Texts.close
        onClicked: panel.navigate(LauncherWindow.Panel.About)
    }
}
