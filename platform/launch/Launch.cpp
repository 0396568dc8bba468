// Starting programs.
