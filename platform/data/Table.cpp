// The Paradox table dataset.
