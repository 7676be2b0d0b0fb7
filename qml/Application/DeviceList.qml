import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.12
import QtQuick.Layouts 1.15
import QtGraphicalEffects 1.12
import "Links.js" as Links
import "OutsideText.js" as OutsideText

Page {
    id: deviceListPage
    objectName: "deviceListPage"

    property alias headerWidth: headerPanel.width
    property int comboBoxWidth: 250
    property string selectedVersion: ""

    function openMessage(message) {
        var popup = mainWindow.createMessagePopup()
        popup.width = Style.popupWindowWidth
        popup.message = message
        popup.acceptButtonText = qsTr("OK")
        popup.open()
        return popup
    }

    function showNotUpdateableMessage() {
        var popup = openMessage(qsTr("This device can not be updated with the update utility. Please visit <a href='%1'>ORV support</a> for more information or to contact support.").arg(Links.supportPage))
        popup.messageLinkActivated.connect(function(link) { Qt.openUrlExternally(link) })
    }

    function showPackageChangedMessage(fRemoval) {
        openMessage(fRemoval ? qsTr("The package file changed on disk since it was listed, so it was not removed. The list now shows the package folder as it is.")
                             : qsTr("The package file changed on disk since it was listed, so no update was started. The list now shows the package folder as it is."))
    }

    function startUpload() {
        var entry = versionSelector.model.get(versionSelector.currentIndex)
        AppActions.StartUpload(entry.uuid !== undefined ? entry.uuid : "")
    }

    background: Rectangle {
        color: "transparent"
        border.width: Style.borderVisible
        border.color: Style.refBorderColor
    }

    DeviceSelectionRules {
        id: selection
        model: deviceListView.model
        selectedVersion: deviceListPage.selectedVersion
    }

    Connections {
        target: AppStores.fwPackages
        function onStalePackageAboutToBeRescanned(szManifestUuid) { versionSelector.holdChoice(szManifestUuid) }
        function onStalePackageRescanned(szManifestUuid, fRemoval) {
            versionSelector.releaseChoice(szManifestUuid)
            deviceListPage.showPackageChangedMessage(fRemoval)
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 10

        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 40
            Layout.maximumHeight: 40

            Rectangle {
                id: headerPanel
                anchors.left: parent.left
                anchors.right: versionSelector.left
                anchors.rightMargin: Style.marginSmall
                height: parent.height
                color: Style.panelBackgroundColor
                radius: 4

                Row {
                    anchors.fill: parent

                    CheckBox {
                        id: selectAllBox
                        objectName: "selectAllBox"

                        // What the last click asked for, of every row.
                        property bool selectAllState: false

                        width: headerPanel.width * 0.33
                        anchors.verticalCenter: parent.verticalCenter
                        leftPadding: Style.marginsLarge
                        text: "S/N"
                        // The box shows the rows' selection as the store reports
                        // it; a click that selects nothing leaves it unchecked.
                        checkState: selection.checkState
                        nextCheckState: function() {
                            selectAllState = checkState === Qt.Unchecked
                            return checkState
                        }
                        onReleased: selection.selectAll(selectAllState)

                        contentItem: Text {
                            text: selectAllBox.text
                            color: Style.deviceListHeaderTextColor
                            leftPadding: selectAllBox.indicator.width + selectAllBox.spacing
                            verticalAlignment: Text.AlignVCenter
                            font.family: Style.headingFont
                            font.pointSize: 11
                            font.bold: true
                        }
                    }

                    Text {
                        width: headerPanel.width * 0.33
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Firmware"
                        font.family: Style.headingFont
                        font.pointSize: 11
                        font.bold: true
                        color: Style.deviceListHeaderTextColor
                    }

                    Text {
                        width: headerPanel.width * 0.33
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Progress"
                        font.family: Style.headingFont
                        font.pointSize: 11
                        font.bold: true
                        color: Style.deviceListHeaderTextColor
                    }
                }
            }

            ComboBox {
                id: versionSelector
                objectName: "versionSelector"

                property string family: AppStores.devices.szVeskGatewayFamily
                property bool initialState: true
                property int rightColumnWidth: 18
                // Set while the store lists the folder again for a package
                // whose file changed: the choice stays where the user left it,
                // whatever values the count passes through, and follows that
                // file's name only when it was on that package.
                property var heldChoice: null

                function holdChoice(szChangedUuid) {
                    var uuid = currentIndex >= 0 ? model.get(currentIndex).uuid : ""
                    heldChoice = { uuid: uuid, followsFile: uuid === szChangedUuid }
                }

                function releaseChoice(szListedUuid) {
                    var held = heldChoice
                    heldChoice = null
                    choose(held.followsFile ? szListedUuid : held.uuid)
                }

                function choose(szManifestUuid) {
                    var index = -1
                    for (var i = 0; i < count && index < 0; ++i) {
                        if (model.get(i).uuid === szManifestUuid)
                            index = i
                    }
                    currentIndex = index
                    updateSelectedVersion()
                }

                function updateSelectedVersion() {
                    if (currentIndex < 0) {
                        deviceListPage.selectedVersion = ""
                        return
                    }
                    var version = model.get(currentIndex).version
                    deviceListPage.selectedVersion = version ? version.maj + "." + version.min + "." + version.rev : ""
                }

                anchors.right: parent.right
                width: deviceListPage.comboBoxWidth
                height: parent.height
                leftPadding: Style.marginSmall
                rightPadding: Style.marginSmall
                topPadding: 0
                bottomPadding: 0
                font.family: Style.headingFont
                font.bold: true
                hoverEnabled: true
                model: AppStores.fwPackages.GetManifestModel(family)
                textRole: "uuid"
                // No version is chosen until the user picks one.
                currentIndex: -1
                displayText: currentIndex >= 0 && currentIndex < count ? deviceListPage.selectedVersion : "SELECT VERSION"

                onCurrentIndexChanged: updateSelectedVersion()
                onActivated: initialState = false
                onCountChanged: {
                    if (initialState || heldChoice)
                        return
                    currentIndex = count - 1
                    updateSelectedVersion()
                }

                contentItem: Text {
                    leftPadding: Style.marginsRegular
                    text: versionSelector.displayText
                    textFormat: Text.PlainText
                    font: versionSelector.font
                    color: Style.buttonTextColor
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                }

                background: Rectangle {
                    color: Style.buttonBackgroundColor
                    border.width: 2
                    border.color: versionSelector.hovered ? Style.buttonBorderColorHover : Style.buttonBorderColor
                    radius: Style.panelRadius
                }

                indicator: Canvas {
                    id: indicatorCanvas
                    x: versionSelector.width - width - Style.marginsLarge
                    y: (versionSelector.height - height) / 2
                    width: versionSelector.rightColumnWidth
                    height: 8

                    Connections {
                        target: versionSelector
                        function onPressedChanged() { indicatorCanvas.requestPaint() }
                    }

                    onPaint: {
                        var context = getContext("2d")
                        var left = (width - 12) / 2
                        context.reset()
                        context.moveTo(left, 0)
                        context.lineTo(left + 12, 0)
                        context.lineTo(left + 6, 8)
                        context.closePath()
                        context.fillStyle = Style.buttonBorderColorHover
                        context.fill()
                    }
                }

                delegate: ItemDelegate {
                    id: versionEntry
                    width: ListView.view ? ListView.view.width : versionSelector.width
                    padding: 0
                    font: versionSelector.font
                    highlighted: versionSelector.highlightedIndex === index

                    contentItem: Item {
                        implicitHeight: Math.max(versionText.implicitHeight, 18) + 2 * Style.marginsRegular

                        Text {
                            id: versionText
                            anchors.left: parent.left
                            anchors.right: separator.left
                            anchors.verticalCenter: parent.verticalCenter
                            leftPadding: Style.marginsRegular
                            text: "%1.%2.%3".arg(model.version.maj).arg(model.version.min).arg(model.version.rev)
                            textFormat: Text.PlainText
                            font: versionSelector.font
                            elide: Text.ElideRight
                        }

                        Text {
                            id: separator
                            anchors.right: trashIcon.left
                            anchors.rightMargin: Style.marginsRegular
                            anchors.verticalCenter: parent.verticalCenter
                            text: "|"
                            color: "#c0c0c0"
                        }

                        Text {
                            id: trashIcon
                            objectName: "trashIcon"
                            anchors.right: parent.right
                            anchors.rightMargin: Style.marginsRegular
                            anchors.verticalCenter: parent.verticalCenter
                            width: 18
                            height: 18
                            text: "\uf2ed"
                            font.family: Style.iconFont
                            font.pixelSize: 18
                            color: trashArea.containsMouse ? "#00AFEF" : "black"

                            MouseArea {
                                id: trashArea
                                anchors.fill: parent
                                hoverEnabled: true
                                onClicked: AppActions.DeleteFirmwarePacket(model.uuid)
                            }
                        }
                    }
                }

                popup: Popup {
                    y: versionSelector.height - 1
                    width: versionSelector.width
                    padding: 1
                    implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding

                    background: Rectangle {
                        radius: 4
                        border.width: 0
                        layer.enabled: true
                        layer.effect: DropShadow {
                            transparentBorder: true
                            horizontalOffset: -2
                            verticalOffset: 4
                            color: Style.shadowColor
                        }
                    }

                    contentItem: Item {
                        implicitHeight: popupColumn.implicitHeight

                        ColumnLayout {
                            id: popupColumn
                            anchors.fill: parent
                            anchors.leftMargin: versionSelector.leftPadding
                            anchors.rightMargin: versionSelector.rightPadding
                            spacing: Style.marginSmall

                            ListView {
                                id: entryList
                                objectName: "versionEntries"
                                Layout.fillWidth: true
                                Layout.preferredHeight: Math.min(contentHeight, 150)
                                clip: true
                                // The entries exist only while the popup is open.
                                model: versionSelector.popup.visible ? versionSelector.delegateModel : null
                                currentIndex: versionSelector.highlightedIndex

                                ScrollBar.vertical: ScrollBar {
                                    objectName: "versionScrollBar"
                                    policy: entryList.contentHeight > entryList.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
                                }
                            }

                            Item {
                                Layout.preferredHeight: Style.marginSmall
                                visible: entryList.count === 0
                            }

                            OrvButton {
                                objectName: "importButton"
                                text: qsTr("Import New Version")
                                Layout.preferredWidth: popupColumn.width - 2 * Style.marginsRegular
                                Layout.alignment: Qt.AlignHCenter
                                // Left open, the list would stay behind the file dialog.
                                onClicked: {
                                    versionSelector.popup.close()
                                    AppActions.ImportFirwarePackets([])
                                }
                            }

                            Item {
                                Layout.preferredHeight: Style.marginSmall
                            }
                        }
                    }
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            color: Style.panelBackgroundColor
            radius: 4

            ColumnLayout {
                anchors.fill: parent
                spacing: 0

                Item {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.topMargin: Style.marginSmall

                    ListView {
                        id: deviceListView
                        objectName: "deviceListView"
                        anchors.fill: parent
                        spacing: 10
                        clip: true
                        boundsBehavior: Flickable.StopAtBounds
                        model: AppStores.devices.veskGateways.model

                        onCountChanged: scrollTimer.start()

                        Timer {
                            id: scrollTimer
                            interval: 200
                            onTriggered: deviceListView.positionViewAtIndex(deviceListView.count - 1, ListView.Contain)
                        }

                        delegate: ItemDelegate {
                            id: deviceRow

                            property bool versionMatch: selection.matchesSelectedVersion(model.properties.firmware_version)
                            property Item pulseTarget: matchIcon.visible ? matchIcon : notUpdateableIcon

                            width: ListView.view.width
                            height: 40
                            padding: 0
                            hoverEnabled: false
                            background: Item {}

                            // Made after the row, a slice at a time: rows that appear
                            // together would otherwise make all their shadows in one frame.
                            Loader {
                                anchors.fill: card
                                asynchronous: true
                                sourceComponent: DropShadow {
                                    source: card
                                    transparentBorder: true
                                    horizontalOffset: 1
                                    verticalOffset: 2
                                    color: Style.shadowColor
                                }
                            }

                            Rectangle {
                                id: card
                                anchors.fill: parent
                                anchors.leftMargin: Style.marginSmall
                                anchors.rightMargin: Style.marginSmall
                                color: Style.deviceListElementColor
                                border.color: Style.deviceListHeaderTextColor
                                border.width: model.select ? 1 : 0
                                radius: 8
                            }

                            Item {
                                anchors.fill: card

                                Text {
                                    id: firmwareText
                                    objectName: "firmwareText"
                                    x: 0.33 * deviceListPage.headerWidth - 5
                                    width: 0.33 * deviceListPage.headerWidth
                                    anchors.verticalCenter: parent.verticalCenter
                                    font.family: Style.headingFont
                                    font.pointSize: 11
                                    text: model.properties.firmware_version === "UNAVAILABLE" ? "-" : OutsideText.oneLine(model.properties.firmware_version)
                                    textFormat: Text.PlainText
                                }

                                ProgressBar {
                                    objectName: "progressBar"
                                    x: firmwareText.x + firmwareText.width
                                    width: 0.3 * deviceListPage.headerWidth
                                    anchors.verticalCenter: parent.verticalCenter
                                    from: 0
                                    to: 100
                                    value: model.status.update_progress

                                    background: Rectangle {
                                        implicitHeight: 6
                                        color: "#C7E5FC"
                                        radius: 10
                                    }
                                }

                                // Pulses the visible icon: a click here selects nothing.
                                MouseArea {
                                    objectName: "disabledRowArea"
                                    anchors.fill: parent
                                    hoverEnabled: true
                                    visible: !rowBox.enabled
                                    onClicked: pulse.restart()
                                }

                                RowLayout {
                                    anchors.left: parent.left
                                    anchors.leftMargin: deviceListPage.headerWidth
                                    anchors.right: parent.right
                                    anchors.rightMargin: Style.marginsRegular
                                    anchors.verticalCenter: parent.verticalCenter
                                    layoutDirection: Qt.RightToLeft
                                    spacing: Style.marginsRegular

                                    Item {
                                        id: iconCell
                                        Layout.preferredWidth: 24
                                        Layout.preferredHeight: 24
                                        Layout.alignment: Qt.AlignVCenter

                                        Text {
                                            id: matchIcon
                                            objectName: "matchIcon"
                                            anchors.centerIn: parent
                                            text: "\uf058"
                                            font.family: Style.iconFont
                                            font.pixelSize: 20
                                            color: "#00AFEF"
                                            visible: deviceRow.versionMatch && model.updateable

                                            MouseArea {
                                                id: matchArea
                                                anchors.fill: parent
                                                hoverEnabled: true
                                            }
                                        }

                                        Text {
                                            id: notUpdateableIcon
                                            objectName: "notUpdateableIcon"
                                            anchors.centerIn: parent
                                            text: "\uf06a"
                                            font.family: Style.iconFont
                                            font.pixelSize: 20
                                            color: "red"
                                            visible: !model.updateable

                                            MouseArea {
                                                id: notUpdateableArea
                                                objectName: "notUpdateableArea"
                                                anchors.fill: parent
                                                hoverEnabled: true
                                                cursorShape: Qt.PointingHandCursor
                                                onClicked: deviceListPage.showNotUpdateableMessage()
                                            }
                                        }

                                        ToolTip {
                                            id: iconToolTip
                                            objectName: "iconToolTip"
                                            visible: (matchIcon.visible && matchArea.containsMouse)
                                                     || (notUpdateableIcon.visible && notUpdateableArea.containsMouse)
                                            delay: Style.toolTipDelay
                                            x: 0
                                            y: 20
                                            text: matchIcon.visible ? "The firmware matches the selected version" : "Click Here for Details"

                                            contentItem: Text {
                                                text: iconToolTip.text
                                                color: Style.toolTipTextColor
                                            }

                                            background: Rectangle {
                                                color: Style.toolTipBackgroundColor
                                                radius: 4
                                            }
                                        }
                                    }

                                    Item {
                                        Layout.preferredWidth: 100
                                    }
                                }
                            }

                            SequentialAnimation {
                                id: pulse
                                NumberAnimation {
                                    target: deviceRow.pulseTarget
                                    property: "font.pixelSize"
                                    from: 20
                                    to: 30
                                    duration: 300
                                    easing.type: Easing.Linear
                                }
                                NumberAnimation {
                                    target: deviceRow.pulseTarget
                                    property: "font.pixelSize"
                                    from: 30
                                    to: 20
                                    duration: 400
                                    easing.type: Easing.Linear
                                }
                            }

                            CheckBox {
                                id: rowBox
                                objectName: "rowCheckBox"

                                function selectForUpdate(state) {
                                    if (!state || enabled)
                                        AppActions.SelectForUpload(model.uid, state)
                                }

                                anchors.fill: card
                                leftPadding: Style.marginsRegular
                                // The box follows the store's rows, never its own clicks.
                                checkable: false
                                hoverEnabled: false
                                checkState: model.select ? Qt.Checked : Qt.Unchecked
                                nextCheckState: function() { return checkState }
                                enabled: selection.canBeSelected(model.updateable, model.properties.firmware_version)
                                text: model.properties.serial_number

                                onReleased: {
                                    console.log("Clicked")
                                    selectForUpdate(checkState !== Qt.Checked)
                                }

                                contentItem: Text {
                                    text: OutsideText.oneLine(rowBox.text)
                                    textFormat: Text.PlainText
                                    color: Style.deviceListHeaderTextColor
                                    verticalAlignment: Text.AlignVCenter
                                    leftPadding: rowBox.indicator.width + rowBox.spacing
                                    font.family: Style.headingFont
                                    font.pointSize: 11
                                }
                            }
                        }
                    }

                    Pane {
                        objectName: "emptyHint"
                        anchors.centerIn: parent
                        width: 450
                        visible: deviceListView.count === 0
                        padding: 3 * Style.marginsLarge
                        Material.elevation: 4

                        background: Rectangle {
                            color: Style.panelBackgroundColor
                            radius: 10
                            border.width: 1
                            border.color: "#d0d0d0"
                            layer.enabled: true
                            layer.effect: DropShadow {
                                transparentBorder: true
                                horizontalOffset: 2
                                verticalOffset: 4
                                color: Style.shadowColor
                            }
                        }

                        Label {
                            width: parent.width
                            text: qsTr("To get started, connect a Calvix to a USB port on your computer. Connected devices will appear here.")
                            font.family: Style.paragraphFont
                            font.pixelSize: 16
                            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                            horizontalAlignment: Text.AlignHCenter
                        }
                    }
                }

                RowLayout {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 40
                    Layout.maximumHeight: 40
                    Layout.margins: 15

                    Item {
                        Layout.fillWidth: true
                    }

                    OrvButton {
                        id: updateButton
                        objectName: "updateSelectedButton"
                        text: qsTr("Update Selected")
                        raised: true
                        Layout.preferredWidth: deviceListPage.comboBoxWidth - 2 * 15
                        Layout.fillHeight: true
                        active: !AppStores.devices.veskGateways.updating
                        // An inactive button still reports clicks.
                        onClicked: {
                            if (active)
                                deviceListPage.startUpload()
                        }

                        ToolTip {
                            objectName: "updateToolTip"
                            visible: updateButton.hovered && !updateButton.active
                            delay: Style.toolTipDelay
                            x: 0
                            y: updateButton.y + updateButton.height / 2 + 10
                            text: "Update in progress"

                            contentItem: Text {
                                text: "Update in progress"
                                color: Style.toolTipTextColor
                            }

                            background: Rectangle {
                                color: Style.toolTipBackgroundColor
                                radius: 4
                            }
                        }
                    }
                }
            }
        }
    }
}
