// Every script has registered its screens by now: whatever does not fit is
// said where a developer looks.
mvConferirTelas().forEach(function (problema) { console.error(problema); });

// A stored token starts the session at once; otherwise the landing page stays.
if (token) iniciar();
