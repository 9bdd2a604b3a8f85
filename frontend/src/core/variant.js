// Which build serves the page: "desktop" or "console", set when the page is assembled.
var MV_VARIANT = document.querySelector('meta[name="mervana-variant"]').content;
