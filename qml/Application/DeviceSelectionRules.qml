import QtQuick 2.15

// The selection rules over every row of the device model, drawn or not: a
// list view makes delegates only for the rows in or near view. A change of
// the model is checked on the rows it names, so a sync that changes N rows
// reads N rows.
QtObject {
    id: rules

    property var model: null
    property string selectedVersion: ""

    // Over all rows: Checked when every row is selected, Unchecked when none is.
    readonly property int checkState: selectedCount === 0 ? Qt.Unchecked
                                      : selectedCount === rowCount ? Qt.Checked : Qt.PartiallyChecked

    // Each row as the rules last saw it, by the row's uuid: its check box
    // enabled or not, and its selection.
    property var seen: ({})
    property int rowCount: 0
    property int selectedCount: 0

    function matchesSelectedVersion(firmware) {
        return String(firmware) === selectedVersion
    }

    // The row enable rule: a device that cannot be updated, or already runs
    // the chosen version, cannot be selected.
    function canBeSelected(updateable, firmware) {
        return updateable && !matchesSelectedVersion(firmware)
    }

    function isEnabled(row) {
        return canBeSelected(row.updateable, row.properties.firmware_version)
    }

    // Records the row at that index in `next` and tells whether it is to be
    // deselected: its check box changed between enabled and disabled since
    // `previous` saw it, or it is shown selected and cannot be.
    function check(index, previous, next, counts) {
        var row = model.get(index)
        var enabled = isEnabled(row)
        var before = previous[row.uuid]
        if (previous !== next || before === undefined)
            ++counts.rows
        else if (before.select)
            --counts.selected
        if (row.select)
            ++counts.selected
        next[row.uuid] = { enabled: enabled, select: row.select }
        return (before !== undefined && before.enabled !== enabled) || (row.select && !enabled) ? row.uid : null
    }

    // The records and the header's count are brought up to date before any
    // deselect is sent: a deselect may patch the model at once, and that
    // patch is checked on its own.
    function checkRows(first, last, previous, next, counts) {
        var deselect = []
        for (var i = first; i <= last; ++i) {
            var uid = check(i, previous, next, counts)
            if (uid !== null)
                deselect.push(uid)
        }
        if (next !== previous)
            seen = next
        rowCount = counts.rows
        selectedCount = counts.selected
        for (var j = 0; j < deselect.length; ++j)
            AppActions.SelectForUpload(deselect[j], false)
    }

    function checkChanged(first, last) {
        checkRows(first, last, seen, seen, { rows: rowCount, selected: selectedCount })
    }

    // Rows gone since the last look are forgotten; the others keep what their
    // check box was, so a change of it is seen.
    function checkAll() {
        checkRows(0, model ? model.count - 1 : -1, seen, {}, { rows: 0, selected: 0 })
    }

    function forget(first, last) {
        for (var i = first; i <= last; ++i) {
            var uuid = model.get(i).uuid
            var before = seen[uuid]
            if (before === undefined)
                continue
            --rowCount
            if (before.select)
                --selectedCount
            delete seen[uuid]
        }
    }

    // Selects every row whose check box is enabled, or deselects every row.
    function selectAll(state) {
        var count = model ? model.count : 0
        for (var i = 0; i < count; ++i) {
            var row = model.get(i)
            if (!state || isEnabled(row))
                AppActions.SelectForUpload(row.uid, state)
        }
    }

    Component.onCompleted: checkAll()
    onModelChanged: checkAll()
    onSelectedVersionChanged: checkAll()

    property Connections modelChanges: Connections {
        target: rules.model
        function onDataChanged(topLeft, bottomRight) { rules.checkChanged(topLeft.row, bottomRight.row) }
        function onRowsInserted(parent, first, last) { rules.checkChanged(first, last) }
        function onRowsAboutToBeRemoved(parent, first, last) { rules.forget(first, last) }
        function onModelReset() { rules.checkAll() }
    }
}
