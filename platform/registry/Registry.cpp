// The per-user registry store.
