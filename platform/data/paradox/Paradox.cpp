// Paradox table files: reader and writer.
