.pragma library

// Text from a device, a package or the file system, for a plain-text line:
// escaped as the log writes it (\n, \r, \t, \xNN, a backslash doubled), and
// the controls and separators that would still break or hide a drawn line
// (U+0080 to U+009F, U+2028, U+2029) as \uXXXX.
function oneLine(text) {
    var source = text === undefined || text === null ? "" : String(text)
    var shown = ""
    for (var i = 0; i < source.length; ++i) {
        var code = source.charCodeAt(i)
        if (code === 0x5C)
            shown += "\\\\"
        else if (code === 0x0A)
            shown += "\\n"
        else if (code === 0x0D)
            shown += "\\r"
        else if (code === 0x09)
            shown += "\\t"
        else if (code < 0x20 || code === 0x7F)
            shown += "\\x" + hex(code, 2)
        else if ((code >= 0x80 && code <= 0x9F) || code === 0x2028 || code === 0x2029)
            shown += "\\u" + hex(code, 4)
        else
            shown += source.charAt(i)
    }
    return shown
}

function hex(code, digits) {
    var text = code.toString(16).toUpperCase()
    while (text.length < digits)
        text = "0" + text
    return text
}
