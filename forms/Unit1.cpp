// Stored layout of the main window.
