// The question query.
