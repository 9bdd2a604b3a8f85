// A stored token starts the session at once; otherwise the landing page stays.
if (token) iniciar();
