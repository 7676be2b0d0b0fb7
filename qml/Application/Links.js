.pragma library

// The maker's addresses, opened in the system's default browser.
var webSite = "https://www.orv.com/"
var supportPage = "https://www.orv.com/support"
