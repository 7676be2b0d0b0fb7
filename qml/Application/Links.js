.pragma library

// The maker's addresses, opened in the system's default browser.
var webSite = "https://orv.example.com/"
var supportPage = "https://orv.example.com/support"
